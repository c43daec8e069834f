// SvcNode: a named endpoint on the local IPC queue.
//
// Construction binds the IPC library (first node of the process) and registers the node's name
// with Dispatch as its dispatcher; destruction unregisters it. SendRequest sends the request of a
// SvcMessage and waits until the exchange completes: by its reply or the running out of its
// time-out (both in Dispatch), or at once when it cannot be sent (ReplySendFailed). It waits on a
// given event, or in the calling thread's message loop, handing each window message to
// PumpMessage; or it does not wait at all. Every exchange completes exactly once; its outcome is
// the message's reply code, never SendRequest's result.
//
// Locks: pendingLock guards the pending list and the node timer, requestLock the handling of
// received requests and the queued list; where both are held, requestLock is taken first. Both are
// recursive. Every completion of a pending exchange runs under pendingLock, so a call whose wait
// ended early can tell, under that lock, whether its exchange is still pending.
//
// The node is registered from its constructor until its destructor, so the library may call
// Dispatch while a subclass is not yet, or no longer, complete: a subclass whose handlers use its
// own members calls Unregister first in its destructor.
#ifndef KVSERIAL_IPC_SVC_NODE_H
#define KVSERIAL_IPC_SVC_NODE_H

#include <windows.h>

#include "event.h"
#include "mutex.h"
#include "pending_request.h"
#include "queued_request.h"

class SvcMessage;

class SvcNode {
 public:
  // second and fourth are not used by the node.
  SvcNode(const char* nodeName, DWORD second, DWORD raw, DWORD fourth);
  // Unregisters the node, then frees what it still holds: its name, queued blocks and the entries
  // of requests still pending (their messages are not completed; those the exchange owns are
  // deleted).
  virtual ~SvcNode();

  // A received request, parsed. Fill its reply; returning 0 makes Dispatch post a quit message.
  virtual int OnRequest(SvcMessage* message);
  virtual void ReservedHook1();
  virtual void ReservedHook2();
  // In raw mode every block goes here, with the dispatcher's third argument; the block is yours.
  virtual void OnRawMessage(void* block, DWORD param);
  // Called by the node timer (never started in this system).
  virtual int OnTimer();
  // One window message that the waiting loop of SendRequest retrieved.
  virtual LRESULT PumpMessage(MSG* msg);

  // Send, then wait in the message loop.
  int SendRequest(SvcMessage* message);
  // 1 once the exchange has completed (and in no-wait mode once the block is enqueued); 0 in raw
  // mode and when the wait ended before the completion. A wait that a quit message ended puts the
  // quit message back for the thread's own loop; the exchange then stays pending, detached from
  // the finished call, until it completes in Dispatch or is withdrawn.
  int SendRequest(SvcMessage* message, Event* event, int noWait, int useEnqueue2,
                  int deleteWhenDone);
  // Takes the node off the queue now: once this returns, no dispatch for the node runs any more
  // and nothing more reaches it. The destructor does the same, but only after a subclass's own
  // members are gone.
  void Unregister();
  // Takes the pending exchange of a message off the list without completing it, so that nothing
  // touches the message afterwards. 1 when it was pending.
  int WithdrawRequest(SvcMessage* message);
  // The completion by failure to send: ReplySendFailed, OnComplete, and the deletion when asked.
  void FailRequest(SvcMessage* message, int deleteWhenDone);

  SvcNode(const SvcNode&) = delete;
  SvcNode& operator=(const SvcNode&) = delete;

  // The fields, in their documented order.
  char* name;
  DWORD registered;
  DWORD rawMode;
  DWORD requestsOpen;
  PendingRequest* pendingHead;
  QueuedRequest* queuedHead;
  DWORD timerPeriod;
  DWORD timerCountdown;
  Mutex pendingLock;
  Mutex requestLock;

 private:
  // Unlinks an entry from the pending list; the caller holds pendingLock. 1 when it was there.
  int UnlinkPending(PendingRequest* entry);
  int WaitInMessageLoop(DoneFlag& done);
  int DetachWaitingCall(PendingRequest* entry, DoneFlag& done);
};

#endif  // KVSERIAL_IPC_SVC_NODE_H
