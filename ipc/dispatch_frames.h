// DispatchFrames: the stretches of the node's dispatch calls that touch the node, each a frame
// on the stack of the thread that runs it. A frame counts as inside the node only while its
// dispatch reads or changes the node, or runs the node's own handlers (OnRequest, OnTimer,
// OnRawMessage); it steps out once the dispatch has taken what it needs and is about to run a
// message's OnComplete or destructor, which belong to the message and may wait for other threads.
// A node that is being destroyed waits for the frames of other threads that are inside, never for
// one that is outside: it marks those gone, and a dispatch that would step back in finds out that
// its node is gone and touches nothing of it again. A dispatch further up the destroying thread's
// own stack cannot be waited for: its frame learns the same.
//
// Shut comes first in the destruction, before the library is told to take the node off the queue:
// a request that waits for another request's handler to let go of requestLock then gives up
// instead of holding a deletion that that handler made, or a DeleteSvcNode that waits for it.
//
// The frames are guarded by a lock of their own, held for a few instructions only and never
// while anything else is taken or called: the frame list is that lock, as the compiler sees it
// (lock_annotations.h).
#ifndef KVSERIAL_IPC_DISPATCH_FRAMES_H
#define KVSERIAL_IPC_DISPATCH_FRAMES_H

#include <windows.h>

#include <atomic>

#include "lock_annotations.h"

enum FrameState : DWORD {
  FrameInside,    // touching the node: its destructor waits
  FrameOutside,   // running a message's code: its destructor does not wait
  FrameNodeGone,  // the node was destroyed; written by the destructor, under the frames' lock
};

struct DispatchFrame {
  DWORD thread;
  std::atomic<DWORD> state;  // a FrameState
  DispatchFrame* next;
};

class CAPABILITY("frame list lock") DispatchFrames {
 public:
  DispatchFrames() : lock_(0), shut_(0), head_(nullptr) {}

  void Enter(DispatchFrame* frame);
  // The frame leaves the list; only while it is inside.
  void Leave(DispatchFrame* frame);
  // From now on a request that would wait for requestLock gives up. For the node's destructor
  // and whoever takes the node off the queue.
  void Shut() { shut_.store(1, std::memory_order_release); }
  bool Shutting() const { return shut_.load(std::memory_order_acquire) != 0; }
  // Waits until no frame of another thread is inside, and marks every frame left as gone: the
  // calling thread's own, and those of other threads that are outside. For the node's
  // destructor, once no new dispatch can come. It waits for no more than the stretches that touch
  // the node.
  void AwaitOtherThreads();

  DispatchFrames(const DispatchFrames&) = delete;
  DispatchFrames& operator=(const DispatchFrames&) = delete;

 private:
  void Lock() ACQUIRE();
  void Unlock() RELEASE() { lock_.store(0, std::memory_order_release); }

  std::atomic<DWORD> lock_;
  std::atomic<DWORD> shut_;
  DispatchFrame* head_ GUARDED_BY(this);
};

// Enters a frame for a dispatch; leaves it at the end of the scope unless the node is gone.
class DispatchScope {
 public:
  explicit DispatchScope(DispatchFrames& frames) : frames_(frames) {
    frame_.thread = GetCurrentThreadId();
    frame_.state.store(FrameInside, std::memory_order_relaxed);
    frame_.next = nullptr;
    frames_.Enter(&frame_);
  }
  ~DispatchScope() {
    if (frame_.state.load(std::memory_order_relaxed) == FrameInside || StepIn())
      frames_.Leave(&frame_);
  }
  // The dispatch is done with the node for now: the last touch of the node until StepIn. From
  // here on the node may be destroyed on any thread without waiting for this one.
  void StepOut() { frame_.state.store(FrameOutside, std::memory_order_release); }
  // Back inside the node after StepOut: false, and the node must not be touched, when it is gone.
  bool StepIn() {
    DWORD outside = FrameOutside;
    return frame_.state.compare_exchange_strong(outside, FrameInside, std::memory_order_acq_rel);
  }
  // Inside: false once subclass code called from this dispatch, on this thread, has destroyed
  // the node.
  bool NodeAlive() const { return frame_.state.load(std::memory_order_relaxed) != FrameNodeGone; }

  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  DispatchFrames& frames_;
  DispatchFrame frame_;
};

#endif  // KVSERIAL_IPC_DISPATCH_FRAMES_H
