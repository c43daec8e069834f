#include "pending_pool.h"

#include <new>

namespace {

// 256 entries of some 50 bytes: one block holds the pending requests of any ordinary node.
const DWORD EntriesPerBlock = 256;

}  // namespace

struct PendingPool::Block {
  Block* next;
  PendingRequest entries[EntriesPerBlock];
};

PendingPool::PendingPool() : blocks_(nullptr), carved_(EntriesPerBlock), free_(nullptr) {}

PendingPool::~PendingPool() {
  while (Block* block = blocks_) {
    blocks_ = block->next;
    delete block;
  }
}

PendingRequest* PendingPool::Take() {
  // Takes are serialised by the node's lock, so the entry at the front cannot be taken and given
  // back between the load and the exchange: a failed exchange means a Give came in between.
  PendingRequest* entry = free_.load(std::memory_order_acquire);
  while (entry != nullptr &&
         !free_.compare_exchange_weak(entry, entry->next, std::memory_order_acquire)) {
  }
  if (entry == nullptr) {
    if (carved_ == EntriesPerBlock) {
      Block* block = new (std::nothrow) Block;
      if (block == nullptr) return nullptr;
      block->next = blocks_;
      blocks_ = block;
      carved_ = 0;
    }
    entry = &blocks_->entries[carved_++];
  }
  entry->message = nullptr;
  entry->next = nullptr;
  entry->deleteWhenDone = 0;
  entry->doneFlag = nullptr;
  entry->waitingThread = 0;
  entry->event = nullptr;
  entry->done.store(0, std::memory_order_relaxed);
  entry->finished.store(0, std::memory_order_relaxed);
  entry->holders.store(0, std::memory_order_relaxed);
  entry->stage = StagePending;
  entry->completer = 0;
  entry->remaining = 0;
  return entry;
}

void PendingPool::Give(PendingRequest* entry) {
  PendingRequest* front = free_.load(std::memory_order_relaxed);
  do {
    entry->next = front;
  } while (!free_.compare_exchange_weak(front, entry, std::memory_order_release,
                                        std::memory_order_relaxed));
}
