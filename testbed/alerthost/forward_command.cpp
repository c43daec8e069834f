#include "forward_command.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "connection_record.h"
#include "connection_table.h"
#include "escaped_text.h"
#include "exchange_record.h"
#include "exchange_trace.h"
#include "forward_options.h"
#include "host_alert.h"
#include "latency_summary.h"
#include "local_services.h"
#include "queue_control.h"
#include "route_room.h"
#include "service_requests.h"

namespace {

typedef std::chrono::steady_clock Clock;

using nlohmann::json;

const DWORD IdlePatienceMs = 10000;
const size_t PayloadShownInSetting = 64;
// How often --count shows its progress on a terminal.
const auto ProgressPeriod = std::chrono::seconds(1);
// The exit status of a run ended by SIGINT, as a shell reports a command ended by it.
const int ExitInterrupted = 130;

// Set by SIGINT during a --count run; the run ends after the alert in progress.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { interrupted = true; }

// SIGINT caught for as long as it lives, from before the setting is shown, so that an interrupt
// as soon as the run shows signs of life still ends it with its summary. On Windows the C
// runtime raises SIGINT for Ctrl-C (and Ctrl-Break is left to end the process).
class InterruptCatch {
 public:
  InterruptCatch() : previous_((interrupted = false, signal(SIGINT, OnInterrupt))) {}
  ~InterruptCatch() { signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;

 private:
  void (*previous_)(int);
};

void PrintJson(const json& out) {
  // A byte of the module's or the services' that is no UTF-8 becomes U+FFFD, not an exception.
  printf("%s\n", out.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  fflush(stdout);
}

// The one line on stderr that a forwarding which failed is owed, whatever else is shown.
void ReportFailure(const std::string& what) {
  fprintf(stderr, "alerthost: not forwarded: %s\n", what.c_str());
  fflush(stderr);
}

json FailureJson(const FailureReason& reason) {
  json failure = {{"text", reason.what}};
  failure["exchange"] = reason.exchange.empty() ? json() : json(reason.exchange);
  failure["code"] = reason.exchange.empty() ? json() : json(reason.code);
  failure["codeName"] = reason.codeName.empty() ? json() : json(reason.codeName);
  failure["note"] = reason.note.empty() ? json() : json(reason.note);
  return failure;
}

json AfterwardsJson(const HostAlert& alert, bool sound) {
  return {{"flagsAfter", alert.Flags()},
          {"routeAfter", alert.RouteText()},
          {"routeTerminated", alert.RouteTerminated()},
          {"routeRoomIntact", sound}};
}

json BlocksJson(const QueueControl& queue) {
  queue.WaitIdle(IdlePatienceMs);
  WkvipcCounters counters;
  if (!queue.GetCounters(&counters)) return json();
  return {{"delivered", counters.delivered}, {"outstanding", counters.blocksOutstanding}};
}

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
  const char* const parameters[ParameterCount] = {connection.c_str()};
  return module.handler()(CommandForward, alert.Record(), parameters, nullptr, nullptr,
                          alert.Route());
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
    printf("services:    the queue's own %s and %s (alerthost starts none)\n", SvcMgrName,
           SerialBaseName);
  if (!queue.HasTrace())
    printf("queue:       no queue trace available (the IPC library exports no %s)\n",
           QueueControl::TraceExportName);
  if (options.queueServices)
    printf(
        "waiting:     up to %lu ms for SvcMgr's answer, then up to %lu ms for SerialBase's\n"
        "             (the queue's time-outs; a service that is down holds each alert that long)\n",
        static_cast<unsigned long>(queue.TimeoutFor(SvcMgrName, ForwardingTimeout)),
        static_cast<unsigned long>(queue.TimeoutFor(SerialBaseName, ForwardingTimeout)));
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
bool CheckRouteRoom(bool intact, bool text) {
  if (!intact && text)
    printf("route room:  the module wrote past the %u bytes\n",
           static_cast<unsigned>(RouteBufferSize));
  return intact;
}

void ReportRouteRoom(bool intact) {
  if (intact) return;
  fprintf(stderr, "alerthost: the module wrote past the %u bytes of the route buffer\n",
          static_cast<unsigned>(RouteBufferSize));
  fflush(stderr);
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
  const QueueControl::Presence svcMgr = queue.NodeExists(SvcMgrName);
  if (svcMgr == QueueControl::Presence::Unknown) {
    printf("cause:       not known (the IPC library exports no SvcNodeExists)\n");
  } else if (svcMgr == QueueControl::Presence::Absent) {
    printf("cause:       no \"%s\" on the queue, so the module's first request went unanswered\n",
           SvcMgrName);
  } else if (queue.NodeExists(SerialBaseName) == QueueControl::Presence::Absent) {
    printf("cause:       no \"%s\" on the queue, so the module's request to it went unanswered\n",
           SerialBaseName);
  } else {
    printf(
        "cause:       %s and %s are on the queue: one of them answered with a failure or\n"
        "             not in time\n",
        SvcMgrName, SerialBaseName);
  }
}

// Who watches the exchanges: the stand-in services themselves, or the queue's trace; nobody
// beside an IPC library without one.
struct Watch {
  ExchangeRecord* record;
  bool seen;
};

// The failure's reason; unseen with the queue's services, the queue's word on which service is
// missing is the best there is.
FailureReason Explain(const ExchangeRecord& record, bool seen, const QueueControl& queue) {
  FailureReason reason = ExplainFailure(record, seen);
  if (seen) return reason;
  for (const char* name : {SvcMgrName, SerialBaseName})
    if (queue.NodeExists(name) == QueueControl::Presence::Absent) {
      reason.what += std::string(" (the queue has no \"") + name + "\")";
      break;
    }
  return reason;
}

int ForwardWithTrace(HostModule& module, const ForwardOptions& options, const LocalServices* local,
                     const QueueControl& queue, bool shortTimeOut, Watch watch) {
  const bool text = options.format == OutputFormat::Text;
  const bool shown = text && !options.quiet;
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD result;
  Clock::duration elapsed;
  DWORD events = 0;
  watch.record->Begin();
  {
    std::unique_ptr<ExchangeTrace> trace;
    // The trace shows the exchange; with the queue's services it is also what records it.
    ExchangeRecord* traced = local == nullptr ? watch.record : nullptr;
    if (shown || traced != nullptr)
      trace.reset(new ExchangeTrace(shown ? stdout : nullptr, queue, traced));
    const Clock::time_point start = Clock::now();
    result = ForwardOnce(module, alert, options.connection);
    elapsed = Clock::now() - start;
    queue.WaitIdle(IdlePatienceMs);
    if (trace) events = trace->Events();
  }
  const bool sound = alert.GuardIntact();
  const bool forwarded = result == 1 && sound;
  FailureReason reason;
  if (result != 1) reason = Explain(*watch.record, watch.seen, queue);
  if (result != 1) ReportFailure(reason.what);
  ReportRouteRoom(sound);
  if (!text) {
    json out = {{"command", "forward"},
                {"module", module.loadedPath()},
                {"services", options.queueServices ? "queue" : "stand-in"},
                {"connection", options.connection},
                {"alerts", 1},
                {"result", result},
                {"forwarded", forwarded},
                {"heldMs", Milliseconds(elapsed)}};
    out["failure"] = result != 1 ? FailureJson(reason) : json();
    out.update(AfterwardsJson(alert, sound));
    out["blocks"] = BlocksJson(queue);
    PrintJson(out);
    return forwarded ? ExitSuccess : ExitFailure;
  }
  const bool traced = shown && queue.HasTrace();
  if (traced && events == 0) printf("queue:       nothing was sent\n");
  if (local != nullptr && local->Serial().Swallowed() != 0)
    printf("SerialBase:  left %lu request without a reply\n",
           static_cast<unsigned long>(local->Serial().Swallowed()));
  printf("result:      %lu (AlertHandler0 returned after %.0f ms)\n",
         static_cast<unsigned long>(result), Milliseconds(elapsed));
  if (result != 1) printf("failed:      %s\n", reason.what.c_str());
  // A short time-out comes with --no-reply only, which only the local services take.
  if (shortTimeOut && result == 0 && local->Serial().Swallowed() != 0)
    printf("time-out:    the module's wait for SerialBase ran out (%u ms)\n",
           static_cast<unsigned>(NoReplyTimeoutMs));
  if (options.queueServices && result == 0) PrintLikelyCause(queue);
  PrintAfterwards(alert);
  CheckRouteRoom(sound, true);
  PrintQueue(queue);
  return forwarded ? ExitSuccess : ExitFailure;
}

std::string Figure(double milliseconds) {
  char text[32];
  snprintf(text, sizeof text, "%.3f ms", milliseconds);
  return text;
}

// The failures of a --count run, by reason, in the order each reason first came.
class FailureCount {
 public:
  void Add(const FailureReason& reason) {
    auto found = index_.find(reason.Key());
    if (found == index_.end()) {
      index_[reason.Key()] = reasons_.size();
      reasons_.push_back({reason, 1});
    } else {
      Entry& entry = reasons_[found->second];
      entry.reason = reason;  // the latest note
      ++entry.alerts;
    }
  }

  // "3 SvcMgr answered: 0x01010003 SvcMgrRefusing: 'refusing every request'; 1 ..."
  std::string Summary() const {
    std::string text;
    for (const Entry& entry : reasons_)
      text += (text.empty() ? "" : "; ") + std::to_string(entry.alerts) + " " + entry.reason.what;
    return text;
  }

  void PrintLines() const {
    for (const Entry& entry : reasons_)
      printf("failed:      %lu alerts: %s\n", static_cast<unsigned long>(entry.alerts),
             entry.reason.what.c_str());
  }

  json Json() const {
    json list = json::array();
    for (const Entry& entry : reasons_) {
      json failure = FailureJson(entry.reason);
      failure["alerts"] = entry.alerts;
      list.push_back(failure);
    }
    return list;
  }

 private:
  struct Entry {
    FailureReason reason;
    DWORD alerts;
  };
  std::map<std::string, size_t> index_;
  std::vector<Entry> reasons_;
};

// On a terminal, one line on stderr that is rewritten about once a second; nothing otherwise,
// so that a log or a pipe gets the summary only.
class Progress {
 public:
  explicit Progress(DWORD count) : count_(count), shown_(isatty(fileno(stderr)) != 0) {
    last_ = Clock::now();
  }

  void Update(DWORD done, DWORD failed) {
    if (!shown_ || Clock::now() - last_ < ProgressPeriod) return;
    last_ = Clock::now();
    fprintf(stderr, "\ralerthost: %lu of %lu alerts, %lu not forwarded ",
            static_cast<unsigned long>(done), static_cast<unsigned long>(count_),
            static_cast<unsigned long>(failed));
    fflush(stderr);
    drawn_ = true;
  }

  // Clears the line before anything else is written to the terminal.
  void Finish() {
    if (!drawn_) return;
    fprintf(stderr, "\r%*s\r", 72, "");
    fflush(stderr);
  }

 private:
  DWORD count_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point last_;
};

int ForwardMany(HostModule& module, const ForwardOptions& options, const LocalServices* local,
                const QueueControl& queue, Watch watch) {
  const bool text = options.format == OutputFormat::Text;
  HostAlert alert(options.flags, options.payload, options.route);
  DWORD succeeded = 0;
  DWORD done = 0;
  bool sound = true;
  FailureCount failures;
  Progress progress(options.count);
  // With the queue's services only the trace can see the exchanges.
  std::unique_ptr<ExchangeTrace> trace;
  if (local == nullptr && watch.seen) trace.reset(new ExchangeTrace(nullptr, queue, watch.record));
  // How long each call held the host's thread: the host's own work waits that long per alert.
  std::vector<double> held;
  held.reserve(options.count);
  const Clock::time_point start = Clock::now();
  for (; done < options.count && !interrupted; ++done) {
    alert.Reset();
    watch.record->Begin();
    const Clock::time_point called = Clock::now();
    const DWORD result = ForwardOnce(module, alert, options.connection);
    held.push_back(Milliseconds(Clock::now() - called));
    if (result == 1) {
      ++succeeded;
    } else {
      queue.WaitIdle(IdlePatienceMs);  // the failing exchange's reply, if one is still on its way
      failures.Add(Explain(*watch.record, watch.seen, queue));
    }
    sound = sound && alert.GuardIntact();
    progress.Update(done + 1, done + 1 - succeeded);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  trace.reset();
  progress.Finish();
  const bool stopped = interrupted;
  const bool forwarded = succeeded == done && sound && !stopped;
  if (succeeded != done)
    ReportFailure(std::to_string(done - succeeded) + " of " + std::to_string(done) +
                  " alerts: " + failures.Summary());
  ReportRouteRoom(sound);
  const LatencySummary latency = SummariseLatency(held);
  const int status = stopped ? ExitInterrupted : forwarded ? ExitSuccess : ExitFailure;
  if (!text) {
    json out = {{"command", "forward"},
                {"module", module.loadedPath()},
                {"services", options.queueServices ? "queue" : "stand-in"},
                {"connection", options.connection},
                {"count", options.count},
                {"alerts", done},
                {"interrupted", stopped},
                {"returned1", succeeded},
                {"returned0", done - succeeded},
                {"forwarded", forwarded},
                {"seconds", seconds},
                {"rate", seconds > 0 ? done / seconds : 0.0},
                {"held",
                 {{"minMs", latency.minimum},
                  {"medianMs", latency.median},
                  {"p99Ms", latency.percentile99},
                  {"maxMs", latency.maximum}}},
                {"failures", failures.Json()}};
    out["svcMgr"] = local != nullptr ? json({{"requests", local->Manager().Requests()},
                                             {"refused", local->ManagerRefused()}})
                                     : json();
    out["serialBase"] = local != nullptr ? json({{"delivered", local->Serial().Delivered()},
                                                 {"refused", local->Serial().Refused()},
                                                 {"noReply", local->Serial().Swallowed()}})
                                         : json();
    out.update(AfterwardsJson(alert, sound));
    out["blocks"] = BlocksJson(queue);
    PrintJson(out);
    return status;
  }
  if (stopped)
    printf("interrupted: after %lu of %lu alerts (SIGINT)\n", static_cast<unsigned long>(done),
           static_cast<unsigned long>(options.count));
  printf("forwarded:   %lu alerts in %.3f s: %lu returned 1, %lu returned 0\n",
         static_cast<unsigned long>(done), seconds, static_cast<unsigned long>(succeeded),
         static_cast<unsigned long>(done - succeeded));
  printf("rate:        %.0f alerts per second\n", seconds > 0 ? done / seconds : 0.0);
  printf("held:        min %s, median %s, 99th percentile %s, max %s per alert\n",
         Figure(latency.minimum).c_str(), Figure(latency.median).c_str(),
         Figure(latency.percentile99).c_str(), Figure(latency.maximum).c_str());
  failures.PrintLines();
  if (local != nullptr) {
    printf("SvcMgr:      %lu answered, %lu refused\n",
           static_cast<unsigned long>(local->Manager().Requests()),
           static_cast<unsigned long>(local->ManagerRefused()));
    printf("SerialBase:  %lu delivered, %lu refused, %lu left without a reply\n",
           static_cast<unsigned long>(local->Serial().Delivered()),
           static_cast<unsigned long>(local->Serial().Refused()),
           static_cast<unsigned long>(local->Serial().Swallowed()));
  }
  if (options.queueServices && succeeded != done) PrintLikelyCause(queue);
  PrintAfterwards(alert);  // of the last alert
  CheckRouteRoom(sound, true);
  PrintQueue(queue);
  return status;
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
    // A file that cannot be used fails as a module that cannot be loaded does.
    if (!connections.Load(options.connectionsFile, &errors)) {
      for (const ConnectionFileError& bad : errors)
        fprintf(stderr, "alerthost: --connections file %s\n",
                FormatConnectionFileError(options.connectionsFile, bad).c_str());
      return ExitFailure;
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
    if (!local->Start(settings, &error)) {
      fprintf(stderr, "alerthost: %s\n", error.c_str());
      return ExitFailure;
    }
  }
  module.KeepLoaded();  // its IPC binding, made by the first forwarding, lasts until the end
  std::unique_ptr<InterruptCatch> catching;
  if (options.count != 0) catching.reset(new InterruptCatch);
  if (options.format == OutputFormat::Text)
    PrintSetting(options, module, settings.connection, settings.connections, queue, shortTimeOut);
  fflush(stdout);
  const Watch watch = {&exchanges, local != nullptr || queue.HasTrace()};
  return options.count == 0
             ? ForwardWithTrace(module, options, local.get(), queue, shortTimeOut, watch)
             : ForwardMany(module, options, local.get(), queue, watch);
}

}  // namespace

Subcommand AddForwardSubcommand(CLI::App& program) {
  Subcommand forward;
  forward.level = program.add_subcommand("forward", ForwardDescription);
  command_line::SetUsage(*forward.level, "Usage: alerthost [--module PATH] forward [OPTIONS]");
  forward.level->footer(
      "A forwarding that fails says why in one line on stderr, whatever --quiet says:\n"
      "the exchange that failed (SvcMgr or SerialBase), its reply code and the\n"
      "service's note. --count counts the failures by reason; on a terminal it shows\n"
      "its progress on stderr, and Ctrl-C ends it with the summary so far.\n"
      "\n"
      "Exit status: 0 when AlertHandler0 returned 1 for every alert; 1 when it returned\n"
      "0 for any, the module wrote past the route buffer, or it cannot be loaded; 2 for\n"
      "a wrong command line; 130 when Ctrl-C (SIGINT) ended a --count run.");
  // The options live as long as the subcommand's functions that read them.
  std::shared_ptr<ForwardCommandLine> line = std::make_shared<ForwardCommandLine>(*forward.level);
  std::shared_ptr<ForwardOptions> options = std::make_shared<ForwardOptions>();
  forward.check = [line, options](std::string* error) { return line->Read(options.get(), error); };
  forward.run = [options](HostModule& module) { return RunForward(module, *options); };
  return forward;
}
