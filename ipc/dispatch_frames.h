// DispatchFrames: the dispatch calls for one node that are running now, each a frame on the
// stack of the thread that runs it. Dispatch enters its frame first and leaves it as its very
// last touch of the node, so a node that is being destroyed can wait until no dispatch of its own
// runs on another thread any more, whatever the library's DeleteSvcNode waited for. A dispatch
// further up the destroying thread's own stack cannot be waited for: its frame learns that the
// node is gone, and that dispatch touches nothing of the node once the subclass code it called
// has returned.
//
// The frames are guarded by a lock of their own, held for a few instructions only and never
// while anything else is taken or called: the frame list is that lock, as the compiler sees it
// (lock_annotations.h).
#ifndef KVSERIAL_IPC_DISPATCH_FRAMES_H
#define KVSERIAL_IPC_DISPATCH_FRAMES_H

#include <windows.h>

#include <atomic>

#include "lock_annotations.h"

struct DispatchFrame {
  DWORD thread;
  bool nodeGone;  // written by the node's destructor on this frame's own thread
  DispatchFrame* next;
};

class CAPABILITY("frame list lock") DispatchFrames {
 public:
  DispatchFrames() : lock_(0), head_(nullptr) {}

  void Enter(DispatchFrame* frame);
  void Leave(DispatchFrame* frame);
  // Waits until the only frames left are the calling thread's own, and tells those that their
  // node is gone. For the node's destructor, once no new dispatch can come.
  void AwaitOtherThreads();

  DispatchFrames(const DispatchFrames&) = delete;
  DispatchFrames& operator=(const DispatchFrames&) = delete;

 private:
  void Lock() ACQUIRE();
  void Unlock() RELEASE() { lock_.store(0, std::memory_order_release); }

  std::atomic<DWORD> lock_;
  DispatchFrame* head_ GUARDED_BY(this);
};

// Enters a frame for a scope; its Leave is skipped once the node is gone.
class DispatchScope {
 public:
  explicit DispatchScope(DispatchFrames& frames) : frames_(frames) {
    frame_.thread = GetCurrentThreadId();
    frame_.nodeGone = false;
    frame_.next = nullptr;
    frames_.Enter(&frame_);
  }
  ~DispatchScope() {
    if (!frame_.nodeGone) frames_.Leave(&frame_);
  }
  // False once subclass code called from this dispatch has destroyed the node.
  bool NodeAlive() const { return !frame_.nodeGone; }

  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  DispatchFrames& frames_;
  DispatchFrame frame_;
};

#endif  // KVSERIAL_IPC_DISPATCH_FRAMES_H
