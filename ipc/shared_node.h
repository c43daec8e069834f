// SharedNode: one registered node of a given name for the whole process, for as long as anybody
// uses it. The first user makes and registers it; every user after it, on any thread or nested
// in a window message during another's wait, sends through the same node, whose pending table
// keeps each exchange apart by its sequence number; the last user to leave deletes it. So the
// process never holds two registrations of the name, whatever the IPC library would do with a
// second one, and a library that refuses one loses no user.
//
// The hand-over: a user that comes while the last one deletes the node (or while the first
// makes it) waits until that is done, and only then makes a node of its own or uses the new one;
// so no registration of the name begins before DeleteSvcNode has returned. The keeper's lock is
// held only to read and change its own state, never across making or deleting the node, a wait
// or a library call: a thread that waits for the hand-over waits for a deletion or a creation,
// which waits for nothing of the users'. A thread that would have to wait for itself (host code
// run inside the library's CreateSvcNode or DeleteSvcNode on that thread) gets no node instead.
#ifndef KVSERIAL_IPC_SHARED_NODE_H
#define KVSERIAL_IPC_SHARED_NODE_H

#include <windows.h>

#include "mutex.h"

class SvcNode;

class SharedNode {
 public:
  // `nodeName` is kept by pointer: a constant that outlives the keeper. The node is made with
  // `raw` as its rawMode.
  SharedNode(const char* nodeName, DWORD raw);
  // Only once nobody uses the node any more: a node left by a user that never left is not
  // deleted here.
  ~SharedNode() = default;

  // The registered node for one more user: made and registered now when nobody uses it. Null,
  // with nothing left behind, when it cannot be made (no memory, the library not bound, the
  // registration refused) or the keeper has no lock. Each non-null result is matched by one
  // Leave.
  SvcNode* Join();
  // The user is done with the node: its exchanges have completed or been withdrawn. The last
  // user deletes the node (which unregisters it) before Leave returns.
  void Leave();

  // How many users hold the node now (for tests).
  DWORD Users();

  SharedNode(const SharedNode&) = delete;
  SharedNode& operator=(const SharedNode&) = delete;

 private:
  enum Stage { NoNode, Making, Serving, Deleting };

  const char* name_;
  DWORD raw_;
  Mutex lock_;
  // Under lock_.
  Stage stage_;
  DWORD changingThread_;  // the thread that makes or deletes the node, in those stages
  SvcNode* node_;
  DWORD users_;
};

// One user's hold on the shared node for a scope.
class SharedNodeUse {
 public:
  explicit SharedNodeUse(SharedNode& shared) : shared_(shared), node_(shared.Join()) {}
  ~SharedNodeUse() {
    if (node_ != nullptr) shared_.Leave();
  }
  // Null when the node could not be had.
  SvcNode* Node() const { return node_; }

  SharedNodeUse(const SharedNodeUse&) = delete;
  SharedNodeUse& operator=(const SharedNodeUse&) = delete;

 private:
  SharedNode& shared_;
  SvcNode* node_;
};

#endif  // KVSERIAL_IPC_SHARED_NODE_H
