// The two block exports of WKVIPC32.DLL (WkvipcOrdinal5 allocates, WkvipcOrdinal6 releases),
// defined inside a test executable, so that a test of the IPC client runs with no IPC library
// present. Blocks come from malloc at exactly the size asked for, so the sanitizers see any
// access past a block's end. The stand-in keeps an account of outstanding blocks: releasing a
// block that is not outstanding (a second release, or a block that never came from here) or a
// null block fails the running test and leaves the account as it was.
//
// Link this library after ipc_client. The account is guarded, so blocks may be allocated and
// released on any thread.
#ifndef KVSERIAL_TESTS_SUPPORT_LOCAL_BLOCK_EXPORTS_H
#define KVSERIAL_TESTS_SUPPORT_LOCAL_BLOCK_EXPORTS_H

#include <windows.h>

// Blocks allocated and not yet released.
DWORD OutstandingBlocks();

// The size an outstanding block was allocated with; 0 for a block that is not outstanding.
DWORD OutstandingBlockSize(const void* block);

// Allocations asked for so far, failed ones included.
DWORD BlockAllocationsAsked();

// Makes the nth allocation from now fail (1: the next one), once; 0 cancels.
void FailBlockAllocation(DWORD nth);

#endif  // KVSERIAL_TESTS_SUPPORT_LOCAL_BLOCK_EXPORTS_H
