// CompleteRequest: ends the exchange of a PendingRequest that its completer has taken from the
// node's PendingTable, in this order: the message's OnComplete, the waiting call's done flag, its
// event, WakeMessage to the waiting thread (always for an event wait; for a message-loop wait
// when it may be blocked in GetMessageA), and the message's deletion when the exchange owns it.
// Once the event is set the entry is marked finished. What the publication needs is read from the
// entry after OnComplete and before the done flag: from then on the completion touches neither
// the node, nor the message of a waiting call, nor its event (the post goes to a thread, the
// deletion to a message that the exchange owns), and the call may return. It runs without
// pendingLock; the completer hands its hold on the entry back afterwards, and does nothing else
// with the node.
#ifndef KVSERIAL_IPC_COMPLETE_REQUEST_H
#define KVSERIAL_IPC_COMPLETE_REQUEST_H

#include <windows.h>

#include "pending_request.h"

// Posted to a waiting thread to wake its GetMessageA when a completion happens elsewhere.
const UINT WakeMessage = 1258;

void CompleteRequest(PendingRequest* entry);

#endif  // KVSERIAL_IPC_COMPLETE_REQUEST_H
