// PendingPool: the PendingRequest entries of one node, carved from blocks that the node keeps
// until it is destroyed: a first block of a handful of entries, then blocks that double in size
// up to a few hundred entries. Entries given back are reused first, so a node's pending list
// stays within a few compact blocks however often it sends, and sending costs no allocation once
// the pool has room. Take runs under the node's pendingLock; Give may run on any thread without
// it, so that the last holder of an entry lets go without taking the lock.
//
// The pool may outlive its owner: a node that goes while a completer (on its own thread, further
// up the stack) still holds an entry abandons the pool, and whoever gives back the last entry
// taken frees it. Taken entries point at their pool.
#ifndef KVSERIAL_IPC_PENDING_POOL_H
#define KVSERIAL_IPC_PENDING_POOL_H

#include <windows.h>

#include <atomic>

#include "pending_request.h"

class PendingPool {
 public:
  PendingPool();
  // Releases every block, and with them every entry, given back or not.
  ~PendingPool();

  // A pool of its own for a node, or null when no memory; the owner ends it with Abandon.
  static PendingPool* Make();
  // The owner lets go: the pool is freed now when every entry has been given back, otherwise
  // by the Give of the last one. A pool made with Make only.
  void Abandon();

  // A cleared entry, or null when no memory for another block could be had.
  PendingRequest* Take();
  // The entry is free for a later Take; an abandoned pool goes with its last entry.
  void Give(PendingRequest* entry);

  PendingPool(const PendingPool&) = delete;
  PendingPool& operator=(const PendingPool&) = delete;

 private:
  struct Block;
  // Adds a block, larger than the last up to the largest size; false when no memory.
  bool Grow();

  Block* blocks_;                      // newest first
  DWORD carved_;                       // entries of the newest block handed out so far
  std::atomic<PendingRequest*> free_;  // given back, linked through `next`
  std::atomic<DWORD> users_;           // the owner (until it abandons) and every taken entry
};

#endif  // KVSERIAL_IPC_PENDING_POOL_H
