// LoopWait: one message-loop wait of SendRequest, kept on the record of the message-loop waits
// that run on its thread.
//
// A window message that a wait hands to PumpMessage, or one sent to a window of the thread while
// the wait is blocked in GetMessageA (it runs inside GetMessageA), may run host code that sends
// and waits again on the same thread. The waits then nest, and only the innermost one takes the
// thread's messages. The record lets each of them act for the ones around it:
// - A quit ends every wait on the thread. A wait that took the quit while its exchange was being
//   completed on another thread goes on serving the thread's messages until that completion is
//   done; it holds the quit meanwhile, and a wait that starts inside it ends at once with that
//   quit. The quit goes back to the thread's queue once, with its exit code: a wait that ends
//   holding a quit hands it to the nearest outer wait that holds one, and posts it again only
//   when none does.
// - A wait that ends leaves the next outer wait able to see its own exchange done. When that wait
//   is blocked in GetMessageA and its exchange is done, its WakeMessage may have been taken by the
//   wait that ends, or by one nested in it; unless a WakeMessage is still waiting in the thread's
//   queue, the wait that ends posts one. So a nested wait adds a WakeMessage only where none is
//   waiting, and never more than one.
//
// The record is the process's list of running message-loop waits, linked through the waits
// themselves on their threads' stacks, under a small lock of its own that is held only while the
// list is read or changed; a thread reads and writes only its own waits in it.
#ifndef KVSERIAL_IPC_LOOP_WAIT_H
#define KVSERIAL_IPC_LOOP_WAIT_H

#include <windows.h>

#include "pending_request.h"

class LoopWait {
 public:
  // Joins the record as the calling thread's innermost wait, for the exchange of `entry`, which
  // stays held by its sending call until the wait has left. When an outer wait on the thread
  // holds a quit, this one holds it from the start.
  explicit LoopWait(PendingRequest* entry);

  // The wait holds a quit: it ends as soon as its exchange lets it.
  bool HoldsQuit() const { return quitHeld_; }
  // The wait took the thread's quit message, with `exitCode`.
  void HoldQuit(int exitCode);
  // Leaves the record, once, as the wait's last act: the quit it holds goes to an outer holder or
  // back to the thread's queue, and a WakeMessage to the thread when the next outer wait needs one.
  void Leave();

  LoopWait(const LoopWait&) = delete;
  LoopWait& operator=(const LoopWait&) = delete;

 private:
  // The newest wait of the calling thread on the record that holds a quit, or null. Under the
  // record's lock.
  static LoopWait* NearestHolder(DWORD thread);
  // The newest wait of the calling thread on the record, or null. Under the record's lock.
  static LoopWait* Nearest(DWORD thread);

  PendingRequest* const entry_;
  const DWORD thread_;
  LoopWait* older_;  // the next older wait of the process on the record
  bool quitHeld_;
  int exitCode_;
};

#endif  // KVSERIAL_IPC_LOOP_WAIT_H
