#include "ipc_queue.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>

#include "block_check.h"

namespace wkvipc {

namespace {

bool IsReply(WORD kind) { return kind == KindReply || kind == KindPingReply; }

const char PlanVariable[] = "WKVIPC_PLAN";
const char TimeoutVariable[] = "WKVIPC_GLOBAL_TIMEOUT";
const char KnownPlans[] =
    "delete-nowait, sync-delivery, tick-beside-delivery, tick-inside-delivery, dup-names-refuse, "
    "dup-names-newest, dup-names-oldest, dup-names-by-thread";

// The plans that choose what CreateSvcNode does with a name that is registered already.
struct DuplicateNamesPlan {
  const char* name;
  DWORD rule;
};
const DuplicateNamesPlan DuplicateNamesPlans[] = {
    {"dup-names-refuse", WkvipcDuplicateNamesRefused},
    {"dup-names-newest", WkvipcDuplicateNamesNewest},
    {"dup-names-oldest", WkvipcDuplicateNamesOldest},
    {"dup-names-by-thread", WkvipcDuplicateNamesByThread}};

// How long a delivery waits for the tick thread to take up a tick beside it before it goes on
// alone: the tick thread may be busy in a tick that waits for this very delivery.
const DWORD BesidePatienceMs = 50;

// The delivery whose dispatch runs on this thread, for a tick nested inside it.
struct DeliveryInProgress {
  const std::string* receiver = nullptr;
  bool ticked = false;
};

thread_local DeliveryInProgress currentDelivery;

const DuplicateNamesPlan* FindDuplicateNamesPlan(const std::string& name) {
  for (const DuplicateNamesPlan& plan : DuplicateNamesPlans)
    if (name == plan.name) return &plan;
  return nullptr;
}

// Marks a delivery's dispatch on this thread while it exists; deliveries may nest (a synchronous
// delivery made from inside another).
class DeliveryMark {
 public:
  explicit DeliveryMark(const std::string* receiver) : outer_(currentDelivery) {
    currentDelivery = DeliveryInProgress{receiver, false};
  }
  ~DeliveryMark() { currentDelivery = outer_; }
  DeliveryMark(const DeliveryMark&) = delete;
  DeliveryMark& operator=(const DeliveryMark&) = delete;

