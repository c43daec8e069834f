// The command line of serialremote: [OPTIONS] DEVICE, [OPTIONS] --open-pty, or --help, read by
// the rules of every command line of the testbed (command_line_rules.h).
#ifndef KVSERIAL_TESTBED_REMOTE_REMOTE_COMMAND_LINE_H
#define KVSERIAL_TESTBED_REMOTE_REMOTE_COMMAND_LINE_H

#include <stdio.h>

#include <string>

#include "command_line_rules.h"
#include "line_settings.h"

// Exit statuses of serialremote.
const int ExitSuccess = 0;      // stopped after --count records, or at --time-limit without one
const int ExitLineFailure = 1;  // the device cannot be opened or set up, or the line failed
const int ExitUsage = command_line::ExitUsage;  // the command line is wrong
const int ExitCountNotMet = 3;  // --time-limit passed before --count records arrived
const int ExitInterrupted = command_line::ExitInterrupted;  // Ctrl-C (SIGINT) ended the reading

struct RemoteOptions {
  std::string device;
  bool openPty = false;      // read a pseudo-terminal pair of its own instead of a device
  LineSettings settings;     // writeLimitMs is not used: serialremote only reads
  unsigned count = 0;        // stop after this many records, good or bad; 0: no such limit
  unsigned timeLimitMs = 0;  // stop after this long; 0: no such limit
};

// Reads the command line into *options. True when the program goes on; otherwise the help, the
// version or the error has been printed and *status is the exit status.
bool ParseRemoteCommandLine(int argc, char** argv, RemoteOptions* options, int* status);

#endif  // KVSERIAL_TESTBED_REMOTE_REMOTE_COMMAND_LINE_H
