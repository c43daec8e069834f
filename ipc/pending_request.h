// PendingRequest: one request that has been handed to the IPC library and not yet completed.
// SendRequest makes it and links it at the front of its node's list; whoever completes the
// exchange (a reply, a time-out, a refused enqueue) unlinks it under the node's pendingLock and
// frees it. The done flag is written by the completing thread and read by the waiting one.
#ifndef KVSERIAL_IPC_PENDING_REQUEST_H
#define KVSERIAL_IPC_PENDING_REQUEST_H

#include <windows.h>

#include <atomic>

#include "event.h"

class SvcMessage;

typedef std::atomic<WORD> DoneFlag;
static_assert(sizeof(DoneFlag) == sizeof(WORD), "the done flag is one 16-bit word");

struct PendingRequest {
  SvcMessage* message;   // not owned, but deleted at completion when deleteWhenDone is set
  PendingRequest* next;  // the next older entry, or null
  DWORD deleteWhenDone;  // delete the message when the exchange completes
  DoneFlag* doneFlag;    // the waiting call's done flag; null in no-wait mode or once detached
  DWORD waitingThread;   // gets WakeMessage at completion; 0 in no-wait mode or once detached
  Event* event;          // set at completion; null when none or once detached
};

#endif  // KVSERIAL_IPC_PENDING_REQUEST_H