 private:
  const DeliveryInProgress outer_;
};

}  // namespace

IpcQueue& IpcQueue::Instance() {
  static IpcQueue* queue = new IpcQueue;  // never destroyed: see the header
  return *queue;
}

IpcQueue::IpcQueue()
    : deliveries([this](QueuedBlock& item) { Deliver(item); }),
      ticks([this] { TickAll(); }, [this](const std::string& node) { TickNode(node); }) {
  AnswerTimeoutOfTheEnvironment();
}

DWORD IpcQueue::Start() {
  if (deliveries.IsDeliveryThread() || ticks.IsTickThread()) return 1;  // running, evidently
  ApplyPlansOfTheEnvironment();
  std::lock_guard<std::mutex> hold(lifecycle_);
  const bool delivering = deliveries.Start();
  const bool ticking = ticks.Start();
  return delivering && ticking ? 1 : 0;
}

DWORD IpcQueue::Stop() {
  if (deliveries.IsDeliveryThread() || ticks.IsTickThread()) return 0;
  std::lock_guard<std::mutex> hold(lifecycle_);
  ticks.Stop();
  for (QueuedBlock& item : deliveries.Stop()) {
    trace.Emit("discard", item.block);
    ++counters.discarded;
    account.ReleaseQueued(item.block);
  }
  return 1;
}

void* IpcQueue::Allocate(DWORD size) {
  void* block = faults.FailAllocation() ? nullptr : account.Allocate(size);
  if (block == nullptr) ++counters.failedAllocations;
  return block;
}

DWORD IpcQueue::Release(void* block) {
  TickInsideDelivery();
  return account.Release(block) ? 1 : 0;
}

DWORD IpcQueue::Enqueue(void* block) {
  TickInsideDelivery();
  DWORD size = 0;
  if (!account.TakeForQueue(block, &size)) {  // unknown to the account, or already queued
    ++counters.invalid;
    trace.Emit("invalid", nullptr);
    return 0;
  }
  const char* receiver = RoutableReceiver(block, size);
  if (receiver == nullptr) {
    ++counters.invalid;
    trace.Emit("invalid", TotalLengthFits(block, size) ? block : nullptr);
    account.HandOver(block);
    return 0;
  }
  const EnqueueFate fate = faults.FateOfEnqueue();
  if (fate.refuse) {
    ++counters.refused;
    trace.Emit("refuse", block);
    // A late refusal holds the caller first, as a queue that is full may; the block is on the
    // queue's side of the account until the refusal hands it back.
    if (fate.delayMs != 0) faults.HoldRefusal(fate.delayMs);
    account.HandOver(block);
    return 0;
  }
  QueuedBlock item{block, receiver, OriginOf(block, size)};
  ++counters.enqueued;
  trace.Emit("enqueue", block);
  const ReplyFate replyFate =
      IsReply(ReadHeader(block).kind) ? faults.FateOfReply() : ReplyFate{WkvipcDeliver, 0};
  switch (replyFate.fault) {
    case WkvipcDrop:
      ++counters.dropped;
      trace.Emit("drop", block);
      account.ReleaseQueued(block);
      break;
    case WkvipcDelay:
      ++counters.delayed;
      trace.Emit("delay", block);
      deliveries.Push(std::move(item), replyFate.delayMs == 0 ? 1 : replyFate.delayMs);
      break;
    case WkvipcDuplicate:
      if (void* copy = account.CopyQueued(block, size)) {
        ++counters.duplicated;
        trace.Emit("duplicate", copy);
        QueuedBlock second{copy, item.receiver, item.origin};
        HandToDelivery(std::move(item));
        HandToDelivery(std::move(second));
      } else {
        HandToDelivery(std::move(item));
      }
      break;
    default:
      HandToDelivery(std::move(item));
  }
  return 1;
}

std::thread::id IpcQueue::OriginOf(const void* block, DWORD size) {
  const std::thread::id self = std::this_thread::get_id();
  const char* sender = SenderWithin(block, size);
  if (sender == nullptr) return self;
  const MessageHeader header = ReadHeader(block);
  if (!IsReply(header.kind)) {
    origins.Note(sender, header.sequence, self);
    return self;
  }
  // A reply goes back to whoever sent the request: its receiver is that request's sender.
  std::thread::id requester = self;
  origins.Find(RoutableReceiver(block, size), header.sequence, &requester);
  return requester;
}

DWORD IpcQueue::Register(const char* name, void* context, IpcDispatcher dispatcher) {
  const NodeRegistry::Change change = nodes.Create(name, context, dispatcher);
  if (name != nullptr && *name != '\0' && dispatcher != nullptr)
    trace.EmitRegistration(
        change.done ? "register" : "refuse-register",
        WkvipcRegistration{name, change.number, GetCurrentThreadId(), change.registered});
  return change.done ? 1 : 0;
}

DWORD IpcQueue::Unregister(const char* name) {
  const NodeRegistry::Change change = nodes.Delete(name);
  if (change.done)
    trace.EmitRegistration(
        "unregister",
        WkvipcRegistration{name, change.number, GetCurrentThreadId(), change.registered});
  return change.done ? 1 : 0;
}

void IpcQueue::HandToDelivery(QueuedBlock item) {
  if (!synchronous_) {
    deliveries.Push(std::move(item), 0);
    return;
  }
  DeliveryQueue::DirectDelivery direct(deliveries);
  Deliver(item);
}

void IpcQueue::Deliver(QueuedBlock& item) {
  NodeRegistry::Dispatch dispatch(nodes, item.receiver, item.origin);
  if (!dispatch) {
    ++counters.unknownReceivers;
    trace.Emit("unknown-receiver", item.block);
    account.ReleaseQueued(item.block);
    return;
  }
  ++counters.delivered;
  trace.Emit("deliver", item.block);
  account.HandOver(item.block);
  const DWORD during = tickDuringDelivery_;
  if ((during & WkvipcTickBesideDelivery) != 0 && !ticks.IsTickThread())
    ticks.TickSoon(item.receiver, BesidePatienceMs);
  const DeliveryMark mark((during & WkvipcTickInsideDelivery) != 0 ? &item.receiver : nullptr);
  if (!dispatch.Call(item.block, 0)) {
    // Deleted while the delivery waited for its tick, by a DeleteSvcNode that does not wait:
    // the block goes nowhere, as to a receiver that was never there, and was not delivered.
    --counters.delivered;
    ++counters.unknownReceivers;
    trace.Emit("unknown-receiver", item.block);
    account.Release(item.block);
  }
}

void IpcQueue::TickAll() { counters.ticks += nodes.TickMeasured(nullptr); }

void IpcQueue::TickNode(const std::string& node) {
  counters.ticks += nodes.TickMeasured(node.c_str());
}

void IpcQueue::TickInsideDelivery() {
  DeliveryInProgress& delivery = currentDelivery;
  if (delivery.receiver == nullptr || delivery.ticked) return;
  delivery.ticked = true;  // once per delivery, and never again from inside that tick
  counters.ticks += nodes.TickMeasured(delivery.receiver->c_str());
}

bool IpcQueue::ApplyPlans(const char* plans, std::string* error) {
  bool deleteNoWait = false, synchronous = false;
  DWORD during = 0;
  const DuplicateNamesPlan* duplicates = nullptr;
  const std::string list = plans == nullptr ? std::string() : plans;
  size_t begin = 0;
  while (!list.empty() && begin <= list.size()) {
    size_t end = list.find(',', begin);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(begin, end - begin);
    if (name == "delete-nowait") {
      deleteNoWait = true;
    } else if (name == "sync-delivery") {
      synchronous = true;
    } else if (name == "tick-beside-delivery") {
      during |= WkvipcTickBesideDelivery;
    } else if (name == "tick-inside-delivery") {
      during |= WkvipcTickInsideDelivery;
    } else if (const DuplicateNamesPlan* plan = FindDuplicateNamesPlan(name)) {
      if (duplicates != nullptr && duplicates != plan) {
        *error = "'" + std::string(duplicates->name) + "' and '" + name +
                 "' are two rules for one choice";
        return false;
      }
      duplicates = plan;
    } else {
      *error = "'" + name + "' is not a plan (plans: " + KnownPlans + ")";
      return false;
    }
    begin = end + 1;
  }
  if (deleteNoWait) nodes.SetDeleteWaits(false);
  if (synchronous) synchronous_ = true;
  tickDuringDelivery_ |= during;
  if (duplicates != nullptr) nodes.SetDuplicateNames(duplicates->rule);
  return true;
}

void IpcQueue::ApplyPlansOfTheEnvironment() {
  const char* plans = getenv(PlanVariable);
  if (plans == nullptr) return;
  std::string error;
  if (!ApplyPlans(plans, &error)) {
    // A run that asked for a plan must not go on without it, nor hang on a queue that was never
    // started: it ends here, as a command line with a wrong value does.
    fprintf(stderr, "wkvipc: %s='%s': %s\n", PlanVariable, plans, error.c_str());
    fflush(stderr);
    std::_Exit(2);
  }
  static std::atomic<bool> told{false};  // once a process, however often it starts the queue
  if (!told.exchange(true))
    fprintf(stderr, "wkvipc: plans from %s: %s\n", PlanVariable, *plans == '\0' ? "none" : plans);
}

void IpcQueue::AnswerTimeoutOfTheEnvironment() {
  const char* text = getenv(TimeoutVariable);
  if (text == nullptr) return;
  char* end = nullptr;
  const unsigned long long milliseconds = strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || milliseconds > 0xFFFFFFFFull) {
    fprintf(stderr, "wkvipc: %s='%s': not a number of milliseconds\n", TimeoutVariable, text);
    fflush(stderr);
    std::_Exit(2);
  }
  AnswerGlobalTimeout(false, static_cast<DWORD>(milliseconds));
  fprintf(stderr, "wkvipc: GetGlobalTimeout answers %s ms (%s)\n", text, TimeoutVariable);
}

