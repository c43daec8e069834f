// alerthost: a stand-in for the alert manager that loads an alert-action module and calls its
// AlertHandler0, for a person trying the module and for the tests that drive it end to end.
#include <stdio.h>

#include "command_line.h"
#include "host_module.h"
#include "subcommand.h"

int main(int argc, char** argv) {
  HostCommandLine line;
  int status = ExitUsage;
  if (!line.Parse(argc, argv, &status)) return status;
  HostModule module;
  if (!module.Load(line.ModulePath())) {
    fprintf(stderr, "alerthost: %s\n", module.error().c_str());
    return ExitFailure;
  }
  return line.Chosen().run(module);
}
