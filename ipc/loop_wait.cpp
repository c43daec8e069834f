#include "loop_wait.h"

#include <atomic>

#include "complete_request.h"
#include "schedule_point.h"

namespace {

// The record's lock and its list, newest first. Both are constant-initialised, so they exist
// before any code of the module runs and need neither the runtime's guarded initialisation nor an
// exit handler. The lock is held for a few list steps only, never across a call out of the node.
std::atomic<bool> RecordBusy{false};
LoopWait* NewestWait = nullptr;

class RecordHold {
 public:
  RecordHold() {
    while (RecordBusy.exchange(true, std::memory_order_acquire)) Sleep(0);
    SchedulePoint();
  }
  ~RecordHold() { RecordBusy.store(false, std::memory_order_release); }

  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;
};

}  // namespace

LoopWait::LoopWait(PendingRequest* entry)
    : entry_(entry),
      thread_(GetCurrentThreadId()),
      older_(nullptr),
      quitHeld_(false),
      exitCode_(0) {
  RecordHold hold;
  if (const LoopWait* holder = NearestHolder(thread_)) {
    quitHeld_ = true;
    exitCode_ = holder->exitCode_;
  }
  older_ = NewestWait;
  NewestWait = this;
}

void LoopWait::HoldQuit(int exitCode) {
  // A second quit before the first has gone back replaces its exit code, as a second
  // PostQuitMessage does while the first is still waiting.
  quitHeld_ = true;
  exitCode_ = exitCode;
}

LoopWait* LoopWait::NearestHolder(DWORD thread) {
  for (LoopWait* wait = NewestWait; wait != nullptr; wait = wait->older_)
    if (wait->thread_ == thread && wait->quitHeld_) return wait;
  return nullptr;
}

LoopWait* LoopWait::Nearest(DWORD thread) {
  for (LoopWait* wait = NewestWait; wait != nullptr; wait = wait->older_)
    if (wait->thread_ == thread) return wait;
  return nullptr;
}

void LoopWait::Leave() {
  bool postQuit = false;
  bool wakeOuter = false;
  {
    RecordHold hold;
    for (LoopWait** link = &NewestWait; *link != nullptr; link = &(*link)->older_) {
      if (*link != this) continue;
      *link = older_;
      break;
    }
    if (quitHeld_) {
      LoopWait* holder = NearestHolder(thread_);
      if (holder != nullptr) {
        holder->exitCode_ = exitCode_;
      } else {
        postQuit = true;
      }
    }
    // Every wait nested in this one has left: the nearest wait of the thread is the next outer
    // one. Its entry is held by its own sending call, which is further down this thread's stack.
    const LoopWait* outer = Nearest(thread_);
    wakeOuter = outer != nullptr && outer->entry_->inGetMessage != 0 &&
                outer->entry_->done.load(std::memory_order_acquire) != 0;
  }
  if (postQuit) {
    // The outer waits and the thread's own loop each see it in turn; it wakes GetMessageA too.
    PostQuitMessage(exitCode_);
    return;
  }
  if (!wakeOuter) return;
  // A WakeMessage (or a quit) already waiting ends that GetMessageA as well.
  MSG waiting;
  if (PeekMessageA(&waiting, nullptr, WakeMessage, WakeMessage, PM_NOREMOVE)) return;
  PostThreadMessageA(thread_, WakeMessage, 0, 0);
}
