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
//   Both are recursive. The annotations below state these rules where the compiler checks them
//   (lock_annotations.h): what each lock guards, which calls need a lock and which must not be
//   made under one.
// - Once a waiting call can see its exchange finished, the completing thread touches nothing
//   that belongs to the node, its pool or the caller: it finishes the node's bookkeeping before
//   the message's OnComplete, publishes the completion last, and then only lets go of its own
//   hold on the entry, which outlives the node if need be. A call whose wait ended early, and a
//   withdrawal, never return while a completion still touches the message.
// - No deletion, wait or withdrawal waits for subclass code that runs on another thread for a
//   message: a dispatch counts as inside the node (dispatchFrames) only while it touches the node
//   or runs the node's own handlers (OnRequest, OnTimer, OnRawMessage), and steps out before a
//   message's OnComplete or destructor. The destructor, after DeleteSvcNode, waits only for the
//   dispatches inside the node on other threads; a dispatch further up its own thread's stack (a
//   completion or handler that deletes its own node) is not waited for, and touches nothing of
//   the node once that subclass code has returned. A request still waiting for requestLock when
//   the node goes gives up, unanswered. A waiting call and a withdrawal wait only for a
//   completion of their own message.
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
#include "lock_annotations.h"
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

// SendRequest's three choices, each a type of its own, so that the typed SendRequest takes them
// only in their places. Their values are the documented signature's flags.
enum class RequestWait : int {  // noWait
  ForCompletion = 0,            // wait on the event, or in the message loop without one
  None = 1,                     // return once the block is enqueued
};
enum class RequestEnqueue : int {  // useEnqueue2
  First = ThroughEnqueue,          // EnqueueMessage
  Second = ThroughEnqueue2,        // EnqueueMessage2 where the library has it
};
enum class MessageDeletion : int {  // deleteWhenDone
  CallerKeeps = 0,                  // the caller keeps the message
  ByCompletion = 1,                 // the completion deletes it
};
// The names that call sites use: SendRequest(&message, nullptr, NoWait, ViaEnqueue, KeepMessage).
const RequestWait WaitForCompletion = RequestWait::ForCompletion;
const RequestWait NoWait = RequestWait::None;
const RequestEnqueue ViaEnqueue = RequestEnqueue::First;
const RequestEnqueue ViaEnqueue2 = RequestEnqueue::Second;
const MessageDeletion KeepMessage = MessageDeletion::CallerKeeps;
const MessageDeletion DeleteWhenDone = MessageDeletion::ByCompletion;

class SvcNode {
 public:
  // second and fourth are not used by the node.
  SvcNode(const char* nodeName, DWORD second, DWORD raw, DWORD fourth);
  // Unregisters the node, waits until no dispatch of it is inside it on another thread, then frees
  // what it still holds: its name, queued blocks and the entries of requests still pending (their
  // messages are not completed; those the exchange owns are deleted).
  virtual ~SvcNode();

  // A received request, parsed. Fill its reply; returning 0 makes Dispatch post a quit message.
  // Dispatch calls it under requestLock, never under pendingLock.
  virtual int OnRequest(SvcMessage* message) REQUIRES(requestLock) EXCLUDES(pendingLock);
  virtual void ReservedHook1();
  virtual void ReservedHook2();
  // In raw mode every block goes here, with the dispatcher's third argument; the block is yours.
  virtual void OnRawMessage(void* block, DWORD param) EXCLUDES(pendingLock);
  // Called by the node timer (never started in this system), after the tick, without pendingLock.
  virtual int OnTimer() EXCLUDES(pendingLock);
  // One window message that the waiting loop of SendRequest retrieved.
  virtual LRESULT PumpMessage(MSG* msg) EXCLUDES(pendingLock);

  // Send, then wait in the message loop.
  int SendRequest(SvcMessage* message) EXCLUDES(pendingLock);
  // The same with each choice named by its type, so that arguments given in the wrong order do
  // not compile: whether the call waits, which enqueue takes the block, and whether the
  // completion deletes the message.
  int SendRequest(SvcMessage* message, Event* event, RequestWait wait, RequestEnqueue enqueue,
                  MessageDeletion deletion) EXCLUDES(pendingLock) {
    return SendRequest(message, event, static_cast<int>(wait), static_cast<int>(enqueue),
                       static_cast<int>(deletion));
  }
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
                  int deleteWhenDone) EXCLUDES(pendingLock);
  // Takes the node off the queue now: once this returns, nothing more reaches the node, and a
  // request still waiting for requestLock gives up unanswered. A dispatch already running on
  // another thread may still be finishing when the library's DeleteSvcNode does not wait for it;
  // the destructor waits for those that are inside the node. The destructor
  // unregisters too, but only after a subclass's own members are gone; Served does both before
  // (served_node.h).
  void Unregister() EXCLUDES(pendingLock);
  // Takes the pending exchanges of a message off the list without completing them, so that
  // nothing touches the message afterwards. 1 when one was pending (or had run out in a tick that
  // has not completed it yet), 0 when none was. An earlier exchange of the message whose
  // completion runs on another thread (its OnComplete sent the message again) is waited for:
  // WithdrawRequest returns once that completion is done with the message, and touches nothing
  // of the node afterwards, since that completion may delete it. A completion on the calling
  // thread itself goes on after this returns. An exchange that a SendRequest call still waits for
  // is that call's: it is withdrawn, if at all, after the call has returned. Needs neither lock.
  int WithdrawRequest(SvcMessage* message) EXCLUDES(pendingLock);
  // The completion by failure to send: ReplySendFailed, OnComplete, and the deletion when asked.
  void FailRequest(SvcMessage* message, int deleteWhenDone) EXCLUDES(pendingLock);

  SvcNode(const SvcNode&) = delete;
  SvcNode& operator=(const SvcNode&) = delete;

  // The node's published fields. Subclasses and Dispatch read them in place (name, registered,
  // rawMode, the two locks), and a subclass built against this declaration elsewhere reads them
  // at these offsets: their order and types stay, and nothing goes before or between them.
  // The annotations change neither.
  char* name;
  DWORD registered;
  DWORD rawMode;
  DWORD requestsOpen;
  PendingRequest* pendingHead GUARDED_BY(pendingLock);
  QueuedRequest* queuedHead GUARDED_BY(requestLock);
  DWORD timerPeriod GUARDED_BY(pendingLock);
  DWORD timerCountdown GUARDED_BY(pendingLock);
  Mutex pendingLock ACQUIRED_AFTER(requestLock);
  Mutex requestLock;

  // Additions behind the published fields, for this build's own use only. The stages of every
  // pending entry, under pendingLock; pendingHead is the table's pending list. Every operation of
  // the table but its two static ones therefore needs pendingLock.
  PendingTable pendingTable GUARDED_BY(pendingLock);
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
  int Wait(PendingRequest* entry, Event* event) EXCLUDES(pendingLock);
  int WaitInMessageLoop(PendingRequest* entry) EXCLUDES(pendingLock);
  int WaitOnEvent(PendingRequest* entry, Event* event) EXCLUDES(pendingLock);
  int EndWait(PendingRequest* entry) EXCLUDES(pendingLock);
};

#endif  // KVSERIAL_IPC_SVC_NODE_H
