#include "subcommand.h"

#include <stdio.h>

#include "describe_command.h"
#include "forward_command.h"
#include "program_output.h"

std::vector<Subcommand> AddSubcommands(CLI::App& program) {
  // A braced list is evaluated left to right, so describe is registered before forward.
  return {AddDescribeSubcommand(program), AddForwardSubcommand(program)};
}

void AddFormatOption(CLI::App& level, OutputFormat* format) {
  command_line::AddValue(level, "--format", nullptr, "FORMAT",
                         "text (the default) or json: one JSON object\n"
                         "whose keys INSTALL.txt and the README list",
                         [format](const std::string& word) {
                           if (word == "text") {
                             *format = OutputFormat::Text;
                           } else if (word == "json") {
                             *format = OutputFormat::Json;
                           } else {
                             return "needs text or json, not " + command_line::Quoted(word);
                           }
                           return std::string();
                         });
}

int ReportCommandFailure(const Subcommand& command, int status, const std::string& what) {
  fprintf(stderr, "alerthost: %s\n", what.c_str());
  fflush(stderr);
  const CLI::Option* format = command.level->get_option_no_throw("--format");
  if (format != nullptr && format->count() != 0 && format->results().back() == "json")
    alerthost::PrintJson(alerthost::FailureJson(command.level->get_name(), status, what));
  return alerthost::FinishOutput(status);
}
