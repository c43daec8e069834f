#include "dispatch_frames.h"

#include "schedule_point.h"

void DispatchFrames::Lock() {
  while (lock_.exchange(1, std::memory_order_acquire) != 0) Sleep(0);
}

void DispatchFrames::Enter(DispatchFrame* frame) {
  Lock();
  frame->next = head_;
  head_ = frame;
  Unlock();
}

void DispatchFrames::Leave(DispatchFrame* frame) {
  Lock();
  for (DispatchFrame** link = &head_; *link != nullptr; link = &(*link)->next) {
    if (*link != frame) continue;
    *link = frame->next;
    break;
  }
  Unlock();  // the last write to the node: its destructor may free it from here on
}

void DispatchFrames::AwaitOtherThreads() {
  const DWORD self = GetCurrentThreadId();
  for (int spins = 0;; ++spins) {
    Lock();
    bool inside = false;
    for (DispatchFrame** link = &head_; *link != nullptr;) {
      DispatchFrame* frame = *link;
      if (frame->thread == self) {
        // Further up this thread's stack, inside or out: it never touches the node again.
        frame->state.store(FrameNodeGone, std::memory_order_relaxed);
      } else {
        DWORD outside = FrameOutside;
        if (!frame->state.compare_exchange_strong(outside, FrameNodeGone,
                                                  std::memory_order_acq_rel)) {
          inside = true;  // touching the node for a few instructions, or in its own handler
          link = &frame->next;
          continue;
        }
      }
      *link = frame->next;  // a gone frame never comes back to the list
    }
    Unlock();
    if (!inside) return;
    SchedulePoint();
    Sleep(spins < 64 ? 0 : 1);
  }
}
