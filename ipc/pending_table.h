// PendingTable: the one owner of a node's pending entries and of every stage they pass through.
//
// It keeps the node's pending list (newest first, through the node's own pendingHead), the index
// that the time-out tick counts down, the pool that the entries come from, and the taken list:
// the entries off the pending list whose completion has not finished yet (a tick's run-out batch
// and replies being completed). A withdrawal, a refused enqueue and a waiting call that gives up
// find a taken entry there. Its operations are the only way an entry changes stage:
//
//   Link              new entry                 -> StagePending
//   TakeByReply       StagePending              -> StageCompleting
//   TakeRanOut        StagePending              -> StageRanOut (the tick's batch)
//   ClaimRanOut       StageRanOut               -> StageCompleting (the tick, without the lock)
//   Withdraw          StagePending, StageRanOut -> StageWithdrawn
//   TakeAfterRefusal  StagePending              -> StageDone (completed by the refusal)
//   DropAll           StagePending, StageRanOut -> StageWithdrawn, not completed (the node goes)
//   (any operation)   finished completion       -> StageDone, off the taken list
//
// A completer never comes back to the table: the table takes a finished entry off the taken list
// later, under the lock, in a sweep that runs once the taken list has grown to twice what the
// last sweep left, so that a tick whose completions send again costs each send a constant share.
// The completer touches nothing of the node after the subclass code of its completion has run; it
// only lets go of its own hold (EntryHold), and an entry that outlives the node goes back to a
// pool that outlives it too.
//
// Every operation except ClaimRanOut runs under the node's pendingLock, and none of them calls
// subclass code: messages that DropAll takes from the node are deleted by its caller, after the
// lock.
#ifndef KVSERIAL_IPC_PENDING_TABLE_H
#define KVSERIAL_IPC_PENDING_TABLE_H

#include <windows.h>

#include "entry_hold.h"
#include "event.h"
#include "pending_index.h"
#include "pending_pool.h"
#include "pending_request.h"

class SvcMessage;

// What a refused enqueue finds of its own exchange.
enum RefusalOutcome {
  RefusalCompletes,     // still pending: taken off, the sending call completes it with a failure
  AlreadyCompleted,     // completed, withdrawn, or completing further up this thread's own stack
  CompletingElsewhere,  // a reply or tick on another thread is completing it
};

// What a waiting call finds of its exchange when its wait ended early.
enum WaitEnd {
  WaitCompleted,         // the completion is done with the message and the event
  WaitDetached,          // not completed: the entry no longer points at the call
  WaitForTheCompletion,  // being completed on another thread: wait until it is done
};

class PendingTable {
 public:
  // `pendingHead` is the node's public list head, newest first: the table keeps it as the node's
  // class describes it, since subclasses may read it.
  explicit PendingTable(PendingRequest** pendingHead);
  // The pool goes with its last entry. DropAll must have run.
  ~PendingTable();

  // A new entry at the front of the pending list, held by the table and by the sending call,
  // whose hold this is; the event, if any, is reset. Empty when no memory could be had.
  // Needs pendingLock.
  EntryHold Link(SvcMessage* message, Event* event, int noWait, int deleteWhenDone);
  // The newest pending entry whose message has `sequence`, taken for completion by the calling
  // thread, with the completer's hold. Empty when there is none. Needs pendingLock.
  EntryHold TakeByReply(DWORD sequence);
  // Counts every pending entry down once by `elapsed` and takes those that ran out, each with a
  // hold for the tick, newest first; each still has to be claimed (ClaimRanOut) before it is
  // completed. Needs pendingLock.
  EntryBatch TakeRanOut(DWORD elapsed);
  // The tick's claim of an entry of its batch: true when nobody withdrew it meanwhile. Needs no
  // lock and touches nothing but the entry.
  static bool ClaimRanOut(PendingRequest* entry);
  // Takes the pending exchange of `message` off without completing it; true when there was one.
  // An earlier exchange of the same message whose completion still runs on another thread is
  // `*completing`, held for the caller, who waits for it to finish before the message is free.
  // Needs pendingLock.
  bool Withdraw(SvcMessage* message, EntryHold* completing);
  // The sending call's own entry after the library refused its block. Needs pendingLock.
  RefusalOutcome TakeAfterRefusal(PendingRequest* entry);
  // The waiting call's own entry, after its wait ended before it saw the exchange finished.
  // Needs pendingLock.
  WaitEnd EndWait(PendingRequest* entry);
  // Everything still pending or not yet claimed leaves the table without a completion, for the
  // node's destructor; the entries whose messages the exchange owns come back as a batch, for
  // the caller to delete those messages once the lock is let go. Needs pendingLock.
  EntryBatch DropAll();

  PendingTable(const PendingTable&) = delete;
  PendingTable& operator=(const PendingTable&) = delete;

 private:
  // Takes the entry at `*link` off the list that `link` belongs to (and out of the index).
  PendingRequest* Unlink(PendingRequest** link);
  // The table lets go of an entry that left its lists.
  void Leave(PendingRequest* entry, DWORD stage);
  // Finished completions leave the taken list, once it has grown enough since the last sweep.
  void SweepFinished();
  // The entry joins the taken list, held by the calling thread as its completer.
  EntryHold Take(PendingRequest* entry, DWORD stage);
  // Withdraws the entry at `*link`, pending or run out and unclaimed.
  void Withdrawn(PendingRequest** link);

  PendingRequest** pendingHead_;
  PendingRequest* takenHead_;
  DWORD taken_;    // entries on the taken list
  DWORD sweepAt_;  // the length of the taken list at which the next sweep runs
  PendingIndex index_;
  PendingPool* pool_;  // null when no memory: every Link fails
};

#endif  // KVSERIAL_IPC_PENDING_TABLE_H
