// alerthost: a stand-in for the alert manager that loads an alert-action module and calls its
// AlertHandler0, for a person trying the module and for the tests that drive it end to end.
#include <stdio.h>

#include "command_line.h"
#include "default_module_path.h"
#include "host_module.h"
#include "subcommand.h"

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.error.empty()) {
    fprintf(stderr, "alerthost: %s (alerthost --help shows the usage)\n", line.error.c_str());
    return ExitUsage;
  }
  if (line.help) {
    PrintUsage(stdout);
    return ExitSuccess;
  }
  if (line.command.empty()) {
    fprintf(stderr, "alerthost: no command given\n\n");
    PrintUsage(stderr);
    return ExitUsage;
  }
  const Subcommand* subcommand = FindSubcommand(line.command);
  if (subcommand == nullptr) {
    fprintf(stderr, "alerthost: unknown command '%s' (alerthost --help lists them)\n",
            line.command.c_str());
    return ExitUsage;
  }
  HostModule module;
  if (!module.Load(line.modulePath.empty() ? DefaultModulePath() : line.modulePath)) {
    fprintf(stderr, "alerthost: %s\n", module.error().c_str());
    return ExitFailure;
  }
  return subcommand->run(module, line.arguments);
}
