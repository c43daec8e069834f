#include "shared_node.h"

#include <new>

#include "schedule_point.h"
#include "svc_node.h"

SharedNode::SharedNode(const char* nodeName, DWORD raw)
    : name_(nodeName), raw_(raw), stage_(NoNode), changingThread_(0), node_(nullptr), users_(0) {}

SvcNode* SharedNode::Join() {
  if (lock_.handle == nullptr) return nullptr;  // nothing would keep two users from two nodes
  const DWORD self = GetCurrentThreadId();
  for (int spins = 0;; ++spins) {
    {
      MutexHold hold(lock_);
      if (stage_ == Serving) {
        ++users_;
        return node_;
      }
      if (stage_ == NoNode) {
        stage_ = Making;
        changingThread_ = self;
        break;
      }
      // Made or deleted further up this thread's own stack: waiting would wait for itself.
      if (changingThread_ == self) return nullptr;
    }
    // Another thread makes or deletes the node; neither waits for this one.
    SchedulePoint();
    Sleep(spins < 64 ? 0 : 1);
  }

  SvcNode* made =
      new (std::nothrow) SvcNode(name_, UnusedSecondArgument, raw_, UnusedFourthArgument);
  if (made != nullptr && !made->registered) {
    delete made;  // no registration to share: this user fails, the next one tries afresh
    made = nullptr;
  }
  MutexHold hold(lock_);
  changingThread_ = 0;
  if (made == nullptr) {
    stage_ = NoNode;
    return nullptr;
  }
  node_ = made;
  users_ = 1;
  stage_ = Serving;
  return made;
}

void SharedNode::Leave() {
  SvcNode* last;
  {
    MutexHold hold(lock_);
    if (--users_ != 0) return;
    last = node_;
    node_ = nullptr;
    stage_ = Deleting;
    changingThread_ = GetCurrentThreadId();
  }
  delete last;  // DeleteSvcNode has returned, and no dispatch of the node runs, once this returns
  MutexHold hold(lock_);
  changingThread_ = 0;
  stage_ = NoNode;
}

DWORD SharedNode::Users() {
  MutexHold hold(lock_);
  return users_;
}
