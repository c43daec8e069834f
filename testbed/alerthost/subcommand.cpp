#include "subcommand.h"

#include "describe_command.h"
#include "forward_command.h"

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> subcommands = {
      DescribeSubcommand(),
      ForwardSubcommand(),
  };
  return subcommands;
}

const Subcommand* FindSubcommand(const std::string& name) {
  for (const Subcommand& subcommand : Subcommands())
    if (name == subcommand.name) return &subcommand;
  return nullptr;
}
