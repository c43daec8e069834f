#include "pending_table.h"

#include "svc_message.h"

namespace {

bool Finished(const PendingRequest* entry) {
  return entry->finished.load(std::memory_order_acquire) != 0;
}

// The smallest taken list that a sweep looks at: a node with one exchange at a time gets its
// entry back at its next send.
const DWORD FirstSweep = 1;

}  // namespace

PendingTable::PendingTable(PendingRequest** pendingHead)
    : pendingHead_(pendingHead),
      takenHead_(nullptr),
      taken_(0),
      sweepAt_(FirstSweep),
      pool_(PendingPool::Make()) {}

PendingTable::~PendingTable() {
  if (pool_ != nullptr) pool_->Abandon();
}

PendingRequest* PendingTable::Unlink(PendingRequest** link) {
  PendingRequest* entry = *link;
  index_.Remove(entry);  // nothing when the entry is not in the index (any more)
  *link = entry->next;
  entry->next = nullptr;
  return entry;
}

void PendingTable::Leave(PendingRequest* entry, DWORD stage) {
  entry->stage.store(stage, std::memory_order_relaxed);
  EntryHold::LetGo(entry);  // the table's hold
}

void PendingTable::SweepFinished() {
  if (taken_ < sweepAt_) return;
  for (PendingRequest** link = &takenHead_; *link != nullptr;) {
    PendingRequest* entry = *link;
    if (!Finished(entry)) {
      link = &entry->next;
      continue;
    }
    Unlink(link);
    --taken_;
    Leave(entry, StageDone);
  }
  sweepAt_ = taken_ * 2 > FirstSweep ? taken_ * 2 : FirstSweep;
}

EntryHold PendingTable::Take(PendingRequest* entry, DWORD stage) {
  entry->stage.store(stage, std::memory_order_release);
  entry->completer = GetCurrentThreadId();
  entry->holders.fetch_add(1, std::memory_order_relaxed);  // the completer's
  entry->next = takenHead_;
  takenHead_ = entry;
  ++taken_;
  return EntryHold(entry);
}

EntryHold PendingTable::Link(SvcMessage* message, Event* event, int noWait, int deleteWhenDone) {
  SweepFinished();
  if (pool_ == nullptr) return EntryHold();
  PendingRequest* entry = pool_->Take();
  if (entry == nullptr) return EntryHold();
  entry->message = message;
  if (!index_.Add(entry)) {
    pool_->Give(entry);
    return EntryHold();
  }
  entry->stage.store(StagePending, std::memory_order_relaxed);
  entry->deleteWhenDone = deleteWhenDone ? 1 : 0;
  entry->doneFlag = noWait ? nullptr : &entry->done;
  entry->waitingThread = noWait ? 0 : GetCurrentThreadId();
  entry->event = event;
  entry->holders.store(2, std::memory_order_relaxed);  // the table and the sending call
  if (event != nullptr) event->Reset();
  entry->next = *pendingHead_;
  *pendingHead_ = entry;
  return EntryHold(entry);
}

EntryHold PendingTable::TakeByReply(DWORD sequence) {
  for (PendingRequest** link = pendingHead_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->message->Sequence() != sequence) continue;
    return Take(Unlink(link), StageCompleting);
  }
  return EntryHold();
}

EntryBatch PendingTable::TakeRanOut(DWORD elapsed) {
  SweepFinished();
  // The count-down goes through the index; only a tick in which requests ran out walks the list,
  // as far as the last of them, to take them off in the list's order, newest first. An entry
  // that ran out is on the list but no longer in the index.
  DWORD ranOut = index_.CountDown(elapsed);
  PendingRequest* batch = nullptr;
  PendingRequest** batchTail = &batch;
  for (PendingRequest** link = pendingHead_; ranOut != 0 && *link != nullptr;) {
    PendingRequest* entry = *link;
    if (PendingIndex::Indexed(entry)) {
      link = &entry->next;
      continue;
    }
    Take(Unlink(link), StageRanOut).Pass();  // the tick's hold goes with the batch
    entry->batchNext = nullptr;
    *batchTail = entry;
    batchTail = &entry->batchNext;
    --ranOut;
  }
  return EntryBatch(batch);
}

