// PendingIndex: the entries of a node's pending list, with their messages, side by side in one
// compact array, oldest first, as they were linked. A time-out tick counts the messages down
// through it instead of following the list from entry to entry: each step reads one small slot
// and the message's time-out, however the entries lie. An entry that leaves the list leaves a gap
// in its slot; gaps are closed, in order, once they make up half the array and room is needed.
// Every operation runs under the node's pendingLock; the index belongs to the node's PendingTable.
#ifndef KVSERIAL_IPC_PENDING_INDEX_H
#define KVSERIAL_IPC_PENDING_INDEX_H

#include <windows.h>

#include "pending_request.h"

class PendingIndex {
 public:
  PendingIndex();
  ~PendingIndex();

  // Adds a linked entry as the newest; false when no room could be had.
  bool Add(PendingRequest* entry);
  // The entry leaves the index; nothing when it is not in it.
  void Remove(PendingRequest* entry);
  // Counts every entry down by `elapsed`, newest first, as a walk of the list from its front
  // would: an entry whose message's time-out is not less than `elapsed` keeps the difference as
  // its message's time-out; one whose time-out is less has run out and leaves the index, which
  // is how the table tells it on its list. Returns how many ran out.
  DWORD CountDown(DWORD elapsed);
  // Whether an entry is in the index: linked and not run out.
  static bool Indexed(const PendingRequest* entry) { return entry->indexSlot != NotIndexed; }

  PendingIndex(const PendingIndex&) = delete;
  PendingIndex& operator=(const PendingIndex&) = delete;

 private:
  struct Slot {
    SvcMessage* message;    // the entry's message, copied for the count-down
    PendingRequest* entry;  // null: a gap
  };
  // An entry's indexSlot while it is in no slot.
  static const DWORD NotIndexed = 0xFFFFFFFFu;

  // Moves the entries together, in order, over the gaps.
  void Compact();
  // An index of gaps only starts again at its first slot.
  void RestartIfEmpty();

  Slot* slots_;
  DWORD used_;  // slots taken, gaps included
  DWORD room_;
  DWORD gaps_;
};

#endif  // KVSERIAL_IPC_PENDING_INDEX_H
