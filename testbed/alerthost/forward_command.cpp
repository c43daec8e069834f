#include "forward_command.h"

#include <stdio.h>

#include <chrono>
#include <memory>
#include <vector>

#include "connection_record.h"
#include "connection_table.h"
#include "exchange_trace.h"
#include "forward_options.h"
#include "host_alert.h"
#include "local_services.h"
#include "printable_bytes.h"
#include "route_text.h"
#include "wkvipc_control.h"

namespace {

using services::PrintableBytes;
typedef std::chrono::steady_clock Clock;

const DWORD IdlePatienceMs = 10000;
const size_t PayloadShownInSetting = 64;

std::string Quoted(const std::string& text) {
  return "\"" + PrintableBytes(text.data(), text.size()) + "\"";
}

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
    printf(" (not in %s)\n", options.connectionsFile.c_str());
    return;
  }
  printf(" (line %u of %s: %s, %s)\n", connection->line, options.connectionsFile.c_str(),
         connection->device.c_str(), DescribeLineSettings(connection->settings).c_str());
}

void PrintSetting(const ForwardOptions& options, const HostModule& module, const std::string& known,
                  const ConnectionTable* connections) {
  printf("module:      %s\n", module.path().c_str());
  printf("alert:       %u bytes, flags 0x%04x, payload %s\n",
         static_cast<unsigned>(sizeof(AlertRecord) + options.payload.size()),
         static_cast<unsigned>(options.flags),
         QuotedStart(options.payload, PayloadShownInSetting).c_str());
  if (connections != nullptr) {
    PrintConnectionInFile(options, *connections, known);
  } else {
    PrintKnownConnection(options, known);
  }
  printf("route:       %s (buffer of %u bytes)\n", Quoted(options.route).c_str(),
         static_cast<unsigned>(RouteBufferSize));
  if (options.svcMgrRefuses) printf("SvcMgr:      refuses every request\n");
  if (options.noReply) {
    printf(
        "SerialBase:  leaves every request without a reply (time-out %u ms, ticks every %u ms)\n",
        static_cast<unsigned>(NoReplyTimeoutMs), static_cast<unsigned>(NoReplyTickPeriodMs));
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

void PrintQueue() {
  WkvipcWaitIdle(IdlePatienceMs);
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  printf("blocks:      %lu delivered, %lu outstanding\n",
         static_cast<unsigned long>(counters.delivered),
         static_cast<unsigned long>(counters.blocksOutstanding));
}

int ForwardWithTrace(HostModule& module, const ForwardOptions& options, LocalServices& local) {
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD result;
  Clock::duration elapsed;
  DWORD events = 0;
  {
    std::unique_ptr<ExchangeTrace> trace;
    if (!options.quiet) trace.reset(new ExchangeTrace(stdout));
    const Clock::time_point start = Clock::now();
    result = ForwardOnce(module, alert, options.connection);
    elapsed = Clock::now() - start;
    WkvipcWaitIdle(IdlePatienceMs);
    if (trace) events = trace->Events();
  }
  if (!options.quiet && events == 0) printf("queue:       nothing was sent\n");
  if (local.Serial().Swallowed() != 0)
    printf("SerialBase:  left %lu request without a reply\n",
           static_cast<unsigned long>(local.Serial().Swallowed()));
  printf("result:      %lu (AlertHandler0 returned after %.0f ms)\n",
         static_cast<unsigned long>(result), Milliseconds(elapsed));
  if (options.noReply && result == 0 && local.Serial().Swallowed() != 0)
    printf("time-out:    the module's wait for SerialBase ran out (%u ms)\n",
           static_cast<unsigned>(NoReplyTimeoutMs));
  PrintAfterwards(alert);
  const bool sound = CheckRouteRoom(alert.GuardIntact());
  PrintQueue();
  return result == 1 && sound ? ExitSuccess : ExitFailure;
}

int ForwardMany(HostModule& module, const ForwardOptions& options, LocalServices& local) {
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD succeeded = 0;
  bool sound = true;
  const Clock::time_point start = Clock::now();
  for (DWORD i = 0; i < options.count; ++i) {
    alert.Reset();
    if (ForwardOnce(module, alert, options.connection) == 1) ++succeeded;
    sound = sound && alert.GuardIntact();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  printf("forwarded:   %lu alerts in %.3f s: %lu returned 1, %lu returned 0\n",
         static_cast<unsigned long>(options.count), seconds, static_cast<unsigned long>(succeeded),
         static_cast<unsigned long>(options.count - succeeded));
  printf("rate:        %.0f alerts per second\n", seconds > 0 ? options.count / seconds : 0.0);
  printf("SerialBase:  %lu delivered, %lu refused, %lu left without a reply\n",
         static_cast<unsigned long>(local.Serial().Delivered()),
         static_cast<unsigned long>(local.Serial().Refused()),
         static_cast<unsigned long>(local.Serial().Swallowed()));
  PrintAfterwards(alert);  // of the last alert
  CheckRouteRoom(sound);
  PrintQueue();
  return succeeded == options.count && sound ? ExitSuccess : ExitFailure;
}

int RunForward(HostModule& module, const Arguments& arguments) {
  ForwardOptions options;
  std::string error;
  if (!ParseForwardOptions(arguments, &options, &error)) {
    fprintf(stderr, "alerthost: %s (alerthost --help shows the usage)\n", error.c_str());
    return ExitUsage;
  }
  if (options.noReply) {
    WkvipcSetTickPeriod(NoReplyTickPeriodMs);
    WkvipcSetGlobalTimeoutAnswer(NoReplyTimeoutMs);
  }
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
  LocalServices local;
  if (!local.Start(settings, &error)) {
    fprintf(stderr, "alerthost: %s\n", error.c_str());
    return ExitFailure;
  }
  module.KeepLoaded();  // its IPC binding, made by the first forwarding, lasts until the end
  PrintSetting(options, module, settings.connection, settings.connections);
  fflush(stdout);
  return options.count == 0 ? ForwardWithTrace(module, options, local)
                            : ForwardMany(module, options, local);
}

}  // namespace

Subcommand ForwardSubcommand() { return {"forward", ForwardSynopsis, ForwardHelp(), RunForward}; }
