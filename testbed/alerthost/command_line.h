// The command line of alerthost: [--module PATH] COMMAND [OPTIONS], where --module comes before
// the command and everything after it is the command's own; `alerthost --help` and
// `alerthost COMMAND --help` print the usage of that level (command_line_rules.h for the rules
// every option keeps).
#ifndef KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H
#define KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "subcommand.h"

class HostCommandLine {
 public:
  HostCommandLine();
  HostCommandLine(const HostCommandLine&) = delete;
  HostCommandLine& operator=(const HostCommandLine&) = delete;

  // Reads the command line and lets the chosen subcommand check it. True when the program goes
  // on; otherwise the help or the error has been printed and *status is the exit status.
  bool Parse(int argc, char** argv, int* status);

  // After a successful Parse: the module to load (the default one unless --module named one)
  // and the chosen subcommand.
  std::string ModulePath() const;
  // --version, given with no command: the program shows its version and the module's instead.
  bool VersionAsked() const { return versionAsked_; }
  const Subcommand& Chosen() const { return *chosen_; }

 private:
  CLI::App program_;
  std::string modulePath_;
  bool versionAsked_ = false;
  std::vector<Subcommand> subcommands_;
  const Subcommand* chosen_ = nullptr;
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_COMMAND_LINE_H