bool PendingTable::ClaimRanOut(PendingRequest* entry) {
  DWORD ranOut = StageRanOut;
  return entry->stage.compare_exchange_strong(ranOut, StageCompleting, std::memory_order_acq_rel);
}

bool PendingTable::Withdraw(SvcMessage* message, EntryHold* completing) {
  SweepFinished();
  bool withdrew = false;
  for (PendingRequest** link = pendingHead_; *link != nullptr;) {
    if ((*link)->message != message) {
      link = &(*link)->next;
      continue;
    }
    Leave(Unlink(link), StageWithdrawn);
    withdrew = true;
  }
  // An exchange of the same message may still be completing (its OnComplete sent the message
  // again): the message is not free before that completion is done with it.
  for (PendingRequest** link = &takenHead_; *link != nullptr;) {
    PendingRequest* entry = *link;
    if (entry->message != message || Finished(entry)) {
      link = &entry->next;
      continue;
    }
    DWORD ranOut = StageRanOut;
    if (entry->stage.compare_exchange_strong(ranOut, StageWithdrawn, std::memory_order_acq_rel)) {
      Unlink(link);  // its tick finds it withdrawn and lets go of its own hold
      --taken_;
      EntryHold::LetGo(entry);  // the table's hold
      withdrew = true;
      continue;
    }
    link = &entry->next;
    // Completing further up this thread's own stack: it goes on after the withdrawal.
    if (entry->completer == GetCurrentThreadId() || *completing) continue;
    entry->holders.fetch_add(1, std::memory_order_relaxed);  // the withdrawal's, while it waits
    *completing = EntryHold(entry);
  }
  return withdrew;
}

RefusalOutcome PendingTable::TakeAfterRefusal(PendingRequest* entry) {
  const DWORD stage = entry->stage.load(std::memory_order_acquire);
  if (stage == StagePending) {
    for (PendingRequest** link = pendingHead_; *link != nullptr; link = &(*link)->next) {
      if (*link != entry) continue;
      Leave(Unlink(link), StageDone);
      return RefusalCompletes;
    }
  }
  const bool completing = (stage == StageRanOut || stage == StageCompleting) && !Finished(entry);
  if (completing && entry->completer != GetCurrentThreadId()) return CompletingElsewhere;
  return AlreadyCompleted;
}

WaitEnd PendingTable::EndWait(PendingRequest* entry) {
  // One reading of each, the stage first: a completer may finish at any moment, and an entry
  // whose stage said taken and whose `finished` said not yet is being completed, or has just
  // been. Under the lock the stage only moves from run out to completing.
  const DWORD stage = entry->stage.load(std::memory_order_acquire);
  if (Finished(entry)) return WaitCompleted;
  const bool taken = stage == StageRanOut || stage == StageCompleting;
  if (taken && entry->completer != GetCurrentThreadId()) return WaitForTheCompletion;
  // Still pending, withdrawn, or completing further up this thread's own stack: the entry stays
  // with its exchange, but no longer points at the call.
  entry->doneFlag = nullptr;
  entry->waitingThread = 0;
  entry->event = nullptr;
  return WaitDetached;
}

EntryBatch PendingTable::DropAll() {
  PendingRequest* dropped = nullptr;
  auto drop = [&dropped](PendingRequest* entry) {
    entry->stage.store(StageWithdrawn, std::memory_order_relaxed);
    if (!entry->deleteWhenDone) {
      EntryHold::LetGo(entry);  // the table's hold
      return;
    }
    entry->batchNext = dropped;  // the table's hold goes with the batch
    dropped = entry;
  };
  while (*pendingHead_ != nullptr) drop(Unlink(pendingHead_));
  while (takenHead_ != nullptr) {
    PendingRequest* entry = Unlink(&takenHead_);
    --taken_;
    DWORD ranOut = StageRanOut;
    if (entry->stage.compare_exchange_strong(ranOut, StageWithdrawn, std::memory_order_acq_rel)) {
      drop(entry);  // a tick further up this thread's stack will not complete it now
    } else {
      EntryHold::LetGo(entry);  // its completer, if still running, completes it and lets go last
    }
  }
  return EntryBatch(dropped);
}
