#include "command_line_rules.h"

#include <string.h>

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
std::vector<std::string> Words(int argc, char** argv) {
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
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

// What was left over: an unknown option, a word where a command was expected, or a stray word.
std::string Leftovers(const CLI::App& app, const CLI::App& level) {
  const std::vector<std::string> words = app.remaining(true);
  if (words.empty()) return "unexpected arguments";
  const std::string& first = words.front();
  std::string what;
  if (first.size() > 1 && first[0] == '-') {
    what = "unknown option " + Quoted(first);
  } else if (!level.get_subcommands({}).empty()) {
    what = "unknown command " + Quoted(first);
  } else {
    what = "unexpected argument " + Quoted(first);
  }
  if (words.size() > 1) what += " (and " + std::to_string(words.size() - 1) + " more)";
  return what;
}

}  // namespace

std::string PrintableLine(const std::string& text, size_t longest) {
  return EscapedText(text, longest);
}

std::string Quoted(const std::string& word) { return QuotedText(word, LongestWordShown); }

CLI::Option* AddValue(CLI::App& app, const std::string& name, std::string* value,
                      const std::string& typeName, const std::string& description,
                      ValueCheck check) {
  CLI::Option* option = value != nullptr ? app.add_option(name, *value, description)
                                         : app.add_option(name, CLI::callback_t(), description);
  option->type_name(typeName);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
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
  try {
    std::vector<std::string> words = Words(argc, argv);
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
      *status = ReportUsageError(level, Leftovers(app, level), err);
    } else {
      *status = ReportParseError(app, error, err);
    }
  }
  return false;
}

}  // namespace command_line
