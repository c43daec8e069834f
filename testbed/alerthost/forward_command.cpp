#include "forward_command.h"

#include <stdio.h>

#include <chrono>
#include <memory>
#include <vector>

#include "connection_record.h"
#include "connection_table.h"
#include "escaped_text.h"
#include "exchange_trace.h"
#include "forward_options.h"
#include "host_alert.h"
#include "latency_summary.h"
#include "local_services.h"
#include "queue_control.h"
#include "route_text.h"
#include "service_requests.h"

namespace {

typedef std::chrono::steady_clock Clock;

const DWORD IdlePatienceMs = 10000;
const size_t PayloadShownInSetting = 64;

std::string Quoted(const std::string& text) { return DoubleQuotedText(text, LongestTextShown); }

// A payload may be long (read from a file): its start, and how much more there is.
std::string QuotedStart(const std::string& text, size_t shown) {
  if (text.size() <= shown) return Quoted(text);
  return Quoted(text.substr(0, shown)) + " (+" + std::to_string(text.size() - shown) + " bytes)";
}

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Calls command 1 once: the alert, its connection as parameter 0, its route buffer.
DWORD ForwardOnce(HostModule& module, HostAlert& alert, const std::string& connection) {
  const char* const parameters[] = {connection.c_str()};
  return module.handler()(1, alert.Record(), parameters, nullptr, nullptr, alert.Route());
}

// The one connection that SerialBase knows without a connections file.
void PrintKnownConnection(const ForwardOptions& options, const std::string& known) {
  printf("connection:  %s", Quoted(options.connection).c_str());
  if (known.empty()) {
    printf(" (SerialBase knows no connection)\n");
  } else if (known != options.connection) {
    printf(" (SerialBase knows its first %u characters, as a record carries them)\n",
           static_cast<unsigned>(known.size()));
  } else {
    printf(" (known to SerialBase)\n");
  }
}

// The connection as the connections file names it, or that it names none of that name.
void PrintConnectionInFile(const ForwardOptions& options, const ConnectionTable& connections,
                           const std::string& sent) {
  printf("connection:  %s", Quoted(options.connection).c_str());
  const Connection* connection = connections.Find(sent);
  if (connection == nullptr) {
    printf(" (not in %s)\n", QuotedPath(options.connectionsFile).c_str());
    return;
  }
  printf(" (line %u of %s: %s, %s)\n", connection->line,
         QuotedPath(options.connectionsFile).c_str(), QuotedPath(connection->device).c_str(),
         DescribeLineSettings(connection->settings).c_str());
}

void PrintSetting(const ForwardOptions& options, const HostModule& module, const std::string& known,
                  const ConnectionTable* connections, const QueueControl& queue,
                  bool shortTimeOut) {
  printf("module:      %s\n", QuotedPath(module.loadedPath()).c_str());
  printf("alert:       %u bytes, flags 0x%04x, payload %s\n",
         static_cast<unsigned>(sizeof(AlertRecord) + options.payload.size()),
         static_cast<unsigned>(options.flags),
         QuotedStart(options.payload, PayloadShownInSetting).c_str());
  if (options.queueServices) {
    printf("connection:  %s (whether it is known is up to the queue's SerialBase)\n",
           Quoted(options.connection).c_str());
  } else if (connections != nullptr) {
    PrintConnectionInFile(options, *connections, known);
  } else {
    PrintKnownConnection(options, known);
  }
  printf("route:       %s (buffer of %u bytes)\n", Quoted(options.route).c_str(),
         static_cast<unsigned>(RouteBufferSize));
  if (options.queueServices)
    printf("services:    the queue's own %s and %s (alerthost starts none)\n", services::SvcMgrName,
           services::SerialBaseName);
  if (!queue.HasTrace())
    printf("queue:       no queue trace available (the IPC library exports no %s)\n",
           QueueControl::TraceExportName);
  if (options.svcMgrRefuses) printf("SvcMgr:      refuses every request\n");
  if (options.noReply && shortTimeOut) {
    printf(
        "SerialBase:  leaves every request without a reply (time-out %u ms, ticks every %u ms)\n",
        static_cast<unsigned>(NoReplyTimeoutMs), static_cast<unsigned>(NoReplyTickPeriodMs));
  } else if (options.noReply) {
    printf("SerialBase:  leaves every request without a reply (the module's own time-out)\n");
  } else if (options.serialBaseFails) {
    printf("SerialBase:  fails every request with 0x%08lx (%s)\n",
           static_cast<unsigned long>(services::SerialOutOfService),
           services::SerialBaseReplyName(services::SerialOutOfService));
  }
}

// What the host's records hold after the call.
void PrintAfterwards(const HostAlert& alert) {
  printf("flags now:   0x%04x", static_cast<unsigned>(alert.Flags()));
  if (alert.Flags() & DoNotForward) printf(" (DoNotForward)");
  printf("\nroute now:   %s", Quoted(alert.RouteText()).c_str());
  if (!alert.RouteTerminated())
    printf(" (no NUL within its %u bytes)", static_cast<unsigned>(RouteBufferSize));
  printf("\n");
}

// The host's guard behind the route buffer; false, said aloud, when the module wrote past it.
bool CheckRouteRoom(bool intact) {
  if (!intact)
    printf("route room:  the module wrote past the %u bytes\n",
           static_cast<unsigned>(RouteBufferSize));
  return intact;
}

void PrintQueue(const QueueControl& queue) {
  queue.WaitIdle(IdlePatienceMs);
  WkvipcCounters counters;
  if (!queue.GetCounters(&counters)) return;
  printf("blocks:      %lu delivered, %lu outstanding\n",
         static_cast<unsigned long>(counters.delivered),
         static_cast<unsigned long>(counters.blocksOutstanding));
}

// With the queue's own services, why a forwarding failed, as far as the queue can tell: the
// module's first request goes to SvcMgr and its second to SerialBase, so a missing node is the
// likely cause. Asked after the forwarding, when the IPC application runs.
void PrintLikelyCause(const QueueControl& queue) {
  const QueueControl::Presence svcMgr = queue.NodeExists(services::SvcMgrName);
  if (svcMgr == QueueControl::Presence::Unknown) {
    printf("cause:       not known (the IPC library exports no SvcNodeExists)\n");
  } else if (svcMgr == QueueControl::Presence::Absent) {
    printf("cause:       no \"%s\" on the queue, so the module's first request went unanswered\n",
           services::SvcMgrName);
  } else if (queue.NodeExists(services::SerialBaseName) == QueueControl::Presence::Absent) {
    printf("cause:       no \"%s\" on the queue, so the module's request to it went unanswered\n",
           services::SerialBaseName);
  } else {
    printf(
        "cause:       %s and %s are on the queue: one of them answered with a failure or\n"
        "             not in time\n",
        services::SvcMgrName, services::SerialBaseName);
  }
}

int ForwardWithTrace(HostModule& module, const ForwardOptions& options, const LocalServices* local,
                     const QueueControl& queue, bool shortTimeOut) {
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD result;
  Clock::duration elapsed;
  DWORD events = 0;
  {
    std::unique_ptr<ExchangeTrace> trace;
    if (!options.quiet) trace.reset(new ExchangeTrace(stdout, queue));
    const Clock::time_point start = Clock::now();
    result = ForwardOnce(module, alert, options.connection);
    elapsed = Clock::now() - start;
    queue.WaitIdle(IdlePatienceMs);
    if (trace) events = trace->Events();
  }
  const bool traced = !options.quiet && queue.HasTrace();
  if (traced && events == 0) printf("queue:       nothing was sent\n");
  if (local != nullptr && local->Serial().Swallowed() != 0)
    printf("SerialBase:  left %lu request without a reply\n",
           static_cast<unsigned long>(local->Serial().Swallowed()));
  printf("result:      %lu (AlertHandler0 returned after %.0f ms)\n",
         static_cast<unsigned long>(result), Milliseconds(elapsed));
  // A short time-out comes with --no-reply only, which only the local services take.
  if (shortTimeOut && result == 0 && local->Serial().Swallowed() != 0)
    printf("time-out:    the module's wait for SerialBase ran out (%u ms)\n",
           static_cast<unsigned>(NoReplyTimeoutMs));
  if (options.queueServices && result == 0) PrintLikelyCause(queue);
  PrintAfterwards(alert);
  const bool sound = CheckRouteRoom(alert.GuardIntact());
  PrintQueue(queue);
  return result == 1 && sound ? ExitSuccess : ExitFailure;
}

std::string Figure(double milliseconds) {
  char text[32];
  snprintf(text, sizeof text, "%.3f ms", milliseconds);
  return text;
}

int ForwardMany(HostModule& module, const ForwardOptions& options, const LocalServices* local,
                const QueueControl& queue) {
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD succeeded = 0;
  bool sound = true;
  // How long each call held the host's thread: the host's own work waits that long per alert.
  std::vector<double> held;
  held.reserve(options.count);
  const Clock::time_point start = Clock::now();
  for (DWORD i = 0; i < options.count; ++i) {
    alert.Reset();
    const Clock::time_point called = Clock::now();
    const DWORD result = ForwardOnce(module, alert, options.connection);
    held.push_back(Milliseconds(Clock::now() - called));
    if (result == 1) ++succeeded;
    sound = sound && alert.GuardIntact();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  printf("forwarded:   %lu alerts in %.3f s: %lu returned 1, %lu returned 0\n",
         static_cast<unsigned long>(options.count), seconds, static_cast<unsigned long>(succeeded),
         static_cast<unsigned long>(options.count - succeeded));
  printf("rate:        %.0f alerts per second\n", seconds > 0 ? options.count / seconds : 0.0);
  const LatencySummary latency = SummariseLatency(held);
  printf("held:        min %s, median %s, 99th percentile %s, max %s per alert\n",
         Figure(latency.minimum).c_str(), Figure(latency.median).c_str(),
         Figure(latency.percentile99).c_str(), Figure(latency.maximum).c_str());
  if (local != nullptr)
    printf("SerialBase:  %lu delivered, %lu refused, %lu left without a reply\n",
           static_cast<unsigned long>(local->Serial().Delivered()),
           static_cast<unsigned long>(local->Serial().Refused()),
           static_cast<unsigned long>(local->Serial().Swallowed()));
  if (options.queueServices && succeeded != options.count) PrintLikelyCause(queue);
  PrintAfterwards(alert);  // of the last alert
  CheckRouteRoom(sound);
  PrintQueue(queue);
  return succeeded == options.count && sound ? ExitSuccess : ExitFailure;
}

int RunForward(HostModule& module, const ForwardOptions& options) {
  const QueueControl queue;
  // Only the stand-in queue can be told to answer a short time-out and tick often.
  const bool shortTimeOut = options.noReply && queue.SetTickPeriod(NoReplyTickPeriodMs) &&
                            queue.SetGlobalTimeoutAnswer(NoReplyTimeoutMs);
  std::string error;
  ConnectionTable connections;
  if (!options.connectionsFile.empty()) {
    std::vector<ConnectionFileError> errors;
    if (!connections.Load(options.connectionsFile, &errors)) {
      for (const ConnectionFileError& bad : errors)
        fprintf(stderr, "alerthost: %s\n",
                FormatConnectionFileError(options.connectionsFile, bad).c_str());
      return ExitUsage;
    }
  }
  ServiceSettings settings;
  // A connection record carries the name's first characters only.
  settings.connection = options.connection.substr(0, ConnectionNameField - 1);
  if (!options.connectionsFile.empty()) settings.connections = &connections;
  settings.deliveries = options.quiet || options.count != 0 ? nullptr : stdout;
  settings.svcMgrRefuses = options.svcMgrRefuses;
  settings.serialBaseFails = options.serialBaseFails;
  settings.noReply = options.noReply;
  std::unique_ptr<LocalServices> local;
  if (!options.queueServices) {
    local.reset(new LocalServices);
    if (!local->Start(settings, &error)) {
      fprintf(stderr, "alerthost: %s\n", error.c_str());
      return ExitFailure;
    }
  }
  module.KeepLoaded();  // its IPC binding, made by the first forwarding, lasts until the end
  PrintSetting(options, module, settings.connection, settings.connections, queue, shortTimeOut);
  fflush(stdout);
  return options.count == 0 ? ForwardWithTrace(module, options, local.get(), queue, shortTimeOut)
                            : ForwardMany(module, options, local.get(), queue);
}

}  // namespace

Subcommand AddForwardSubcommand(CLI::App& program) {
  Subcommand forward;
  forward.level = program.add_subcommand("forward", ForwardDescription);
  command_line::SetUsage(*forward.level, "Usage: alerthost [--module PATH] forward [OPTIONS]");
  forward.level->footer(
      "Exit status: 0 when AlertHandler0 returned 1 for every alert; 1 when it returned\n"
      "0 for any, the module wrote past the route buffer, or it cannot be loaded; 2 for\n"
      "a wrong command line.");
  // The options live as long as the subcommand's functions that read them.
  std::shared_ptr<ForwardCommandLine> line = std::make_shared<ForwardCommandLine>(*forward.level);
  std::shared_ptr<ForwardOptions> options = std::make_shared<ForwardOptions>();
  forward.check = [line, options](std::string* error) { return line->Read(options.get(), error); };
  forward.run = [options](HostModule& module) { return RunForward(module, *options); };
  return forward;
}
