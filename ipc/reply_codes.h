// Reply codes that a node sets itself when an exchange ends without a reply. Any other non-zero
// code comes from the addressee; 0 is success.
#ifndef KVSERIAL_IPC_REPLY_CODES_H
#define KVSERIAL_IPC_REPLY_CODES_H

#include <windows.h>

// The request was not built, the library refused it, or the node is not registered.
const DWORD ReplySendFailed = 0xFFFF0000u;
// No reply came before the request's time-out ran out.
const DWORD ReplyTimedOut = 0xFFFF0002u;

#endif  // KVSERIAL_IPC_REPLY_CODES_H