DWORD IpcQueue::Tick(const char* node, DWORD elapsed) {
  const DWORD calls = nodes.Tick(node, elapsed);
  counters.ticks += calls;
  return calls;
}

DWORD IpcQueue::GlobalTimeout(DWORD callersTimeout) const {
  return passTimeout_ ? callersTimeout : timeoutAnswer_.load();
}

void IpcQueue::AnswerGlobalTimeout(bool passThrough, DWORD timeout) {
  timeoutAnswer_ = timeout;
  passTimeout_ = passThrough;
}

void IpcQueue::Snapshot(WkvipcCounters* snapshot) {
  snapshot->blocksOutstanding = account.Outstanding();
  snapshot->refusedReleases = account.RefusedReleases();
  snapshot->failedAllocations = counters.failedAllocations;
  snapshot->enqueued = counters.enqueued;
  snapshot->refused = counters.refused;
  snapshot->invalid = counters.invalid;
  snapshot->delivered = counters.delivered;
  snapshot->unknownReceivers = counters.unknownReceivers;
  snapshot->dropped = counters.dropped;
  snapshot->delayed = counters.delayed;
  snapshot->duplicated = counters.duplicated;
  snapshot->discarded = counters.discarded;
  snapshot->ticks = counters.ticks;
}

}  // namespace wkvipc
