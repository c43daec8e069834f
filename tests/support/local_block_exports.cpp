/*
 * Backs the two block exports with malloc and free, and keeps a linked list of the blocks handed
 * out and not yet released. An allocation puts a record at the head; a release finds it by the
 * block's address and unlinks it. The query functions read the same list and counters, all under
 * accountLock.
 */
#include "local_block_exports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "ipc_library.h"

namespace {

// The account is a list of malloc'd records, not a standard container, so that it never goes
// through operator new: a test that makes operator new fail must not make the account fail.
struct BlockRecord {
  void* block;
  DWORD size;
  BlockRecord* next;
};

std::mutex accountLock;
BlockRecord* outstanding = nullptr;
DWORD outstandingCount = 0;
DWORD asked = 0;
DWORD failCountdown = 0;

}  // namespace

extern "C" void* IPCAPI WkvipcOrdinal5(DWORD size) {
  std::lock_guard<std::mutex> hold(accountLock);
  ++asked;
  // Set to 2, it drops to 1 on the next call and to 0 on the one after, which fails. At 0 it stays
  // put, so the failure comes once.
  if (failCountdown != 0 && --failCountdown == 0) {
    return nullptr;
  }
  BlockRecord* record = static_cast<BlockRecord*>(malloc(sizeof(BlockRecord)));
  void* block = malloc(size != 0 ? size : 1);
  // Either malloc may have failed alone; free accepts null.
  if (record == nullptr || block == nullptr) {
    free(record);
    free(block);
    return nullptr;
  }
  *record = BlockRecord{block, size, outstanding};
  outstanding = record;
  ++outstandingCount;
  return block;
}

extern "C" DWORD IPCAPI WkvipcOrdinal6(void* block) {
  BlockRecord* found = nullptr;
  {
    std::lock_guard<std::mutex> hold(accountLock);
    // `link` is the pointer that leads to the record, so unlinking the head needs no special case.
    for (BlockRecord** link = &outstanding; *link != nullptr; link = &(*link)->next) {
      if ((*link)->block == block) {
        found = *link;
        *link = found->next;
        --outstandingCount;
        break;
      }
    }
  }
  if (found == nullptr) {
    ADD_FAILURE() << "WkvipcOrdinal6 was given block " << block
                  << ", which is not outstanding (released twice, never allocated here, or null)";
    return 0;
  }
  // The record is already off the list, so this needs no lock.
  free(found->block);
  free(found);
  return 1;
}

DWORD OutstandingBlocks() {
  std::lock_guard<std::mutex> hold(accountLock);
  return outstandingCount;
}

DWORD OutstandingBlockSize(const void* block) {
  std::lock_guard<std::mutex> hold(accountLock);
  for (BlockRecord* record = outstanding; record != nullptr; record = record->next) {
    if (record->block == block) {
      return record->size;
    }
  }
  return 0;
}

DWORD BlockAllocationsAsked() {
  std::lock_guard<std::mutex> hold(accountLock);
  return asked;
}

void FailBlockAllocation(DWORD nth) {
  std::lock_guard<std::mutex> hold(accountLock);
  failCountdown = nth;
}
