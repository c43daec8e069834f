// alerthost: a stand-in for the alert manager that loads an alert-action module and calls its
// AlertHandler0, for a person trying the module and for the tests that drive it end to end.
#include <stdio.h>

#include "command_line.h"
#include "escaped_text.h"
#include "exit_note.h"
#include "host_module.h"
#include "module_file_check.h"
#include "subcommand.h"
#include "version_resource_reader.h"

namespace {

// The program's build, and the module's as its file says, without loading it: the file that
// describe and forward would load.
int ShowVersion(const std::string& moduleName) {
  printf("%s\n",
         command_line::VersionLine("alerthost", KV_PROGRAM_VERSION, KV_PROGRAM_COMMIT).c_str());
  const alerthost::ModuleFile file = alerthost::FindModuleFile(moduleName);
  ModuleVersion module;
  if (!file.found) {
    module.why = file.missing;
  } else if (!alerthost::CheckModuleFile(file, &module.why)) {
    module.found = false;
  } else {
    module = ReadModuleVersion(file.path);
  }
  const std::string path = QuotedPath(file.path);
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
  if (!module.Load(line.ModulePath()))
    return ReportCommandFailure(
        line.Chosen(),
        module.LibraryMissing() ? alerthost::ExitLibraryMissing : alerthost::ExitModuleNotLoaded,
        module.error());
  return line.Chosen().run(module);
}

}  // namespace

int main(int argc, char** argv) {
  TakeExitNote();
  return NoteExitStatus(Run(argc, argv));
}
