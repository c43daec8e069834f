#include "forward_run.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "exchange_trace.h"
#include "host_alert.h"
#include "interrupt_catch.h"
#include "nested_forwarding.h"
#include "progress_line.h"
#include "service_requests.h"

namespace alerthost {

namespace {

typedef std::chrono::steady_clock Clock;

const DWORD IdlePatienceMs = 10000;

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

bool Interrupted() { return command_line::InterruptCatch::Interrupted(); }

// Calls command 1 once: the alert, its connection as parameter 0, its route buffer.
DWORD ForwardOnce(HostModule& module, HostAlert& alert, const std::string& connection) {
  const char* const parameters[ParameterCount] = {connection.c_str()};
  return module.handler()(CommandForward, alert.Record(), parameters, nullptr, nullptr,
                          alert.Route());
}

// Whether the module sent nothing for an alert it answered with 1: what watched the exchanges
// saw no request, or, with nothing watching, the alert carried DoNotForward.
bool NothingSent(const ForwardSetup& setup, bool watched) {
  if (!watched) return (setup.options->flags & DoNotForward) != 0;
  for (Exchange exchange : {Exchange::SvcMgr, Exchange::SerialBase}) {
    const ExchangeAnswer answer = setup.record->Of(exchange);
    if (answer.asked || answer.answered || answer.refused || answer.noService) return false;
  }
  return true;
}

void Count(AlertTally* tally, DWORD result, bool nothingSent) {
  ++tally->alerts;
  if (result != 1) return;
  ++tally->returned1;
  if (nothingSent) ++tally->notSent;
}

// The failure's reason; unseen with the queue's services, the queue's word on which service is
// missing is the best there is.
FailureReason Explain(const ForwardSetup& setup) {
  FailureReason reason = ExplainFailure(*setup.record, setup.seen);
  if (setup.seen) return reason;
  for (const char* name : {SvcMgrName, SerialBaseName})
    if (setup.queue->NodeExists(name) == QueueControl::Presence::Absent) {
      reason.what += std::string(" (the queue has no \"") + name + "\")";
      break;
    }
  return reason;
}

// With several host threads at once the exchanges of one alert cannot be told from another's.
FailureReason UnattributedFailure() {
  FailureReason reason;
  reason.what =
      "AlertHandler0 returned 0 (with host threads at once, the services' counts say which "
      "exchange failed)";
  return reason;
}

// With the queue's own services, why a forwarding failed, as far as the queue can tell: the
// module's first request goes to SvcMgr and its second to SerialBase, so a missing node is the
// likely cause. Asked after the forwarding, when the IPC application runs.
std::string LikelyCause(const QueueControl& queue) {
  const QueueControl::Presence svcMgr = queue.NodeExists(SvcMgrName);
  if (svcMgr == QueueControl::Presence::Unknown)
    return "not known (the IPC library exports no SvcNodeExists)";
  if (svcMgr == QueueControl::Presence::Absent)
    return std::string("no \"") + SvcMgrName +
           "\" on the queue, so the module's first request went unanswered";
  if (queue.NodeExists(SerialBaseName) == QueueControl::Presence::Absent)
    return std::string("no \"") + SerialBaseName +
           "\" on the queue, so the module's request to it went unanswered";
  return std::string(SvcMgrName) + " and " + SerialBaseName +
         " are on the queue: one of them answered with a failure or not in time";
}

// What the host's records hold after the last call, the queue's blocks, the stand-ins' counts.
void Afterwards(const ForwardSetup& setup, const HostAlert& alert, ForwardReport* report) {
  report->flagsAfter = alert.Flags();
  report->routeAfter = alert.RouteText();
  report->routeTerminated = alert.RouteTerminated();
  setup.queue->WaitIdle(IdlePatienceMs);
  WkvipcCounters counters;
  if (setup.queue->GetCounters(&counters)) {
    report->hasBlocks = true;
    report->blocksDelivered = counters.delivered;
    report->blocksOutstanding = counters.blocksOutstanding;
  }
  if (setup.local != nullptr) {
    report->hasStandInCounts = true;
    report->standIn.svcMgrRequests = setup.local->Manager().Requests();
    report->standIn.svcMgrRefused = setup.local->ManagerRefused();
    report->standIn.serialDelivered = setup.local->Serial().Delivered();
    report->standIn.serialRefused = setup.local->Serial().Refused();
    report->standIn.serialNoReply = setup.local->Serial().Swallowed();
  }
  const bool failed = report->tally.Returned0() != 0 || report->nestedTally.Returned0() != 0;
  if (setup.options->queueServices && failed) report->likelyCause = LikelyCause(*setup.queue);
}

// One host thread's alerts: `count` of them, or fewer when Ctrl-C came.
class HostThreadRun {
 public:
  HostThreadRun(const ForwardSetup& setup, bool alone, ProgressLine* progress,
                std::mutex* failuresLock, FailureCount* failures)
      : setup_(setup),
        alone_(alone),
        progress_(progress),
        failuresLock_(failuresLock),
        failures_(failures),
        alert_(setup.options->flags, setup.options->payload, setup.options->route),
        nestedAlert_(setup.options->flags, setup.options->payload, setup.options->route) {}

