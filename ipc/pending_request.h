// PendingRequest: one request that has been handed to the IPC library and not yet completed.
//
// SendRequest makes it through its node's PendingTable, which links it at the front of the
// node's list and is the only one that moves it from stage to stage. Holds keep it alive: the
// table's while it is on one of the table's lists, the sending call's until SendRequest returns,
// and a completer's while it completes, each an EntryHold (entry_hold.h). The last one to let go
// gives the entry back to its pool, so an entry is never reused while its own enqueue, wait or
// completion still runs; the pool outlives the node for as long as one of its entries is held. The
// waiting call's done flag lives in the entry: a completion that comes after the call has returned
// writes to the entry, not to a dead stack. The done flag is written by the completing thread and
// read by the waiting one.
#ifndef KVSERIAL_IPC_PENDING_REQUEST_H
#define KVSERIAL_IPC_PENDING_REQUEST_H

#include <windows.h>

#include <atomic>

#include "event.h"

class PendingPool;
class SvcMessage;

typedef std::atomic<WORD> DoneFlag;
static_assert(sizeof(DoneFlag) == sizeof(WORD), "the done flag is one 16-bit word");

// Where an entry is in its exchange. Only PendingTable changes it; the claim of a run-out entry
// is the one change made without the node's pendingLock, so the stage is atomic.
enum PendingStage : DWORD {
  StagePending,     // on the node's pending list
  StageRanOut,      // taken off by a time-out tick, waiting in that tick's batch for its claim
  StageCompleting,  // claimed for completion by `completer`; `finished` tells when it is over
  StageWithdrawn,   // taken off without a completion: withdrawn, or dropped with its node
  StageDone,        // completed and off every list
};

// The node's pendingHead is a published field: code outside the node (a subclass; the node tests
// do) walks the pending list from it and reads these first six fields in place, so they keep
// their order and types, and nothing goes before or between them.
struct PendingRequest {
  SvcMessage* message;   // not owned, but deleted at completion when deleteWhenDone is set
  PendingRequest* next;  // the next older entry on the table's list, or null
  DWORD deleteWhenDone;  // delete the message when the exchange completes
  DoneFlag* doneFlag;    // the waiting call's done flag (`done` below); null in no-wait mode
  DWORD waitingThread;   // gets WakeMessage at completion; 0 in no-wait mode or once detached
  Event* event;          // set at completion; null when none or once detached

  // Additions behind the published fields, for this build's own use only.
  DoneFlag done;                // what doneFlag points at in the waiting ways
  std::atomic<DWORD> finished;  // 1 once a completion touches neither message nor event again
  std::atomic<DWORD> holders;   // table, sending call, completer; 0: back to the pool
  std::atomic<DWORD> stage;     // a PendingStage
  DWORD completer;              // the thread that completes the entry, once it is taken
  DWORD inGetMessage;           // the waiting call is inside GetMessageA; its own thread's only
  DWORD indexSlot;              // its slot in the node's PendingIndex while it is in it
  PendingRequest* batchNext;    // the next entry of the same tick's run-out batch
  PendingPool* pool;            // where the entry goes back
};

#endif  // KVSERIAL_IPC_PENDING_REQUEST_H
