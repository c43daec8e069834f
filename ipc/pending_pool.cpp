#include "pending_pool.h"

#include <new>

namespace {

// Entries of some 50 bytes. The first block holds a handful, enough for a node that forwards one
// alert and goes; each later block holds twice as many as the one before, up to a few hundred,
// so that a node with many requests pending still walks a few large compact blocks.
const DWORD FirstBlockEntries = 4;
const DWORD LargestBlockEntries = 256;

}  // namespace

// A block's header; its entries follow it in the same allocation.
struct PendingPool::Block {
  Block* next;
  DWORD capacity;

  PendingRequest* Entry(DWORD index) { return reinterpret_cast<PendingRequest*>(this + 1) + index; }
};

PendingPool::PendingPool() : blocks_(nullptr), carved_(0), free_(nullptr), users_(1) {}

PendingPool* PendingPool::Make() { return new (std::nothrow) PendingPool; }

void PendingPool::Abandon() {
  if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

PendingPool::~PendingPool() {
  while (Block* block = blocks_) {
    blocks_ = block->next;
    ::operator delete(block);
  }
}

bool PendingPool::Grow() {
  static_assert(sizeof(Block) % alignof(PendingRequest) == 0,
                "the entries that follow a block's header are aligned");
  DWORD capacity = FirstBlockEntries;
  if (blocks_ != nullptr)
    capacity =
        blocks_->capacity < LargestBlockEntries / 2 ? blocks_->capacity * 2 : LargestBlockEntries;
  void* memory = ::operator new(sizeof(Block) + capacity * sizeof(PendingRequest), std::nothrow);
  if (memory == nullptr) return false;
  Block* block = static_cast<Block*>(memory);
  block->next = blocks_;
  block->capacity = capacity;
  blocks_ = block;
  carved_ = 0;
  return true;
}

PendingRequest* PendingPool::Take() {
  // Takes are serialised by the node's lock, so the entry at the front cannot be taken and given
  // back between the load and the exchange: a failed exchange means a Give came in between.
  PendingRequest* entry = free_.load(std::memory_order_acquire);
  while (entry != nullptr &&
         !free_.compare_exchange_weak(entry, entry->next, std::memory_order_acquire)) {
  }
  if (entry == nullptr) {
    if ((blocks_ == nullptr || carved_ == blocks_->capacity) && !Grow()) return nullptr;
    entry = new (blocks_->Entry(carved_++)) PendingRequest;
  }
  users_.fetch_add(1, std::memory_order_relaxed);
  entry->message = nullptr;
  entry->next = nullptr;
  entry->deleteWhenDone = 0;
  entry->doneFlag = nullptr;
  entry->waitingThread = 0;
  entry->event = nullptr;
  entry->done.store(0, std::memory_order_relaxed);
  entry->finished.store(0, std::memory_order_relaxed);
  entry->holders.store(0, std::memory_order_relaxed);
  entry->completer = 0;
  entry->inGetMessage = 0;
  entry->indexSlot = 0;
  entry->batchNext = nullptr;
  entry->pool = this;
  return entry;
}

void PendingPool::Give(PendingRequest* entry) {
  PendingRequest* front = free_.load(std::memory_order_relaxed);
  do {
    entry->next = front;
  } while (!free_.compare_exchange_weak(front, entry, std::memory_order_release,
                                        std::memory_order_relaxed));
  // The entry is in the free list before the count says so: a pool freed by this Give frees
  // it with its block.
  if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
