/*
 * Turns the text of a connections file into a table that is looked up by name. Load reads the file
 * and hands its text to Parse, which splits each line into words, has ReadConnection check them
 * and collects the results in a local list. That list replaces the table's contents only when no
 * line was refused, so Find sees either a complete file or nothing.
 */
#include "connection_table.h"

#include <unordered_map>

#include "connection_name.h"
#include "escaped_text.h"
#include "outside_file.h"

namespace {

const size_t WordsPerLine = 8;

// The words of one line, up to a word that starts with '#'.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A '#' ends the line only where a word would start: "COM3 # x" gives one word, while "COM#3"
    // stays whole.
    if (i == line.size() || line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool IsPrintableWord(const std::string& word) {
  for (char c : word) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// One connection line of at least one word; false and a reason when it is wrong.
bool ReadConnection(const std::vector<std::string>& words, Connection* connection,
                    std::string* reason) {
  if (words.size() != WordsPerLine) {
    *reason = "expected 8 words (name device speed bits parity stop flow write-ms), found " +
              std::to_string(words.size());
    return false;
  }
  if (!IsSafeConnectionName(words[0])) {
    *reason = "connection name " + QuotedConnectionName(words[0]) +
              " is not allowed (1 to 39 of A-Z a-z 0-9 _ . -, starting with a letter, digit "
              "or _, no '..')";
    return false;
  }
  if (!IsPrintableWord(words[1])) {
    *reason = "device name holds characters that are not printable";
    return false;
  }
  connection->name = words[0];
  connection->device = words[1];
  LineSettings& settings = connection->settings;
  // The chain stops at the first word refused, so the reason describes that word alone; the
  // connection may be partly filled by then, and Parse drops it.
  return ReadSpeed(words[2], &settings.speed, reason) &&
         ReadDataBits(words[3], &settings.dataBits, reason) &&
         ReadParity(words[4], &settings.parity, reason) &&
         ReadStopBits(words[5], &settings.stopBits, reason) &&
         ReadFlowControl(words[6], &settings.flow, reason) &&
         ReadWriteLimit(words[7], &settings.writeLimitMs, reason);
}

}  // namespace

bool ConnectionTable::Parse(const std::string& text, std::vector<ConnectionFileError>* errors) {
  connections_.clear();
  errors->clear();
  std::vector<Connection> found;
  std::unordered_map<std::string, unsigned> lineOfName;  // the line that names each connection
  size_t badLines = 0;
  auto refuse = [&](unsigned line, const std::string& reason) {
    // Bad lines past the limit are still counted: 12 of them give ten entries and a last one
    // saying 2 more, 12 in all.
    if (++badLines <= MostBadLinesReported) errors->push_back({line, reason});
  };
  unsigned lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Steps past the LF; for a last line without one, start becomes text.size() + 1 and the loop
    // ends.
    start = end + 1;
    ++lineNumber;
    // SplitWords does not split at CR, so one left here would stick to the last word or make a
    // blank line count as a word.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    const std::vector<std::string> words = SplitWords(line);
    if (words.empty()) continue;
    Connection connection;
    connection.line = lineNumber;
    std::string reason;
    if (!ReadConnection(words, &connection, &reason)) {
      refuse(lineNumber, reason);
      continue;
    }
    // emplace keeps an entry already there, so a third use of a name is still reported against the
    // first line that held it. Lines that ReadConnection refused never get here, so they do not
    // reserve their names.
    const auto named = lineOfName.emplace(connection.name, lineNumber);
    if (!named.second) {
      refuse(lineNumber, "connection " + QuotedConnectionName(connection.name) +
                             " is already named on line " + std::to_string(named.first->second));
      continue;
    }
    found.push_back(connection);
  }
  if (badLines > MostBadLinesReported)
    errors->push_back({0, std::to_string(badLines - MostBadLinesReported) +
                              " more bad lines not shown (" + std::to_string(badLines) +
                              " in all)"});
  if (badLines != 0) return false;
  connections_.swap(found);
  return true;
}

bool ConnectionTable::Load(const std::string& path, std::vector<ConnectionFileError>* errors) {
  connections_.clear();
  errors->clear();
  std::string text;
  std::string reason;
  if (!ReadRegularFile(path, MaxConnectionsFileSize, &text, &reason)) {
    errors->push_back({0, reason});
    return false;
  }
  return Parse(text, errors);
}

const Connection* ConnectionTable::Find(const std::string& name) const {
  if (!IsSafeConnectionName(name)) return nullptr;
  for (const Connection& connection : connections_) {
    // The pointer leads into connections_, so the next Parse or Load on this table invalidates it.
    if (connection.name == name) return &connection;
  }
  return nullptr;
}

std::string FormatConnectionFileError(const std::string& source, const ConnectionFileError& error) {
  const std::string shown = QuotedPath(source);
  if (error.line == 0) return shown + ": " + error.reason;
  return shown + ":" + std::to_string(error.line) + ": " + error.reason;
}
