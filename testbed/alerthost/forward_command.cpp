#include "forward_command.h"

#include <stdio.h>

#include <memory>
#include <vector>

#include "connection_record.h"
#include "connection_table.h"
#include "escaped_text.h"
#include "forward_options.h"
#include "forward_printer.h"
#include "forward_report.h"
#include "forward_run.h"
#include "forward_setting.h"
#include "interrupt_catch.h"
#include "local_services.h"
#include "program_output.h"
#include "queue_control.h"

namespace alerthost {

namespace {

// A failure before any alert was forwarded: its line on stderr and, with --format json, its
// object on stdout.
int Fail(const ForwardOptions& options, int status, const std::string& what) {
  fprintf(stderr, "alerthost: %s\n", what.c_str());
  fflush(stderr);
  if (options.format == OutputFormat::Json) PrintJson(FailureJson("forward", status, what));
  return FinishOutput(status);
}

// Whose services answer: the one chosen, else the stand-ins when an option steers them, else
// the stand-ins beside the stand-in library only (it offers the control interface), the queue's
// own beside any other library, the real one among them.
bool UseQueueServices(const ForwardOptions& options, const QueueControl& queue) {
  if (options.queueServices || options.standInServices) return options.queueServices;
  if (options.StandInSteering() != nullptr) return false;
  return !queue.IsStandIn();
}

// What the first Ctrl-C says of the alerts in progress.
std::string InterruptNote(const ForwardOptions& options, const QueueControl& queue) {
  const unsigned long longest = LongestHoldMs(queue) * (options.nested ? 2 : 1);
  return std::string(options.threads > 1 ? "waiting for the alerts in progress"
                                         : "waiting for the alert in progress") +
         " (at most " + std::to_string(longest) + " ms), then the summary";
}

int RunForward(HostModule& module, ForwardOptions options) {
  const QueueControl queue;
  options.queueServices = UseQueueServices(options, queue);
  // Only the stand-in queue can be told to answer a short time-out and tick often.
  const bool shortTimeOut = options.noReply && queue.SetTickPeriod(NoReplyTickPeriodMs) &&
                            queue.SetGlobalTimeoutAnswer(NoReplyTimeoutMs);
  ConnectionTable connections;
  if (!options.connectionsFile.empty()) {
    std::vector<ConnectionFileError> errors;
    // A file that cannot be used has a status of its own, as a module that does not load has.
    if (!connections.Load(options.connectionsFile, &errors)) {
      for (const ConnectionFileError& bad : errors)
        fprintf(stderr, "alerthost: --connections file %s\n",
                FormatConnectionFileError(options.connectionsFile, bad).c_str());
      return ExitFileUnusable;
    }
    if (connections.connections().empty())
      fprintf(stderr, "alerthost: warning: --connections file %s names no connection\n",
              QuotedPath(options.connectionsFile).c_str());
  }
  ServiceSettings settings;
  // A connection record carries the name's first characters only.
  settings.connection = options.connection.substr(0, MaxConnectionName);
  if (!options.connectionsFile.empty()) settings.connections = &connections;
  settings.deliveries = options.quiet || options.count != 0 || options.format == OutputFormat::Json
                            ? nullptr
                            : stdout;
  settings.svcMgrRefuses = options.svcMgrRefuses;
  settings.serialBaseFails = options.serialBaseFails;
  settings.noReply = options.noReply;
  ExchangeRecord exchanges;
  settings.exchanges = &exchanges;
  std::unique_ptr<LocalServices> local;
  if (!options.queueServices) {
    local.reset(new LocalServices);
    std::string error;
    if (local->Start(settings, queue, &error) != LocalServices::Refusal::None)
      return Fail(options, ExitNameTaken, error);
  }
  module.KeepLoaded();  // its IPC binding, made by the first forwarding, lasts until the end
  // Caught from before the setting is shown, so that Ctrl-C as soon as the run shows signs of
  // life still ends it with its summary.
  command_line::InterruptCatch catching("alerthost", InterruptNote(options, queue));
  if (options.format == OutputFormat::Text)
    PrintSetting(options, module, settings.connection, settings.connections, queue, shortTimeOut);
  fflush(stdout);

  ForwardReport report;
  report.module = module.loadedPath();
  report.services = options.queueServices ? AnsweringServices::Queue : AnsweringServices::StandIn;
  report.serialLines = !options.connectionsFile.empty();
  report.connection = options.connection;
  report.count = options.count;
  report.threads = options.threads;
  report.nested = options.nested;
  report.seen = local != nullptr || queue.HasTrace();
  report.shortTimeOut = shortTimeOut;
  const ForwardSetup setup = {&module,    &options,    &queue,      local.get(),
                              &exchanges, report.seen, shortTimeOut};
  if (options.count == 0) {
    RunOneAlert(setup, &report);
  } else {
    RunManyAlerts(setup, &report);
  }
  return PrintForwardReport(report, options.format);
}

}  // namespace

}  // namespace alerthost

Subcommand AddForwardSubcommand(CLI::App& program) {
  Subcommand forward;
  forward.level = program.add_subcommand("forward", ForwardDescription);
  command_line::SetUsage(*forward.level, "Usage: alerthost [--module PATH] forward [OPTIONS]");
  forward.level->footer(
      "A forwarding that fails says why in one line on stderr, whatever --quiet says:\n"
      "the exchange that failed (SvcMgr or SerialBase), its reply code and the\n"
      "service's note. --count counts the failures by reason; on a terminal it shows\n"
      "its progress on stderr. Ctrl-C says at once how long the alert in progress may\n"
      "still take and ends with the summary once it is done; a second Ctrl-C ends\n"
      "alerthost at once.\n"
      "\n"
      "Exit status: 0 when AlertHandler0 returned 1 for every alert; 1 when it returned\n"
      "0 for any (a service refused it); 2 for a wrong command line; 3 when the module\n"
      "does not load; 4 when the IPC library is missing; 5 when every alert that\n"
      "failed timed out; 6 when the module wrote past the route buffer; 7 when the\n"
      "queue already has a service that alerthost would stand in for; 8 when the\n"
      "output cannot be written; 130 when Ctrl-C (SIGINT) ended the run.");
  // The options live as long as the subcommand's functions that read them.
  std::shared_ptr<ForwardCommandLine> line = std::make_shared<ForwardCommandLine>(*forward.level);
  std::shared_ptr<ForwardOptions> options = std::make_shared<ForwardOptions>();
  forward.check = [line, options](std::string* error) { return line->Read(options.get(), error); };
  forward.run = [options](HostModule& module) { return alerthost::RunForward(module, *options); };
  return forward;
}
