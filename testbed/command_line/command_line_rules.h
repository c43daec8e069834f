// The rules that every command line of the testbed keeps, on top of CLI11:
//
// - every option is given at most once, and an option that takes a value takes no empty one
//   (unless the empty text is a value of its own, such as an empty route): a second --route or
//   an empty --module is a mistake, not a choice between values;
// - `PROGRAM --help` and `PROGRAM COMMAND --help` print that level's usage on stdout, exit 0;
// - a wrong command line is one line on stderr, "PROGRAM: what is wrong (PROGRAM COMMAND --help
//   shows the usage)", with control bytes escaped and its length bounded, and exit status 2.
// Every text ends with a newline.
#ifndef KVSERIAL_TESTBED_COMMAND_LINE_COMMAND_LINE_RULES_H
#define KVSERIAL_TESTBED_COMMAND_LINE_COMMAND_LINE_RULES_H

#include <CLI/CLI.hpp>
#include <stdio.h>

#include <functional>
#include <string>

namespace command_line {

// The exit status of a wrong command line, in every program of the testbed.
const int ExitUsage = 2;
// The exit status of a program ended by Ctrl-C (SIGINT), as a shell reports a command ended by it.
const int ExitInterrupted = 130;

// A value's check: "" when the value is right, else what is wrong with it ("needs a number from
// 1 to 1000000, not 'x'"), which follows the option's name in the error line.
typedef std::function<std::string(const std::string& value)> ValueCheck;

// An option that takes one value, given at most once, never empty and never the name of another
// option ("--speed --open-pty" lacks the speed, it does not ask for a rate called --open-pty);
// `check`, when there is one, is asked about the value as well. With a null `value` the word is
// kept nowhere: the check reads what it needs of it.
CLI::Option* AddValue(CLI::App& app, const std::string& name, std::string* value,
                      const std::string& typeName, const std::string& description,
                      ValueCheck check = ValueCheck());
// An option that takes one text, given at most once, where the empty text is a value like any
// other.
CLI::Option* AddValueMayBeEmpty(CLI::App& app, const std::string& name, std::string* value,
                                const std::string& typeName, const std::string& description);
// A flag, given at most once, with no value of its own ("--quiet=0" is refused).
CLI::Option* AddFlag(CLI::App& app, const std::string& name, bool* flag,
                     const std::string& description);

// Sets up the help flag and the layout of the help text of an app or subcommand. `usage` is its
// usage line or lines, without the final newline.
void SetUsage(CLI::App& app, const std::string& usage);

// Parses the command line into the app. Returns true when the program goes on. Otherwise the
// help was asked for (printed on `out`, *status 0) or the line is wrong (the error printed on
// `err`, *status ExitUsage).
bool Parse(CLI::App& app, int argc, char** argv, int* status, FILE* out = stdout,
           FILE* err = stderr);

// A command line error of the program's own, found after the parse, shown as Parse shows one;
// `level` is the app or subcommand whose --help shows the usage. Returns ExitUsage.
int ReportUsageError(const CLI::App& level, const std::string& what, FILE* err = stderr);

// A text as one line of a message: control bytes and bytes above 0x7E as \xNN, cut after
// `longest` characters with "...".
std::string PrintableLine(const std::string& text, size_t longest);

// A word of the command line as a message shows it: in single quotes, escaped as PrintableLine
// escapes it and the quote and the backslash as \xNN too ("a'b" is 'a\x27b'), cut after 64
// characters.
std::string Quoted(const std::string& word);

// What --version prints first: "alerthost 1.0.0 (commit 0123456789ab)", or "(no commit: not
// built from a git checkout)" when the build had none.
std::string VersionLine(const std::string& program, const std::string& version,
                        const std::string& commit);

}  // namespace command_line

#endif  // KVSERIAL_TESTBED_COMMAND_LINE_COMMAND_LINE_RULES_H
