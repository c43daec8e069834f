// alerthost describe: asks the module for its action's description (command 0) and prints what
// the record holds.
#ifndef KVSERIAL_TESTBED_ALERTHOST_DESCRIBE_COMMAND_H
#define KVSERIAL_TESTBED_ALERTHOST_DESCRIBE_COMMAND_H

#include "subcommand.h"

Subcommand AddDescribeSubcommand(CLI::App& program);

#endif  // KVSERIAL_TESTBED_ALERTHOST_DESCRIBE_COMMAND_H
