// Message blocks come from the IPC library and go back to it: ordinal 5 allocates, ordinal 6
// releases. Blocks from AllocateMessage and blocks that the library delivers are of the same
// kind and may be released either way.
#ifndef KVSERIAL_IPC_MESSAGE_BLOCK_H
#define KVSERIAL_IPC_MESSAGE_BLOCK_H

#include <windows.h>

// A writable block of the given size from the library's export 5, or null.
void* AllocateBlock(DWORD size);

// Gives a block back through the library's export 6. A null block is ignored.
void ReleaseBlock(void* block);

#endif  // KVSERIAL_IPC_MESSAGE_BLOCK_H
