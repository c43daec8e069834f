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
//   (any operation)   finished completion       -> StageDone, off the taken list
//   Close             whatever is left          -> StageWithdrawn, not completed
//
// A completer never comes back to the table: once its completion has finished, the next
// operation under the lock takes the entry off the taken list. So the completer touches nothing
// of the node after the subclass code of its completion has run; it only lets go of its own hold
// (HandBack), and an entry that outlives the node goes back to a pool that outlives it too.
//
// Every operation except ClaimRanOut and HandBack runs under the node's pendingLock.
#ifndef KVSERIAL_IPC_PENDING_TABLE_H
#define KVSERIAL_IPC_PENDING_TABLE_H

#include <windows.h>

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

// What a withdrawal found.
enum WithdrawOutcome {
  Withdrew,                     // pending (or run out and not yet claimed): taken off
  NotPending,                   // no exchange of the message waits for a completion
  WithdrawAwaitsTheCompletion,  // completing on another thread: wait for `completing`
};

class PendingTable {
 public:
  // `pendingHead` is the node's public list head, newest first: the table keeps it as the node's
  // class describes it, since subclasses may read it.
  explicit PendingTable(PendingRequest** pendingHead);
  // What is still pending or not yet claimed is dropped without a completion (messages that the
  // exchange owns are deleted); the pool goes with its last entry.
  ~PendingTable();

  // A new entry at the front of the pending list, held by the table and by the sending call; the
  // event, if any, is reset. Null when no memory could be had.
  PendingRequest* Link(SvcMessage* message, Event* event, int noWait, int deleteWhenDone);
  // The newest pending entry whose message has `sequence`, taken for completion by the calling
  // thread, with a hold of its own for the completer. Null when there is none.
  PendingRequest* TakeByReply(DWORD sequence);
  // Counts every pending entry down once by `elapsed` and takes those that ran out, each with a
  // hold for the tick. Returns them as a batch linked through batchNext, newest first; each
  // still has to be claimed (ClaimRanOut) before it is completed.
  PendingRequest* TakeRanOut(DWORD elapsed);
  // The tick's claim of an entry of its batch: true when nobody withdrew it meanwhile. Needs no
  // lock and touches nothing but the entry.
  static bool ClaimRanOut(PendingRequest* entry);
  // Takes the exchange of `message` off without completing it. When its completion runs on
  // another thread, `*completing` is that entry, held for the caller, who waits for it to finish
  // and hands it back.
  WithdrawOutcome Withdraw(SvcMessage* message, PendingRequest** completing);
  // The sending call's own entry after the library refused its block.
  RefusalOutcome TakeAfterRefusal(PendingRequest* entry);
  // The waiting call's own entry, after its wait ended before it saw the exchange finished.
  WaitEnd EndWait(PendingRequest* entry);
  // Lets go of one hold; the last one gives the entry back to its pool. Needs no lock.
  static void HandBack(PendingRequest* entry);

  PendingTable(const PendingTable&) = delete;
  PendingTable& operator=(const PendingTable&) = delete;

 private:
  // Takes the entry at `*link` off the list that `link` belongs to (and a pending one out of the
  // index).
  PendingRequest* Unlink(PendingRequest** link);
  // Finished completions leave the taken list and drop the table's hold.
  void SweepFinished();
  // The entry joins the taken list, held by the calling thread as its completer.
  void Take(PendingRequest* entry, DWORD stage);

  PendingRequest** pendingHead_;
  PendingRequest* takenHead_;
  PendingIndex index_;
  PendingPool* pool_;  // null when no memory: every Link fails
};

#endif  // KVSERIAL_IPC_PENDING_TABLE_H
