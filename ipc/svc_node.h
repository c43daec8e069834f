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
// The node's contract, whatever the library does that its interface leaves open (the thread it
// dispatches on, replies inside the enqueue, ticks during a delivery, a DeleteSvcNode that does
// not wait for running dispatches):
// - No subclass code (OnComplete, OnRequest, OnTimer, a message's destructor) runs under
//   pendingLock. The lock is held only while the pending entries change stage (pendingTable) and
//   the node timer is advanced; a tick counts down and takes off under it, and completes what ran
//   out after it, newest first. OnRequest runs under requestLock, which serialises the handling
//   of received requests and guards the queued list; where both are held, requestLock is first.
//   Both are recursive.
// - Once a waiting call can see its exchange finished, the completing thread touches nothing
//   that belongs to the node, its pool or the caller: it finishes the node's bookkeeping before
//   the message's OnComplete, publishes the completion last, and then only lets go of its own
//   hold on the entry, which outlives the node if need be. A call whose wait ended early, and a
//   withdrawal, never return while a completion still touches the message.
// - The destructor, after DeleteSvcNode, waits until no dispatch of the node runs on another
//   thread (dispatchFrames); a dispatch further up its own thread's stack (an OnComplete or
//   OnRequest that deletes its own node) is not waited for, and touches nothing of the node once
//   that subclass code has returned.
//
// A plain SvcNode is registered from its constructor until its destructor, so the library may
// call Dispatch while a subclass is not yet, or no longer, complete. A node with handlers of its
// own therefore derives from ServiceNode and is made as Served<ItsClass> (served_node.h): it is
// registered only once the whole node is built, and taken off the queue, with every dispatch on
// another thread finished, before any of its own members go.
#ifndef KVSERIAL_IPC_SVC_NODE_H
#define KVSERIAL_IPC_SVC_NODE_H

#include <windows.h>

#include "dispatch_frames.h"
#include "event.h"
#include "held_block.h"
#include "mutex.h"
#include "pending_request.h"
#include "pending_table.h"
#include "queued_request.h"

class SvcMessage;

// The constructor's arguments. The node keeps neither the second nor the fourth; the plug-in's
// node passes these two values, and so does every other node of this system.
const DWORD UnusedSecondArgument = 1;
const DWORD UnusedFourthArgument = 32768;
const DWORD DispatchMode = 0;  // rawMode 0: Dispatch handles what arrives
const DWORD RawMode = 1;       // rawMode 1: every block goes to OnRawMessage

// SendRequest's three flags.
const int WaitForCompletion = 0;  // noWait: wait on the event, or in the message loop without one
const int NoWait = 1;             // noWait: return once the block is enqueued
const int ViaEnqueue = ThroughEnqueue;    // useEnqueue2: EnqueueMessage
const int ViaEnqueue2 = ThroughEnqueue2;  // useEnqueue2: EnqueueMessage2 where the library has it
const int KeepMessage = 0;                // deleteWhenDone: the caller keeps the message
const int DeleteWhenDone = 1;             // deleteWhenDone: the completion deletes it

class SvcNode {
 public:
  // second and fourth are not used by the node.
  SvcNode(const char* nodeName, DWORD second, DWORD raw, DWORD fourth);
  // Unregisters the node, waits until no dispatch of it runs on another thread, then frees what
  // it still holds: its name, queued blocks and the entries of requests still pending (their
  // messages are not completed; those the exchange owns are deleted).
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
  // the finished call, until it completes in Dispatch or is withdrawn. A quit that comes while
  // another thread completes the exchange does not hold the thread: the loop goes on handing
  // window messages to PumpMessage until that completion is done, and returns 1. Message-loop
  // waits that nest on one thread (a SendRequest from PumpMessage, or from a message sent to a
  // window of the thread) end as one: a wait that starts while an outer one holds a quit ends at
  // once with it, the quit goes back to the thread's queue once, and a wait that ends wakes the
  // next outer one when that one needs it (loop_wait.h).
  int SendRequest(SvcMessage* message, Event* event, int noWait, int useEnqueue2,
                  int deleteWhenDone);
  // Takes the node off the queue now: once this returns, nothing more reaches the node. A
  // dispatch already running on another thread may still be finishing when the library's
  // DeleteSvcNode does not wait for it; the destructor waits for those. The destructor
  // unregisters too, but only after a subclass's own members are gone; Served does both before
  // (served_node.h).
  void Unregister();
  // Takes the pending exchange of a message off the list without completing it, so that nothing
  // touches the message afterwards. 1 when it was pending (or had run out in a tick that has not
  // completed it yet). 0 when it was not: when its completion is running on another thread,
  // WithdrawRequest returns once that completion is done with the message; a completion on the
  // calling thread itself goes on after this returns. An exchange that a SendRequest call still
  // waits for is that call's: it is withdrawn, if at all, after the call has returned.
  int WithdrawRequest(SvcMessage* message);
  // The completion by failure to send: ReplySendFailed, OnComplete, and the deletion when asked.
  void FailRequest(SvcMessage* message, int deleteWhenDone);

  SvcNode(const SvcNode&) = delete;
  SvcNode& operator=(const SvcNode&) = delete;

  // The node's published fields. Subclasses and Dispatch read them in place (name, registered,
  // rawMode, the two locks), and a subclass built against this declaration elsewhere reads them
  // at these offsets: their order and types stay, and nothing goes before or between them.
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

  // Additions behind the published fields, for this build's own use only. The stages of every
  // pending entry, under pendingLock; pendingHead is the table's pending list.
  PendingTable pendingTable;
  // The dispatches running for this node, for the destructor to wait for.
  DispatchFrames dispatchFrames;

 protected:
  // For ServiceNode: binds the library and keeps the name as the public constructor does, but
  // leaves the registration to Register, which Served calls once the whole node is built.
  enum RegistrationDeferred { RegisterLater };
  SvcNode(const char* nodeName, DWORD raw, RegistrationDeferred);
  // Registers the kept name with Dispatch as its dispatcher; nothing when binding or the name's
  // copy failed, or when the node is registered already.
  void Register();

 private:
  int Wait(PendingRequest* entry, Event* event);
  int WaitInMessageLoop(PendingRequest* entry);
  int WaitOnEvent(PendingRequest* entry, Event* event);
  int EndWait(PendingRequest* entry);
};

#endif  // KVSERIAL_IPC_SVC_NODE_H
