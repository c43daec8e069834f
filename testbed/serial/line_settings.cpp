/*
 * Converts between the words of a connections file or command line and the values in LineSettings.
 * Numeric settings go through ReadNumber and then a range or list check; parity, stop bits and
 * flow control are looked up in keyword tables. Each reader stores its value only after the word
 * has passed, so a refused word leaves the caller's value as it was. Refusals go through Refuse,
 * which builds the reason around the quoted word.
 */
#include "line_settings.h"

#include <stddef.h>

#include "connection_name.h"
#include "number_word.h"

namespace {

const unsigned StandardSpeeds[] = {110,   300,   600,   1200,   2400,   4800,   9600,
                                   19200, 38400, 57600, 115200, 230400, 460800, 921600};

// The word comes from a file or a command line: it is quoted, escaped and cut, never echoed.
bool Refuse(std::string* reason, const char* what, const std::string& word) {
  *reason = std::string(what) + " " + QuotedWord(word);
  // The constant false lets a reader set the reason and fail in a single return statement.
  return false;
}

// The words of a setting that is one of a few, and what each stands for. The same table reads a
// word and names a value, so the two can never disagree.
template <typename Value>
struct Keyword {
  const char* word;
  Value value;
};

const Keyword<Parity> ParityWords[] = {
    {"none", Parity::None}, {"even", Parity::Even}, {"odd", Parity::Odd}};
// Stop bits are matched as text, so "0x2" is refused here, although ReadNumber takes hex for data
// bits.
const Keyword<unsigned> StopBitsWords[] = {{"1", 1}, {"2", 2}};
const Keyword<FlowControl> FlowControlWords[] = {{"none", FlowControl::None},
                                                 {"rtscts", FlowControl::RtsCts},
                                                 {"xonxoff", FlowControl::XonXoff}};

// "none, even or odd", for the refusal.
template <typename Value, size_t Count>
std::string KeywordList(const Keyword<Value> (&words)[Count]) {
  std::string list;
  for (size_t i = 0; i < Count; ++i) {
    // The last word is joined with " or ", those between with ", ": the three parity words give
    // "none, even or odd", the two stop bit words "1 or 2".
    if (i > 0) list += i + 1 == Count ? " or " : ", ";
    list += words[i].word;
  }
  return list;
}

template <typename Value, size_t Count>
bool ReadKeyword(const Keyword<Value> (&words)[Count], const char* setting, const std::string& word,
                 Value* value, std::string* reason) {
  for (const Keyword<Value>& keyword : words) {
    // Compares the whole text and its case, so "Even" or an empty word matches nothing.
    if (word == keyword.word) {
      *value = keyword.value;
      return true;
    }
  }
  const std::string what = std::string(setting) + " must be " + KeywordList(words) + ", not";
  return Refuse(reason, what.c_str(), word);
}

template <typename Value, size_t Count>
const char* KeywordOf(const Keyword<Value> (&words)[Count], Value value) {
  for (const Keyword<Value>& keyword : words) {
    if (keyword.value == value) return keyword.word;
  }
  // Reached only by a value that is not in the table, such as one cast from a number; the caller
  // still gets text it can append.
  return "?";
}

}  // namespace

using command_line::ReadNumber;

std::string StandardSpeedList() {
  std::string list;
  for (unsigned standard : StandardSpeeds) {
    if (!list.empty()) list += ", ";
    list += std::to_string(standard);
  }
  return list;
}

bool IsStandardSpeed(unsigned speed) {
  for (unsigned standard : StandardSpeeds) {
    if (speed == standard) return true;
  }
  return false;
}

bool ReadSpeed(const std::string& word, unsigned* speed, std::string* reason) {
  unsigned value = 0;
  if (!ReadNumber(word, &value) || !IsStandardSpeed(value)) {
    // Refuse overwrites the whole reason, so the list of rates has to be appended after this call.
    Refuse(reason, "speed is not a standard rate:", word);
    *reason += " (the rates: " + StandardSpeedList() + ")";
    return false;
  }
  *speed = value;
  return true;
}

bool ReadDataBits(const std::string& word, unsigned* dataBits, std::string* reason) {
  unsigned value = 0;
  // A word that is no number ends the test before value is compared.
  if (!ReadNumber(word, &value) || value < 5 || value > 8) {
    return Refuse(reason, "data bits must be 5 to 8, not", word);
  }
  *dataBits = value;
  return true;
}

bool ReadParity(const std::string& word, Parity* parity, std::string* reason) {
  return ReadKeyword(ParityWords, "parity", word, parity, reason);
}

bool ReadStopBits(const std::string& word, unsigned* stopBits, std::string* reason) {
  return ReadKeyword(StopBitsWords, "stop bits", word, stopBits, reason);
}

bool ReadFlowControl(const std::string& word, FlowControl* flow, std::string* reason) {
  return ReadKeyword(FlowControlWords, "flow control", word, flow, reason);
}

bool ReadWriteLimit(const std::string& word, unsigned* writeLimitMs, std::string* reason) {
  unsigned value = 0;
  // Both ends are allowed: "1" and "60000" pass, "0" and "60001" do not.
  if (!ReadNumber(word, &value) || value < 1 || value > MaxWriteLimitMs) {
    const std::string what =
        "write limit must be 1 to " + std::to_string(MaxWriteLimitMs) + " ms, not";
    return Refuse(reason, what.c_str(), word);
  }
  *writeLimitMs = value;
  return true;
}

const char* ParityName(Parity parity) { return KeywordOf(ParityWords, parity); }

const char* FlowControlName(FlowControl flow) { return KeywordOf(FlowControlWords, flow); }

// The order is that of words three to eight of a connection line, with " ms" added at the end.
std::string DescribeLineSettings(const LineSettings& settings) {
  return std::to_string(settings.speed) + " " + std::to_string(settings.dataBits) + " " +
         ParityName(settings.parity) + " " + std::to_string(settings.stopBits) + " " +
         FlowControlName(settings.flow) + " " + std::to_string(settings.writeLimitMs) + " ms";
}