  void Run() {
    const ForwardOptions& options = *setup_.options;
    std::unique_ptr<NestedForwarding> nested;
    if (options.nested)
      nested.reset(new NestedForwarding([this] {
        nestedAlert_.Reset();
        return ForwardOnce(*setup_.module, nestedAlert_, setup_.options->connection);
      }));
    held_.reserve(options.count);
    for (DWORD done = 0; done < options.count && !Interrupted(); ++done) {
      alert_.Reset();
      if (alone_) setup_.record->Begin();
      if (nested) nested->Post();
      const Clock::time_point called = Clock::now();
      const DWORD result = ForwardOnce(*setup_.module, alert_, options.connection);
      held_.push_back(Milliseconds(Clock::now() - called));
      if (nested) nested->TakeBack();
      // Beside a nested forwarding the record holds the two exchanges at once.
      const bool watched = alone_ && setup_.seen && !nested;
      Count(&tally_, result, result == 1 && NothingSent(setup_, watched));
      if (result != 1) {
        setup_.queue->WaitIdle(IdlePatienceMs);  // the failing exchange's reply, if still coming
        const FailureReason reason = alone_ && !nested ? Explain(setup_) : UnattributedFailure();
        std::lock_guard<std::mutex> hold(*failuresLock_);
        failures_->Add(reason);
      }
      sound_ = sound_ && alert_.GuardIntact() && nestedAlert_.GuardIntact();
      progress_->Count(result != 1);
    }
    if (nested) {
      nestedTally_ = nested->Tally();
      notDispatched_ = nested->NotDispatched();
    }
  }

  const AlertTally& Tally() const { return tally_; }
  const AlertTally& NestedTally() const { return nestedTally_; }
  DWORD NotDispatched() const { return notDispatched_; }
  const std::vector<double>& Held() const { return held_; }
  bool Sound() const { return sound_; }
  const HostAlert& LastAlert() const { return alert_; }

