#include "command_line_rules.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "escaped_text.h"
#include "usage_formatter.h"

namespace command_line {

namespace {

// Enough for any message of the programs' own, with a path in it shown as far as QuotedPath shows
// one and the system's reason behind it; a hostile word on the command line is cut.
const size_t LongestMessageShown = LongestPathShown + 300;
const size_t LongestWordShown = 64;

// "alerthost forward": the names from the program down to this level.
std::string LevelPath(const CLI::App& level) {
  std::string path = level.get_name();
  for (const CLI::App* parent = level.get_parent(); parent != nullptr;
       parent = parent->get_parent())
    path = parent->get_name() + " " + path;
  return path;
}

const CLI::App& Root(const CLI::App& level) {
  const CLI::App* root = &level;
  while (root->get_parent() != nullptr) root = root->get_parent();
  return *root;
}

// The levels that the command line chose, from the program down to the last command.
std::vector<const CLI::App*> ChosenLevels(const CLI::App& app) {
  std::vector<const CLI::App*> levels = {&app};
  for (;;) {
    const std::vector<CLI::App*> chosen = levels.back()->get_subcommands();
    if (chosen.empty()) return levels;
    levels.push_back(chosen.front());
  }
}

// The option given more than once, at any chosen level, and its level; null when there is none.
const CLI::Option* OptionGivenTwice(const std::vector<const CLI::App*>& levels,
                                    const CLI::App** itsLevel) {
  for (const CLI::App* level : levels)
    for (const CLI::Option* option : level->get_options())
      if (option->count() > 1) {
        *itsLevel = level;
        return option;
      }
  return nullptr;
}

// The chosen level that has the option a message of CLI11's names before its first ':', and the
// option; null when there is none.
const CLI::App* LevelOfNamedOption(const std::vector<const CLI::App*>& levels,
                                   const std::string& message, const CLI::Option** option) {
  const std::string name = message.substr(0, message.find(':'));
  for (auto level = levels.rbegin(); level != levels.rend(); ++level)
    for (const CLI::Option* candidate : (*level)->get_options())
      if (candidate->get_name() == name) {
        *option = candidate;
        return *level;
      }
  return nullptr;
}

// How CLI11 says that a flag was given a value ("quiet was given a disallowed flag override").
const char FlagOverrideMessage[] = " was given a disallowed flag override";

bool EndsWith(const std::string& text, const char* end) {
  const size_t length = strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The words of the command line after the program's name, last first, as CLI11 takes them.
// "--route=" becomes "--route" and an empty word: CLI11 would take the next word as its value.
// *afterSeparator gets the words after "--", which are arguments whatever they look like.
std::vector<std::string> Words(int argc, char** argv, std::vector<std::string>* afterSeparator) {
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!options) afterSeparator->push_back(word);
    if (word == "--") options = false;
    if (options && word.size() > 3 && word.compare(0, 2, "--") == 0 &&
        word.find('=') == word.size() - 1) {
      words.push_back(word.substr(0, word.size() - 1));
      words.push_back(std::string());
    } else {
      words.push_back(word);
    }
  }
  return std::vector<std::string>(words.rbegin(), words.rend());
}

// How many single-character edits (insert, delete, replace, swap of neighbours) turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The name closest to a misspelt word: the one it begins (at least 3 characters of it) or the
// one within a couple of edits of it; "" when none is near enough to be a likely meaning.
std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  size_t bestDistance = word.size() <= 4 ? 1 : 2;
  for (const std::string& name : names) {
    if (word.size() >= 3 && name.compare(0, word.size(), word) == 0) return name;
    const size_t distance = EditDistance(word, name);
    if (distance <= bestDistance && (best.empty() || distance < bestDistance)) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string Suggestion(const std::string& word, const std::vector<std::string>& names) {
  const std::string nearest = NearestName(word, names);
  return nearest.empty() ? std::string() : " (did you mean " + Quoted(nearest) + "?)";
}

std::vector<std::string> OptionNames(const CLI::App& level) {
  std::vector<std::string> names;
  for (const CLI::Option* option : level.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

std::vector<std::string> CommandNames(const CLI::App& level) {
  std::vector<std::string> names;
  for (const CLI::App* command : level.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

// The level above `level` that has the option a word names ("--module", "--module=x"), and the
// option; null when no level above has it.
const CLI::App* UpperLevelOf(const CLI::App& level, const std::string& word,
                             const CLI::Option** option) {
  if (word.size() < 3 || word.compare(0, 2, "--") != 0) return nullptr;
  const std::string name = word.substr(0, word.find('='));
  for (const CLI::App* at = level.get_parent(); at != nullptr; at = at->get_parent())
    if ((*option = at->get_option_no_throw(name)) != nullptr) return at;
  return nullptr;
}

// "alerthost --module PATH describe": where an option of an upper level goes.
std::string PlaceOf(const CLI::Option& option, const CLI::App& itsLevel, const CLI::App& level) {
  std::string place = LevelPath(itsLevel) + " " + option.get_name();
  if (!option.get_type_name().empty() && option.get_expected_min() > 0)
    place += " " + option.get_type_name();
  for (const CLI::App* at = &level; at != &itsLevel; at = at->get_parent())
    place += " " + at->get_name();
  return place;
}

// What was left over: an option of an upper level given too late, an unknown option, a word
// where a command was expected, or a stray word (every word after "--" is one).
std::string Leftovers(const CLI::App& app, const CLI::App& level,
                      const std::vector<std::string>& afterSeparator) {
  std::vector<std::string> words = app.remaining(true);
  if (words.empty()) return "unexpected arguments";
  // The words after "--" come last, whatever CLI11 made of them.
  const size_t arguments = std::min(afterSeparator.size(), words.size());
  const bool firstIsArgument = arguments == words.size();
  const std::string& first = words.front();
  std::string what;
  const CLI::Option* upper = nullptr;
  const size_t counted = 1;
  if (firstIsArgument) {
    what = "unexpected argument " + Quoted(first);
  } else if (const CLI::App* itsLevel = UpperLevelOf(level, first, &upper)) {
    // Its value, when it takes one, is not another mistake.
    return upper->get_name() + " goes before the command: " + PlaceOf(*upper, *itsLevel, level);
  } else if (first.size() > 1 && first[0] == '-') {
    what = "unknown option " + Quoted(first) +
           Suggestion(first.substr(0, first.find('=')), OptionNames(level));
  } else if (!level.get_subcommands({}).empty()) {
    what = "unknown command " + Quoted(first) + Suggestion(first, CommandNames(level));
  } else {
    what = "unexpected argument " + Quoted(first);
  }
  if (words.size() > counted) what += " (and " + std::to_string(words.size() - counted) + " more)";
  return what;
}

// Whether a word is an option word: "--open-pty", "--module=x", "--qiet", "-h"; "-" alone and a
// negative number are not. Such a word where a value was due means that the value was left out.
bool IsOptionWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return word[1] == '-' || isalpha(static_cast<unsigned char>(word[1])) != 0;
}

// The option of the level, or of a level above it, that a word names ("--route", "-h"), and
// *itsLevel the level that has it; null when none does.
const CLI::Option* NamedOption(const CLI::App& level, const std::string& word,
                               const CLI::App** itsLevel = nullptr) {
  for (const CLI::App* at = &level; at != nullptr; at = at->get_parent())
    if (const CLI::Option* option = at->get_option_no_throw(word)) {
      if (itsLevel != nullptr) *itsLevel = at;
      return option;
    }
  return nullptr;
}

const CLI::App* CommandNamed(const CLI::App& level, const std::string& word) {
  for (const CLI::App* command : level.get_subcommands({}))
    if (command->get_name() == word) return command;
  return nullptr;
}

// Walks the words as CLI11 reads them (a command's name goes down to its level, "--" ends the
// options, "--name=value" carries its own value) and finds the first option that takes a value
// but is followed by an option word: "--connection --qiet", "--route --count 3". An option word
// is never a value; "--route=--quiet" gives one outright. The error, and *itsLevel, the level
// of the option; "" when there is none.
std::string OptionWordAsValue(const CLI::App& app, const std::vector<std::string>& words,
                              const CLI::App** itsLevel) {
  const CLI::App* level = &app;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::string();
    if (!IsOptionWord(word)) {
      if (const CLI::App* command = CommandNamed(*level, word)) level = command;
      continue;
    }
    if (word.find('=') != std::string::npos) continue;
    const CLI::Option* option = NamedOption(*level, word, itsLevel);
    if (option == nullptr || option->get_expected_min() == 0 || option->get_type_size() == 0)
      continue;
    if (i + 1 < words.size() && IsOptionWord(words[i + 1])) {
      const std::string& next = words[i + 1];
      return option->get_name() + ": needs a value (" + option->get_type_name() + "), not the " +
             (NamedOption(*level, next.substr(0, next.find('='))) != nullptr ? "option "
                                                                             : "option word ") +
             Quoted(next) + " (" + option->get_name() + "=" + next + " gives it as the value)";
    }
    ++i;  // the value
  }
  return std::string();
}

}  // namespace

std::string PrintableLine(const std::string& text, size_t longest) {
  return EscapedText(text, longest);
}

std::string Quoted(const std::string& word) { return QuotedText(word, LongestWordShown); }

std::string VersionLine(const std::string& program, const std::string& version,
                        const std::string& commit) {
  return program + " " + version +
         (commit.empty() ? " (no commit: not built from a git checkout)"
                         : " (commit " + commit + ")");
}

CLI::Option* AddValue(CLI::App& app, const std::string& name, std::string* value,
                      const std::string& typeName, const std::string& description,
                      ValueCheck check) {
  CLI::Option* option = value != nullptr ? app.add_option(name, *value, description)
                                         : app.add_option(name, CLI::callback_t(), description);
  option->type_name(typeName);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  // An option word where the value was due is refused before the parse (OptionWordAsValue).
  option->check(CLI::Validator(
      [check](std::string& given) {
        if (given.empty()) return std::string("an empty value is not allowed");
        return check ? check(given) : std::string();
      },
      std::string()));
  return option;
}

CLI::Option* AddValueMayBeEmpty(CLI::App& app, const std::string& name, std::string* value,
                                const std::string& typeName, const std::string& description) {
  CLI::Option* option = app.add_option(name, *value, description);
  option->type_name(typeName);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return option;
}

CLI::Option* AddFlag(CLI::App& app, const std::string& name, bool* flag,
                     const std::string& description) {
  CLI::Option* option = app.add_flag(name, *flag, description);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  option->disable_flag_override();
  return option;
}

void SetUsage(CLI::App& app, const std::string& usage) {
  // Options are --name on every platform: "/dev/ttyS0" or "/x" is a word, never an option.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "show this text");
  app.formatter(std::make_shared<UsageFormatter>(usage));
}

int ReportUsageError(const CLI::App& level, const std::string& what, FILE* err) {
  const std::string line = Root(level).get_name() + ": " +
                           PrintableLine(what, LongestMessageShown) + " (" + LevelPath(level) +
                           " --help shows the usage)\n";
  fputs(line.c_str(), err);
  fflush(err);
  return ExitUsage;
}

namespace {

// CLI11's message, said in the terms of the rules above where it is one of theirs, and
// pointed at the help of the level that has the option.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error, FILE* err) {
  const std::vector<const CLI::App*> levels = ChosenLevels(app);
  std::string what = error.what();
  const CLI::Option* option = nullptr;
  const CLI::App* level = LevelOfNamedOption(levels, what, &option);
  if (const CLI::Option* twice = OptionGivenTwice(levels, &level)) {
    what = twice->get_name() + " is given more than once";
  } else if (option != nullptr && option->count() == 0 &&
             dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    what = option->get_name() + " needs a value (" + option->get_type_name() + ")";
  } else if (EndsWith(what, FlagOverrideMessage)) {
    what = "--" + what.substr(0, what.size() - strlen(FlagOverrideMessage)) + " takes no value";
  }
  return command_line::ReportUsageError(level != nullptr ? *level : *levels.back(), what, err);
}

// Whether --help or -h is among the words before "--": the help comes first, whatever else is
// wrong with the line.
bool HelpWordGiven(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

// Whether --help was given at any chosen level.
bool HelpAsked(const CLI::App& app) {
  for (const CLI::App* level : ChosenLevels(app))
    if (level->get_help_ptr() != nullptr && level->get_help_ptr()->count() != 0) return true;
  return false;
}

void PrintHelp(const CLI::App& app, FILE* out, int* status) {
  fputs(app.help().c_str(), out);  // the help of the deepest level chosen
  fflush(out);
  *status = 0;
}

}  // namespace

bool Parse(CLI::App& app, int argc, char** argv, int* status, FILE* out, FILE* err) {
  std::vector<std::string> afterSeparator;
  try {
    std::vector<std::string> words = Words(argc, argv, &afterSeparator);
    const std::vector<std::string> inOrder(words.rbegin(), words.rend());
    const CLI::App* level = nullptr;
    const std::string wordAsValue = OptionWordAsValue(app, inOrder, &level);
    if (!wordAsValue.empty() && !HelpWordGiven(inOrder)) {
      *status = ReportUsageError(*level, wordAsValue, err);
      return false;
    }
    app.parse(words);
    return true;
  } catch (const CLI::CallForHelp&) {
    PrintHelp(app, out, status);
  } catch (const CLI::ParseError& error) {
    // CLI11 checks the values before it looks at --help: asked for, the help comes first all
    // the same, whatever else is wrong with the line.
    if (HelpAsked(app)) {
      PrintHelp(app, out, status);
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      const CLI::App& level = *ChosenLevels(app).back();
      *status = ReportUsageError(level, Leftovers(app, level, afterSeparator), err);
    } else {
      *status = ReportParseError(app, error, err);
    }
  }
  return false;
}

}  // namespace command_line
