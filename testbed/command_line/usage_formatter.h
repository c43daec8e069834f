// UsageFormatter: the layout of every help text of the testbed's programs, in the order a person
// reads it: the usage line, what the program or command does, its options, its commands (each by
// the first line of its description) and the footer (exit statuses, examples).
#ifndef KVSERIAL_TESTBED_COMMAND_LINE_USAGE_FORMATTER_H
#define KVSERIAL_TESTBED_COMMAND_LINE_USAGE_FORMATTER_H

#include <CLI/CLI.hpp>

#include <string>

namespace command_line {

class UsageFormatter : public CLI::Formatter {
 public:
  // `usage`: the usage line or lines, "Usage: alerthost [--module PATH] COMMAND [OPTIONS]".
  explicit UsageFormatter(std::string usage);

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
  std::string make_subcommand(const CLI::App* sub) const override;

 private:
  std::string usage_;
};

}  // namespace command_line

#endif  // KVSERIAL_TESTBED_COMMAND_LINE_USAGE_FORMATTER_H
