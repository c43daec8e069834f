// PendingRequest: one request that has been handed to the IPC library and not yet completed.
//
// SendRequest makes it from its node's pool and links it at the front of the node's list. Two
// parties hold it: the exchange, until whoever completes it (a reply, a time-out, a refused
// enqueue) or withdraws it is done with it, and the sending call, until SendRequest returns. The
// one that lets go last gives the entry back to the pool, so an entry is never reused while its
// own enqueue or wait is still running. The waiting call's done flag lives in the entry: a
// completion that comes after the call has returned writes to the entry, not to a dead stack.
// The done flag is written by the completing thread and read by the waiting one.
#ifndef KVSERIAL_IPC_PENDING_REQUEST_H
#define KVSERIAL_IPC_PENDING_REQUEST_H

#include <windows.h>

#include <atomic>

#include "event.h"

class SvcMessage;

typedef std::atomic<WORD> DoneFlag;
static_assert(sizeof(DoneFlag) == sizeof(WORD), "the done flag is one 16-bit word");

// Where an entry is in its exchange; changed under the node's pendingLock.
enum PendingStage : DWORD {
  StagePending,     // on the node's pending list
  StageRanOut,      // taken off by a time-out tick, waiting in that tick for its completion
  StageCompleting,  // being completed (by `completer`), on no list the others search
  StageWithdrawn,   // taken off without a completion
  StageDone,        // completed
};

struct PendingRequest {
  SvcMessage* message;   // not owned, but deleted at completion when deleteWhenDone is set
  PendingRequest* next;  // the next older entry, or null
  DWORD deleteWhenDone;  // delete the message when the exchange completes
  DoneFlag* doneFlag;    // the waiting call's done flag (`done` below); null in no-wait mode
  DWORD waitingThread;   // gets WakeMessage at completion; 0 in no-wait mode or once detached
  Event* event;          // set at completion; null when none or once detached

  // Additions behind the documented fields.
  DoneFlag done;                // what doneFlag points at in the waiting ways
  std::atomic<DWORD> finished;  // 1 once a completion touches neither message nor event again
  std::atomic<DWORD> holders;   // the exchange and the sending call; 0: back to the pool
  DWORD stage;                  // a PendingStage
  DWORD completer;              // the thread that completes the entry, while it does
  DWORD inGetMessage;           // the waiting call is inside GetMessageA; its own thread's only
  DWORD indexSlot;              // its slot in the node's PendingIndex while it is pending
};

#endif  // KVSERIAL_IPC_PENDING_REQUEST_H
