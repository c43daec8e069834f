// The subcommands of alerthost. Each lives in a file of its own and is listed once in
// Subcommands(); main() loads the module and hands it to the subcommand with the arguments
// that follow the subcommand's name.
#ifndef KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H
#define KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H

#include <string>
#include <vector>

#include "host_module.h"

// Exit statuses of alerthost.
const int ExitSuccess = 0;
const int ExitFailure = 1;  // the module cannot be loaded, lacks the export, or refused
const int ExitUsage = 2;    // the command line is wrong

typedef std::vector<std::string> Arguments;

struct Subcommand {
  const char* name;
  const char* synopsis;  // the arguments, as in a usage line; "" for none
  const char* help;      // what it does, lines of at most 72 characters
  // Writes its result to stdout and errors to stderr; returns an exit status.
  int (*run)(HostModule& module, const Arguments& arguments);
};

// Every subcommand, in the order that the help lists them.
const std::vector<Subcommand>& Subcommands();

// The subcommand of that name, or null.
const Subcommand* FindSubcommand(const std::string& name);

#endif  // KVSERIAL_TESTBED_ALERTHOST_SUBCOMMAND_H
