#include "pending_table.h"

#include "svc_message.h"

namespace {

bool Finished(const PendingRequest* entry) {
  return entry->finished.load(std::memory_order_acquire) != 0;
}

// Taken by a reply or a tick and not finished yet.
bool BeingCompleted(const PendingRequest* entry) {
  const DWORD stage = entry->stage.load(std::memory_order_acquire);
  return (stage == StageRanOut || stage == StageCompleting) && !Finished(entry);
}

// An entry that leaves the table without a completion: the message goes with it when the
// exchange owns it.
void Drop(PendingRequest* entry) {
  entry->stage.store(StageWithdrawn, std::memory_order_relaxed);
  if (entry->deleteWhenDone) delete entry->message;
  PendingTable::HandBack(entry);  // the table's hold
}

}  // namespace

PendingTable::PendingTable(PendingRequest** pendingHead)
    : pendingHead_(pendingHead), takenHead_(nullptr), pool_(PendingPool::Make()) {}

PendingTable::~PendingTable() {
  while (*pendingHead_ != nullptr) Drop(Unlink(pendingHead_));
  while (takenHead_ != nullptr) {
    PendingRequest* entry = Unlink(&takenHead_);
    DWORD ranOut = StageRanOut;
    if (entry->stage.compare_exchange_strong(ranOut, StageWithdrawn, std::memory_order_acq_rel)) {
      Drop(entry);  // a tick further up this thread's stack will not complete it now
    } else {
      HandBack(entry);  // its completer, if still running, completes it and lets go last
    }
  }
  if (pool_ != nullptr) pool_->Abandon();
}

PendingRequest* PendingTable::Unlink(PendingRequest** link) {
  PendingRequest* entry = *link;
  if (entry->stage.load(std::memory_order_relaxed) == StagePending) index_.Remove(entry);
  *link = entry->next;
  entry->next = nullptr;
  return entry;
}

void PendingTable::SweepFinished() {
  for (PendingRequest** link = &takenHead_; *link != nullptr;) {
    PendingRequest* entry = *link;
    if (!Finished(entry)) {
      link = &entry->next;
      continue;
    }
    Unlink(link);
    entry->stage.store(StageDone, std::memory_order_relaxed);
    HandBack(entry);  // the table's hold
  }
}

void PendingTable::Take(PendingRequest* entry, DWORD stage) {
  entry->stage.store(stage, std::memory_order_release);
  entry->completer = GetCurrentThreadId();
  entry->holders.fetch_add(1, std::memory_order_relaxed);  // the completer's
  entry->next = takenHead_;
  takenHead_ = entry;
}

PendingRequest* PendingTable::Link(SvcMessage* message, Event* event, int noWait,
                                   int deleteWhenDone) {
  SweepFinished();
  if (pool_ == nullptr) return nullptr;
  PendingRequest* entry = pool_->Take();
  if (entry == nullptr) return nullptr;
  entry->message = message;
  if (!index_.Add(entry)) {
    pool_->Give(entry);
    return nullptr;
  }
  entry->deleteWhenDone = deleteWhenDone ? 1 : 0;
  entry->doneFlag = noWait ? nullptr : &entry->done;
  entry->waitingThread = noWait ? 0 : GetCurrentThreadId();
  entry->event = event;
  entry->holders.store(2, std::memory_order_relaxed);  // the table and the sending call
  if (event != nullptr) event->Reset();
  entry->next = *pendingHead_;
  *pendingHead_ = entry;
  return entry;
}

PendingRequest* PendingTable::TakeByReply(DWORD sequence) {
  for (PendingRequest** link = pendingHead_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->message->Sequence() != sequence) continue;
    PendingRequest* entry = Unlink(link);
    Take(entry, StageCompleting);
    return entry;
  }
  return nullptr;
}

PendingRequest* PendingTable::TakeRanOut(DWORD elapsed) {
  SweepFinished();
  // The count-down goes through the index; only a tick in which requests ran out walks the list,
  // as far as the last of them, to take them off in the list's order, newest first.
  DWORD ranOut = index_.CountDown(elapsed);
  PendingRequest* batch = nullptr;
  PendingRequest** batchTail = &batch;
  for (PendingRequest** link = pendingHead_; ranOut != 0 && *link != nullptr;) {
    PendingRequest* entry = *link;
    if (entry->stage.load(std::memory_order_relaxed) != StageRanOut) {
      link = &entry->next;
      continue;
    }
    Unlink(link);
    Take(entry, StageRanOut);
    entry->batchNext = nullptr;
    *batchTail = entry;
    batchTail = &entry->batchNext;
    --ranOut;
  }
  return batch;
}

bool PendingTable::ClaimRanOut(PendingRequest* entry) {
  DWORD ranOut = StageRanOut;
  return entry->stage.compare_exchange_strong(ranOut, StageCompleting, std::memory_order_acq_rel);
}

WithdrawOutcome PendingTable::Withdraw(SvcMessage* message, PendingRequest** completing) {
  SweepFinished();
  for (PendingRequest** link = pendingHead_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->message != message) continue;
    PendingRequest* entry = Unlink(link);
    entry->stage.store(StageWithdrawn, std::memory_order_relaxed);
    HandBack(entry);  // the table's hold
    return Withdrew;
  }
  for (PendingRequest** link = &takenHead_; *link != nullptr; link = &(*link)->next) {
    PendingRequest* entry = *link;
    if (entry->message != message || Finished(entry)) continue;
    DWORD ranOut = StageRanOut;
    if (entry->stage.compare_exchange_strong(ranOut, StageWithdrawn, std::memory_order_acq_rel)) {
      Unlink(link);  // its tick finds it withdrawn and lets go of its own hold
      HandBack(entry);
      return Withdrew;
    }
    if (entry->completer == GetCurrentThreadId()) return NotPending;  // further up this stack
    entry->holders.fetch_add(1, std::memory_order_relaxed);  // the withdrawal's, while it waits
    *completing = entry;
    return WithdrawAwaitsTheCompletion;
  }
  return NotPending;
}

RefusalOutcome PendingTable::TakeAfterRefusal(PendingRequest* entry) {
  if (entry->stage.load(std::memory_order_relaxed) == StagePending) {
    for (PendingRequest** link = pendingHead_; *link != nullptr; link = &(*link)->next) {
      if (*link != entry) continue;
      Unlink(link);
      entry->stage.store(StageDone, std::memory_order_relaxed);
      HandBack(entry);  // the table's hold
      return RefusalCompletes;
    }
  }
  if (BeingCompleted(entry) && entry->completer != GetCurrentThreadId()) return CompletingElsewhere;
  return AlreadyCompleted;
}

WaitEnd PendingTable::EndWait(PendingRequest* entry) {
  if (Finished(entry)) return WaitCompleted;
  if (BeingCompleted(entry) && entry->completer != GetCurrentThreadId())
    return WaitForTheCompletion;
  // Still pending, withdrawn, or completing further up this thread's own stack: the entry stays
  // with its exchange, but no longer points at the call.
  entry->doneFlag = nullptr;
  entry->waitingThread = 0;
  entry->event = nullptr;
  return WaitDetached;
}

void PendingTable::HandBack(PendingRequest* entry) {
  if (entry->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) entry->pool->Give(entry);
}
