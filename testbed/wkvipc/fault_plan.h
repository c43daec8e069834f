// The faults that a test has asked the queue to inject: counted ones (refuse the next enqueues,
// fail the next allocations, drop or delay or duplicate the next replies), which take
// precedence, and a seeded random mode that stays on until it is switched off.
#ifndef KVSERIAL_TESTBED_WKVIPC_FAULT_PLAN_H
#define KVSERIAL_TESTBED_WKVIPC_FAULT_PLAN_H

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "wkvipc_control.h"

namespace wkvipc {

// What happens to one accepted reply: WkvipcDeliver, WkvipcDrop, WkvipcDelay (by delayMs) or
// WkvipcDuplicate.
struct ReplyFate {
  DWORD fault;
  DWORD delayMs;
};

// What happens to one enqueue: accepted, or refused once the caller has been held for delayMs.
struct EnqueueFate {
  bool refuse;
  DWORD delayMs;
};

class FaultPlan {
 public:
  // The next `count` enqueues are refused, each after holding its caller for `delayMs`.
  void RefuseEnqueues(DWORD count, DWORD delayMs);
  void FailAllocations(DWORD count);
  void FaultReplies(DWORD fault, DWORD count, DWORD delayMs);
  // false, changing nothing, when the chances are out of range.
  bool SetRandom(const WkvipcRandomFaults* faults);

  // Each call decides for one enqueue, allocation or accepted reply.
  EnqueueFate FateOfEnqueue();
  // Holds a refused enqueue's caller for delayMs, or until EndHeldRefusals.
  void HoldRefusal(DWORD delayMs);
  // Ends the hold of every refusal that holds its caller now.
  void EndHeldRefusals();
  bool FailAllocation();
  ReplyFate FateOfReply();

 private:
  DWORD Roll();  // 0 to 99

  std::mutex lock_;
  DWORD refusals_ = 0;
  DWORD refusalDelayMs_ = 0;
  DWORD holdsEnded_ = 0;  // how often EndHeldRefusals was called
  std::condition_variable holdEnded_;
  DWORD allocationFailures_ = 0;
  ReplyFate replyFault_{WkvipcDeliver, 0};
  DWORD replyFaults_ = 0;
  bool random_ = false;
  WkvipcRandomFaults chances_{};
  std::mt19937 generator_;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_FAULT_PLAN_H
