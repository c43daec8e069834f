#include "fault_plan.h"

#include <chrono>

namespace wkvipc {

void FaultPlan::RefuseEnqueues(DWORD count, DWORD delayMs) {
  std::lock_guard<std::mutex> hold(lock_);
  refusals_ = count;
  refusalDelayMs_ = delayMs;
}

void FaultPlan::HoldRefusal(DWORD delayMs) {
  std::unique_lock<std::mutex> hold(lock_);
  const DWORD ended = holdsEnded_;
  holdEnded_.wait_for(hold, std::chrono::milliseconds(delayMs),
                      [&] { return holdsEnded_ != ended; });
}

void FaultPlan::EndHeldRefusals() {
  std::lock_guard<std::mutex> hold(lock_);
  ++holdsEnded_;
  holdEnded_.notify_all();
}

void FaultPlan::FailAllocations(DWORD count) {
  std::lock_guard<std::mutex> hold(lock_);
  allocationFailures_ = count;
}

void FaultPlan::FaultReplies(DWORD fault, DWORD count, DWORD delayMs) {
  std::lock_guard<std::mutex> hold(lock_);
  // An unknown fault ends the counted reply faults, whatever count came with it.
  const bool known = fault == WkvipcDrop || fault == WkvipcDelay || fault == WkvipcDuplicate;
  replyFault_ = ReplyFate{known ? fault : WkvipcDeliver, delayMs};
  replyFaults_ = known ? count : 0;
}

bool FaultPlan::SetRandom(const WkvipcRandomFaults* faults) {
  std::lock_guard<std::mutex> hold(lock_);
  if (faults == nullptr) {
    random_ = false;
    return true;
  }
  const DWORD replyChances = faults->dropPercent + faults->delayPercent + faults->duplicatePercent;
  // Each chance is also held to 100 by itself, so a sum that wrapped round cannot pass.
  if (faults->refusePercent > 100 || faults->dropPercent > 100 || faults->delayPercent > 100 ||
      faults->duplicatePercent > 100 || replyChances > 100)
    return false;
  chances_ = *faults;
  // Seeding restarts the sequence, so the same seed and order of questions give the same faults.
  generator_.seed(faults->seed);
  random_ = true;
  return true;
}

DWORD FaultPlan::Roll() { return static_cast<DWORD>(generator_() % 100u); }

EnqueueFate FaultPlan::FateOfEnqueue() {
  std::lock_guard<std::mutex> hold(lock_);
  if (refusals_ != 0) {
    --refusals_;
    return EnqueueFate{true, refusalDelayMs_};
  }
  return EnqueueFate{random_ && Roll() < chances_.refusePercent, 0};
}

bool FaultPlan::FailAllocation() {
  std::lock_guard<std::mutex> hold(lock_);
  if (allocationFailures_ == 0) return false;
  --allocationFailures_;
  return true;
}

ReplyFate FaultPlan::FateOfReply() {
  std::lock_guard<std::mutex> hold(lock_);
  if (replyFaults_ != 0) {
    --replyFaults_;
    return replyFault_;
  }
  if (!random_) return ReplyFate{WkvipcDeliver, 0};
  const DWORD roll = Roll();
  // One roll picks among adjoining ranges: with chances of 10, 20 and 5, rolls 0 to 9 drop, 10 to
  // 29 delay, 30 to 34 duplicate and the rest deliver.
  if (roll < chances_.dropPercent) return ReplyFate{WkvipcDrop, 0};
  if (roll < chances_.dropPercent + chances_.delayPercent) {
    const DWORD longest = chances_.maxDelayMs == 0 ? 1 : chances_.maxDelayMs;
    return ReplyFate{WkvipcDelay, 1 + static_cast<DWORD>(generator_() % longest)};
  }
  if (roll < chances_.dropPercent + chances_.delayPercent + chances_.duplicatePercent)
    return ReplyFate{WkvipcDuplicate, 0};
  return ReplyFate{WkvipcDeliver, 0};
}

}  // namespace wkvipc
