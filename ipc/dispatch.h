// Dispatch: the function through which the IPC library hands a registered SvcNode everything
// that concerns it. A null block is the periodic tick, which counts the time-outs of the pending
// requests down and completes those that have run out with ReplyTimedOut. A request is parsed
// into a new SvcMessage for the node's OnRequest and answered; a reply or ping reply completes
// the pending request with the same sequence number (the newest first); a ping is answered with a
// ping reply. Every block is checked before it is read; a block that fails the check, like one of
// an unknown kind, is released and has no other effect. Dispatch releases every block it is given
// before it returns, except in raw mode and while the node takes no requests.
#ifndef KVSERIAL_IPC_DISPATCH_H
#define KVSERIAL_IPC_DISPATCH_H

#include "ipc_library.h"

// node: the SvcNode that registered; block: a message block or null for a tick; param: on a tick
// the milliseconds since the previous one, otherwise passed along. Always returns 0.
DWORD IPCAPI Dispatch(void* node, void* block, DWORD param);

#endif  // KVSERIAL_IPC_DISPATCH_H
