#include "subcommand.h"

#include "describe_command.h"
#include "forward_command.h"

std::vector<Subcommand> AddSubcommands(CLI::App& program) {
  return {AddDescribeSubcommand(program), AddForwardSubcommand(program)};
}
