// alerthost: a stand-in for the alert manager that loads an alert-action module and calls its
// AlertHandler0, for a person trying the module and for the tests that drive it end to end.
#include <stdio.h>

#include "command_line.h"
#include "escaped_text.h"
#include "exit_note.h"
#include "host_module.h"
#include "module_version.h"
#include "subcommand.h"

namespace {

// The program's build, and the module's as its file says, without loading it.
int ShowVersion(const std::string& modulePath) {
  printf("%s\n",
         command_line::VersionLine("alerthost", KV_PROGRAM_VERSION, KV_PROGRAM_COMMIT).c_str());
  const ModuleVersion module = ReadModuleVersion(modulePath);
  const std::string path = QuotedPath(modulePath);
  if (!module.found) {
    printf("module %s: no version (%s)\n", path.c_str(), module.why.c_str());
  } else {
    printf("module %s: version %s%s\n", path.c_str(), module.version.c_str(),
           module.build.empty()
               ? ""
               : (" (" + EscapedText(module.build, LongestPathShown) + ")").c_str());
  }
  return ExitSuccess;
}

int Run(int argc, char** argv) {
  HostCommandLine line;
  int status = ExitUsage;
  if (!line.Parse(argc, argv, &status)) return status;
  if (line.VersionAsked()) return ShowVersion(line.ModulePath());
  HostModule module;
  if (!module.Load(line.ModulePath())) {
    fprintf(stderr, "alerthost: %s\n", module.error().c_str());
    return ExitFailure;
  }
  return line.Chosen().run(module);
}

}  // namespace

int main(int argc, char** argv) {
  TakeExitNote();
  return NoteExitStatus(Run(argc, argv));
}
