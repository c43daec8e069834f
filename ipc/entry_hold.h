// EntryHold: one hold on a PendingRequest, for as long as the hold lives. PendingTable's
// operations make them (the sending call's hold from Link, a completer's from a take, a
// withdrawal's while it waits for a completion on another thread); letting go is the holder's
// destructor, so no path can forget it or let go twice. The last hold to go gives the entry back
// to its pool, which may outlive the entry's node; it needs no lock and touches nothing else.
//
// EntryBatch: the holds of a chain of entries linked through batchNext (a tick's run-out entries,
// the entries a node drops when it goes), handed out one by one, newest first; those not handed
// out go with the batch.
#ifndef KVSERIAL_IPC_ENTRY_HOLD_H
#define KVSERIAL_IPC_ENTRY_HOLD_H

#include "pending_pool.h"
#include "pending_request.h"

class EntryHold {
 public:
  EntryHold() : entry_(nullptr) {}
  ~EntryHold() { Release(); }
  EntryHold(EntryHold&& other) : entry_(other.entry_) { other.entry_ = nullptr; }
  EntryHold& operator=(EntryHold&& other) {
    if (this != &other) {
      Release();
      entry_ = other.entry_;
      other.entry_ = nullptr;
    }
    return *this;
  }

  explicit operator bool() const { return entry_ != nullptr; }
  PendingRequest* Get() const { return entry_; }
  PendingRequest* operator->() const { return entry_; }
  // Lets go now; afterwards the hold holds nothing.
  void Release() {
    if (entry_ != nullptr) LetGo(entry_);
    entry_ = nullptr;
  }

  EntryHold(const EntryHold&) = delete;
  EntryHold& operator=(const EntryHold&) = delete;

 private:
  friend class PendingTable;
  friend class EntryBatch;
  // Takes over one hold that is already counted in the entry's holders.
  explicit EntryHold(PendingRequest* entry) : entry_(entry) {}
  // Lets go without letting go of the count: a batch takes the hold over.
  PendingRequest* Pass() {
    PendingRequest* entry = entry_;
    entry_ = nullptr;
    return entry;
  }
  static void LetGo(PendingRequest* entry) {
    if (entry->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) entry->pool->Give(entry);
  }

  PendingRequest* entry_;
};

class EntryBatch {
 public:
  EntryBatch() : head_(nullptr) {}
  ~EntryBatch() {
    while (Next()) {
    }
  }
  EntryBatch(EntryBatch&& other) : head_(other.head_) { other.head_ = nullptr; }
  EntryBatch& operator=(EntryBatch&& other) {
    if (this != &other) {
      while (Next()) {
      }
      head_ = other.head_;
      other.head_ = nullptr;
    }
    return *this;
  }

  // The next entry's hold; an empty hold once the batch is through.
  EntryHold Next() {
    PendingRequest* entry = head_;
    if (entry != nullptr) head_ = entry->batchNext;
    return EntryHold(entry);
  }

  EntryBatch(const EntryBatch&) = delete;
  EntryBatch& operator=(const EntryBatch&) = delete;

 private:
  friend class PendingTable;
  // Takes over the chain from `head`, each entry with one hold already counted.
  explicit EntryBatch(PendingRequest* head) : head_(head) {}

  PendingRequest* head_;
};

#endif  // KVSERIAL_IPC_ENTRY_HOLD_H
