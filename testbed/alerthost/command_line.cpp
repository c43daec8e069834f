/*
 * Builds the command tree once, in the constructor, and turns argv into one chosen subcommand and
 * a module path. The options write straight into members of HostCommandLine, so the object has to
 * stay in place while Parse runs. ModulePath and Chosen are meant for after a Parse that returned
 * true, and Chosen has nothing to refer to when --version came without a command.
 */
#include "command_line.h"

#include "default_module_path.h"

namespace {

const char ProgramDescription[] =
    "Loads an alert-action module the way an alert manager does (LoadLibraryA,\n"
    "then GetProcAddress \"AlertHandler0\") and calls it.";

std::string ProgramFooter() {
  return "`alerthost COMMAND --help` shows the options of a command.\n"
         "\n"
         "Exit status: 0 on success; 1 not forwarded (a service refused); 2 a wrong\n"
         "command line; 3 the module does not load (or exports no AlertHandler0);\n"
         "4 the IPC library is missing; 5 timed out; 6 the module broke the contract;\n"
         "7 a service name is already on the queue; 8 the output cannot be written;\n"
         "130 Ctrl-C. With --format json a failure is a JSON object on stdout too.\n"
         "\n"
         "Examples: alerthost describe\n"
         "          alerthost --version\n"
         "          alerthost --module ./KVSERIAL.alt describe\n"
         "          alerthost forward --connection Pager1 --route Node1\n"
         "          alerthost forward --no-reply\n"
         "          alerthost forward --count 1000\n"
         "          alerthost forward --queue-services --connection COM-Pager";
}

}  // namespace

HostCommandLine::HostCommandLine() : program_(ProgramDescription, "alerthost") {
  command_line::SetUsage(program_,
                         "Usage: alerthost [--module PATH] COMMAND [OPTIONS]\n"
                         "       alerthost [--module PATH] --version\n"
                         "       alerthost [COMMAND] --help");
  command_line::AddValue(program_, "--module", &modulePath_, "PATH",
                         std::string("the module to load; default: ") + DefaultModuleName +
                             "\nin the folder of alerthost");
  command_line::AddFlag(program_, "--version", &versionAsked_,
                        "shows the version of alerthost and of the module");
  program_.footer(ProgramFooter());
  subcommands_ = AddSubcommands(program_);
  for (Subcommand& subcommand : subcommands_) subcommand.level->group("Commands");
}

bool HostCommandLine::Parse(int argc, char** argv, int* status) {
  if (!command_line::Parse(program_, argc, argv, status)) return false;
  std::vector<std::string> given;
  for (const Subcommand& subcommand : subcommands_)
    if (subcommand.level->parsed()) {
      // Points into subcommands_, which is filled in the constructor and not changed afterwards;
      // growing it later would leave this pointer dangling.
      chosen_ = &subcommand;
      given.push_back(command_line::Quoted(subcommand.level->get_name()));
    }
  // CLI11 would run them one after the other; alerthost runs one command per call.
  if (given.size() > 1) {
    *status = command_line::ReportUsageError(
        program_, "one command at a time: " + given[0] + " and " + given[1] + " were given");
    return false;
  }
  // Tested before the missing-command check, so `alerthost --version` alone is accepted. When a
  // command is given too, its own check is skipped.
  if (versionAsked_) return true;
  if (chosen_ == nullptr) {
    *status = command_line::ReportUsageError(program_, "no command given");
    return false;
  }
  std::string error;
  // The check is optional: describe sets none, while forward uses it to read its options. An error
  // is reported at the subcommand's level, not the program's.
  if (chosen_->check && !chosen_->check(&error)) {
    *status = command_line::ReportUsageError(*chosen_->level, error);
    return false;
  }
  return true;
}

std::string HostCommandLine::ModulePath() const {
  // An empty modulePath_ stands for no --module, and the default is looked up at each call.
  return modulePath_.empty() ? DefaultModulePath() : modulePath_;
}
