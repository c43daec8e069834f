// The command line of alerthost: [--module PATH] COMMAND [ARGUMENTS...], or --help. Options
// come before the command; everything after the command is its own.
#ifndef KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H
#define KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H

#include <stdio.h>

#include <string>
#include <vector>

struct CommandLine {
  bool help = false;
  std::string modulePath;  // empty: the default module
  std::string command;
  std::vector<std::string> arguments;
  std::string error;  // non-empty when the line could not be read
};

CommandLine ParseCommandLine(int argc, char** argv);

// The help text, naming every subcommand.
void PrintUsage(FILE* stream);

#endif  // KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H
