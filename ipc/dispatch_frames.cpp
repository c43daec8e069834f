/*
 * Tracks running dispatches in a linked list of stack-owned frames behind a spin lock. Enter
 * pushes and Leave unlinks, while AwaitOtherThreads polls until no frame belongs to another
 * thread.
 */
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
    bool others = false;
    for (DispatchFrame* frame = head_; frame != nullptr; frame = frame->next)
      if (frame->thread != self) others = true;
    if (!others) {
      // The remaining frames lie further up this thread's stack; once marked, their scopes skip
      // Leave and so never touch the freed list.
      for (DispatchFrame* frame = head_; frame != nullptr; frame = frame->next)
        frame->nodeGone = true;
      head_ = nullptr;
      Unlock();
      return;
    }
    Unlock();
    SchedulePoint();
    Sleep(spins < 64 ? 0 : 1);
  }
}
