#include "subcommand.h"

#include "describe_command.h"
#include "forward_command.h"

std::vector<Subcommand> AddSubcommands(CLI::App& program) {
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
