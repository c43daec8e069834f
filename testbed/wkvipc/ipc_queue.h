// The stand-in queue itself: one per process, made on first use and never destroyed, so that no
// static destructor joins or stops a thread while the process exits (a process may end with the
// delivery and tick threads running). It ties the parts together: the block account, the node
// registry, the delivery queue and its thread, the tick thread, the injected faults, the call
// log, the trace and the counters.
#ifndef KVSERIAL_TESTBED_WKVIPC_IPC_QUEUE_H
#define KVSERIAL_TESTBED_WKVIPC_IPC_QUEUE_H

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "block_account.h"
#include "call_log.h"
#include "delivery_queue.h"
#include "fault_plan.h"
#include "node_registry.h"
#include "queue_counters.h"
#include "request_origins.h"
#include "tick_clock.h"
#include "trace.h"
#include "wkvipc_control.h"

namespace wkvipc {

class IpcQueue {
 public:
  static IpcQueue& Instance();

  // InitApplication and TermApplication. Start is idempotent; Stop joins both threads and
  // releases the blocks still waiting ("discard"). Stop from the delivery or tick thread would
  // wait for itself: it is refused (0) there.
  DWORD Start();
  DWORD Stop();

  // Ordinal 5, AllocateMessage; ordinal 6, FreeMessage (1 released or null, 0 refused).
  void* Allocate(DWORD size);
  DWORD Release(void* block);

  // EnqueueMessage: 1 accepted, the block is the queue's; 0 refused, the caller keeps it.
  DWORD Enqueue(void* block);

  DWORD GlobalTimeout(DWORD callersTimeout) const;
  void AnswerGlobalTimeout(bool passThrough, DWORD timeout);

  void SetSynchronousDelivery(bool synchronous) { synchronous_ = synchronous; }
  // WkvipcTickBesideDelivery and WkvipcTickInsideDelivery, either, both or neither (0).
  void SetTickDuringDelivery(DWORD how) { tickDuringDelivery_ = how; }
  // Switches on each plan named in `plans` (comma-separated, wkvipc_control.h) and leaves every
  // other choice as it is; false, changing nothing, when a name is not a plan (`error` says which).
  bool ApplyPlans(const char* plans, std::string* error);
  DWORD Tick(const char* node, DWORD elapsed);
  // CreateSvcNode and DeleteSvcNode, each told to the trace's registration sink.
  DWORD Register(const char* name, void* context, IpcDispatcher dispatcher);
  DWORD Unregister(const char* name);
  void Snapshot(WkvipcCounters* snapshot);

  BlockAccount account;
  NodeRegistry nodes;
  FaultPlan faults;
  CallLog calls;
  RequestOrigins origins;
  Trace trace;
  QueueCounters counters;
  DeliveryQueue deliveries;
  TickClock ticks;

 private:
  IpcQueue();

  // Hands an accepted block on for delivery: to the delivery thread, or delivered at once on
  // this thread in synchronous mode.
  void HandToDelivery(QueuedBlock item);
  // The thread that `block`, accepted from this thread, comes from (QueuedBlock::origin).
  std::thread::id OriginOf(const void* block, DWORD size);
  void Deliver(QueuedBlock& item);
  void TickAll();
  void TickNode(const std::string& node);
  // Inside a delivery's dispatch with ticks inside deliveries: ticks the receiving node once,
  // nested in the library call that the dispatch made.
  void TickInsideDelivery();
  // WKVIPC_PLAN, when set; a name that is not a plan is told on stderr and ends the process with
  // exit status 2.
  void ApplyPlansOfTheEnvironment();
  // Once, as the queue is made: with WKVIPC_GLOBAL_TIMEOUT=<ms> set, GetGlobalTimeout answers
  // that from the library's first call on, as after WkvipcSetGlobalTimeoutAnswer, for a program
  // that has no control interface to ask with. A value that is not a number of milliseconds is
  // told on stderr and ends the process with exit status 2.
  void AnswerTimeoutOfTheEnvironment();

  std::mutex lifecycle_;
  std::atomic<bool> synchronous_{false};
  std::atomic<DWORD> tickDuringDelivery_{0};
  std::atomic<bool> passTimeout_{true};
  std::atomic<DWORD> timeoutAnswer_{0};
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_IPC_QUEUE_H
