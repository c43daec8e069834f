// The subcommands of alerthost. Each lives in a file of its own, adds its own level to the
// command line (its options and its --help) and is listed once in AddSubcommands; main() parses
// the line, lets the chosen subcommand check what it was given, loads the module and runs it.
#ifndef KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H
#define KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "command_line_rules.h"
#include "exit_status.h"
#include "host_module.h"

// Exit statuses of alerthost (exit_status.h).
using alerthost::ExitSuccess;
using alerthost::ExitUsage;

struct Subcommand {
  CLI::App* level = nullptr;  // its part of the command line, owned by the program's CLI::App
  // After the parse, before the module is loaded: false, with a message in *error, when what it
  // was given does not go together (or a file it names cannot be read).
  std::function<bool(std::string* error)> check;
  // Writes its result to stdout and errors to stderr; returns an exit status.
  std::function<int(HostModule& module)> run;
};

// How a command writes its result on stdout: aligned lines for a person, or one JSON object
// (its keys in the README) for a script.
enum class OutputFormat { Text, Json };

// The --format option of a command's level.
void AddFormatOption(CLI::App& level, OutputFormat* format);

// A command that failed before it ran (its module does not load): the line on stderr and, when
// the command's --format is json, the failure's JSON object on stdout (program_output.h).
// Returns `status`, or ExitOutputFailed when stdout cannot be written.
int ReportCommandFailure(const Subcommand& command, int status, const std::string& what);

// Adds every subcommand to the program's command line, in the order that the help lists them.
std::vector<Subcommand> AddSubcommands(CLI::App& program);

#endif  // KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H
