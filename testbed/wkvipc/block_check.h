// What the queue checks before it routes a block: only what it reads itself. The header must lie
// within the allocation, totalLength between the header's size and the allocation's, and the
// receiver name within totalLength with its NUL. Everything else in the block is the
// receiver's to judge.
#ifndef KVSERIAL_TESTBED_WKVIPC_BLOCK_CHECK_H
#define KVSERIAL_TESTBED_WKVIPC_BLOCK_CHECK_H

#include <windows.h>

#include "message_header.h"

namespace wkvipc {

// The header of a block at least sizeof(MessageHeader) bytes long, copied out (the block need
// not be aligned).
MessageHeader ReadHeader(const void* block);

// The receiver name of `block`, allocated with `size` bytes, or null when the block fails the
// checks above.
const char* RoutableReceiver(const void* block, DWORD size);

// The sender name of `block`, checked as the receiver name is; null when it fails.
const char* SenderWithin(const void* block, DWORD size);

// True when a reader that trusts the block's totalLength stays within its `size` bytes.
bool TotalLengthFits(const void* block, DWORD size);

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_BLOCK_CHECK_H
