// CompleteRequest: ends the exchange of a PendingRequest that has been taken off its node's list,
// in this order: the message's OnComplete, the waiting call's done flag, its event, WakeMessage
// to the waiting thread when it may be blocked in GetMessageA, and the message's deletion when
// the exchange owns it. Once the event is
// set the entry is marked finished: from then on the completion touches neither the message of
// a waiting call nor its event (the post goes to a thread, the deletion to a message that the
// exchange owns), and the call may return. A time-out tick completes
// under the node's pendingLock, a reply without it; the caller retires the entry afterwards.
#ifndef KVSERIAL_IPC_COMPLETE_REQUEST_H
#define KVSERIAL_IPC_COMPLETE_REQUEST_H

#include <windows.h>

#include "pending_request.h"

// Posted to a waiting thread to wake its GetMessageA when a completion happens elsewhere.
const UINT WakeMessage = 1258;

void CompleteRequest(PendingRequest* entry);

#endif  // KVSERIAL_IPC_COMPLETE_REQUEST_H