 private:
  const ForwardSetup& setup_;
  const bool alone_;
  ProgressLine* progress_;
  std::mutex* failuresLock_;
  FailureCount* failures_;
  HostAlert alert_;
  HostAlert nestedAlert_;
  AlertTally tally_;
  AlertTally nestedTally_;
  DWORD notDispatched_ = 0;
  std::vector<double> held_;
  bool sound_ = true;
};

void Add(AlertTally* sum, const AlertTally& part) {
  sum->alerts += part.alerts;
  sum->returned1 += part.returned1;
  sum->notSent += part.notSent;
}

}  // namespace

void RunOneAlert(const ForwardSetup& setup, ForwardReport* report) {
  const ForwardOptions& options = *setup.options;
  const bool shown = options.format == OutputFormat::Text && !options.quiet;
  HostAlert alert(options.flags, options.payload, options.route);
  HostAlert nestedAlert(options.flags, options.payload, options.route);
  DWORD result;
  Clock::duration elapsed;
  setup.record->Begin();
  {
    std::unique_ptr<ExchangeTrace> trace;
    // The trace shows the exchange; with the queue's services it is also what records it.
    ExchangeRecord* traced = setup.local == nullptr ? setup.record : nullptr;
    if (shown || traced != nullptr)
      trace.reset(new ExchangeTrace(shown ? stdout : nullptr, *setup.queue, traced));
    std::unique_ptr<NestedForwarding> nested;
    if (options.nested) {
      nested.reset(new NestedForwarding(
          [&] { return ForwardOnce(*setup.module, nestedAlert, options.connection); }));
      nested->Post();
    }
    const Clock::time_point start = Clock::now();
    result = ForwardOnce(*setup.module, alert, options.connection);
    elapsed = Clock::now() - start;
    if (nested) {
      nested->TakeBack();
      report->nestedTally = nested->Tally();
      report->nestedNotDispatched = nested->NotDispatched();
    }
    setup.queue->WaitIdle(IdlePatienceMs);
    if (trace) report->traceEvents = trace->Events();
    report->traced = shown && setup.queue->HasTrace();
  }
  report->interrupted = Interrupted();
  report->result = result;
  report->heldMs = Milliseconds(elapsed);
  report->held = SummariseLatency({report->heldMs});
  report->seconds = report->heldMs / 1000;
  report->routeRoomIntact = alert.GuardIntact() && nestedAlert.GuardIntact();
  Count(&report->tally, result, result == 1 && NothingSent(setup, setup.seen && !options.nested));
  if (result != 1) {
    report->reason = options.nested ? UnattributedFailure() : Explain(setup);
    report->failures.Add(report->reason);
  }
  Afterwards(setup, alert, report);
}

void RunManyAlerts(const ForwardSetup& setup, ForwardReport* report) {
  const ForwardOptions& options = *setup.options;
  const DWORD threads = options.threads == 0 ? 1 : options.threads;
  ProgressLine progress(options.count * threads, options.quiet);
  // With the queue's services only the trace can see the exchanges.
  std::unique_ptr<ExchangeTrace> trace;
  if (setup.local == nullptr && setup.seen)
    trace.reset(new ExchangeTrace(nullptr, *setup.queue, setup.record));
  std::mutex failuresLock;
  std::vector<std::unique_ptr<HostThreadRun>> runs;
  for (DWORD i = 0; i < threads; ++i)
    runs.emplace_back(
        new HostThreadRun(setup, threads == 1, &progress, &failuresLock, &report->failures));
  const Clock::time_point start = Clock::now();
  if (options.threads == 0) {
    runs[0]->Run();
  } else {
    // Every thread waits for the start, so that their alerts are at the module at once.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> hosts;
    for (auto& run : runs)
      hosts.emplace_back([started, &run] {
        started.wait();
        run->Run();
      });
    go.set_value();
    for (std::thread& host : hosts) host.join();
  }
  report->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  trace.reset();
  progress.Finish();
  std::vector<double> held;
  for (const auto& run : runs) {
    Add(&report->tally, run->Tally());
    Add(&report->nestedTally, run->NestedTally());
    report->nestedNotDispatched += run->NotDispatched();
    report->routeRoomIntact = report->routeRoomIntact && run->Sound();
    held.insert(held.end(), run->Held().begin(), run->Held().end());
    if (options.threads != 0)
      report->perThread.push_back({run->Tally(), SummariseLatency(run->Held())});
  }
  report->held = SummariseLatency(held);
  report->interrupted = Interrupted();
  Afterwards(setup, runs[0]->LastAlert(), report);
}

}  // namespace alerthost
