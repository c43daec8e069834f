// MessageHalf: one half of a SvcMessage, its request or its reply items, as every operation
// that the two halves share sees it: append a copy or a buffer, empty the half, load its items
// from a received block, build it into a block, let go of the items a block has taken, release
// it.
//
// It is a view, not a store. SvcMessage keeps each half's count, size array and buffer array as
// fields of its own, in the order that callers who read the message's fields rely on, so a half
// is three references into the message plus the message's word of failed copies. A half is
// incomplete while a copy that it was asked to hold could not be made, or while a name could not
// be copied; an incomplete half is never built into a block.
//
// Room: the arrays start with InitialItemRoom entries and grow by InitialItemRoom when an append
// would take their last entry, so their room follows from the count alone.
#ifndef KVSERIAL_IPC_MESSAGE_HALF_H
#define KVSERIAL_IPC_MESSAGE_HALF_H

#include <string.h>
#include <windows.h>

#include <new>

#include "block_builder.h"
#include "message_block.h"

class BlockView;

const DWORD InitialItemRoom = 16;  // item arrays start with 16 entries and grow 16 at a time

// The bits of SvcMessage's word of failed copies.
enum IncompleteCopies : DWORD {
  RequestHalfIncomplete = 0x1,
  ReplyHalfIncomplete = 0x2,
  SourceIncomplete = 0x4,
  DestinationIncomplete = 0x8,
  NamesIncomplete = SourceIncomplete | DestinationIncomplete,
};

class MessageHalf {
 public:
  // ownBit is the half's bit in *incomplete (RequestHalfIncomplete or ReplyHalfIncomplete).
  MessageHalf(DWORD& count, DWORD*& sizes, BYTE**& buffers, DWORD& incomplete, DWORD ownBit)
      : count_(count), sizes_(sizes), buffers_(buffers), incomplete_(incomplete), ownBit_(ownBit) {}

  // True while an item or a name that the half was asked to hold could not be copied.
  bool Incomplete() const { return (incomplete_ & (ownBit_ | NamesIncomplete)) != 0; }

  // Appends a copy of length bytes; a copy that cannot be made marks the half incomplete.
  void Add(const void* bytes, DWORD length);
  // Appends a buffer from new[], which the half owns from then on (and releases at once if it
  // cannot be stored). A null buffer with a non-zero length counts as a copy that failed.
  void Attach(BYTE* buffer, DWORD length);
  // Releases the items and leaves the half empty, with room for InitialItemRoom entries and
  // whole again; arrays that could not be had leave it incomplete.
  void Reset();
  // Loads the items of a verified block, in order. 1: all loaded; 0: a copy failed or the half
  // was incomplete already, and no item of the block is kept.
  int Load(const BlockView& view);
  // The half's items as a block carries them.
  ItemArrays Items() const { return ItemArrays{count_, sizes_, buffers_}; }
  // The half as a block of the given content (a maker of block_builder.h, given Items()); none
  // while the half is incomplete or when no block can be had. The items stay the half's.
  void* Build(const BlockContent& content) const;
  // Releases each item's buffer and leaves its size 0, keeping the count: for a request whose
  // bytes are in its block and whose message asked to let go of them then (FreeItemsOnBuild).
  void ReleaseBuiltItems();
  // Releases the items and both arrays, for the message's destructor.
  void Release();

 private:
  // The room that count items have under the growth rule: InitialItemRoom, and InitialItemRoom
  // more for every InitialItemRoom items.
  static DWORD RoomFor(DWORD count) {
    return InitialItemRoom + count / InitialItemRoom * InitialItemRoom;
  }
  // A heap copy of length bytes, or null.
  static BYTE* CopyBytes(const void* bytes, DWORD length);
  void ReleaseItems();
  void ReleaseArrays();
  // Replaces both arrays by new, empty ones of room entries. False when either could not be
  // had: the half then has none.
  bool NewArrays(DWORD room);
  // Moves the items into arrays of room entries. False when they could not be had: the arrays
  // are then as they were.
  bool Grow(DWORD room);
  void MarkIncomplete() { incomplete_ |= ownBit_; }

  DWORD& count_;
  DWORD*& sizes_;
  BYTE**& buffers_;
  DWORD& incomplete_;
  const DWORD ownBit_;
};

// The operations that every message runs (its construction, each item, each reset, each block
// built, its end) are defined here, so that they fold into SvcMessage's own operations and the view
// costs nothing over the fields themselves.

inline BYTE* MessageHalf::CopyBytes(const void* bytes, DWORD length) {
  BYTE* copy = new (std::nothrow) BYTE[length];
  if (copy != nullptr && length != 0) {
    memcpy(copy, bytes, length);
  }
  return copy;
}

inline void MessageHalf::ReleaseItems() {
  if (buffers_ != nullptr) {
    for (DWORD i = 0; i < count_; ++i) {
      delete[] buffers_[i];
    }
  }
  count_ = 0;
}

inline void MessageHalf::ReleaseArrays() {
  if (sizes_ != nullptr) delete[] sizes_;
  if (buffers_ != nullptr) delete[] buffers_;
  sizes_ = nullptr;
  buffers_ = nullptr;
}

inline bool MessageHalf::NewArrays(DWORD room) {
  ReleaseArrays();
  sizes_ = new (std::nothrow) DWORD[room];
  buffers_ = new (std::nothrow) BYTE*[room];
  if (sizes_ == nullptr || buffers_ == nullptr) {
    ReleaseArrays();
    return false;
  }
  return true;
}

inline void MessageHalf::Add(const void* bytes, DWORD length) {
  BYTE* copy = CopyBytes(bytes, length);
  if (copy == nullptr) {
    MarkIncomplete();
    return;
  }
  Attach(copy, length);
}

inline void MessageHalf::Attach(BYTE* buffer, DWORD length) {
  // A missing buffer with bytes to carry stands for a copy that its maker could not make.
  if (buffer == nullptr && length != 0) {
    MarkIncomplete();
    return;
  }
  const DWORD n = count_;
  // The append that would take the arrays' last entry grows them first; the items held so far
  // stay whatever that growth comes to.
  if (sizes_ == nullptr || buffers_ == nullptr ||
      ((n + 1) % InitialItemRoom == 0 && !Grow(n + InitialItemRoom + 1))) {
    // Nowhere to put it: the half stays as it was.
    delete[] buffer;
    MarkIncomplete();
    return;
  }
  buffers_[n] = buffer;
  sizes_[n] = length;
  count_ = n + 1;
}

inline void MessageHalf::Reset() {
  incomplete_ &= ~ownBit_;
  // Arrays that still have the initial room (the count is below the first growth) are kept, so
  // resetting an unused or lightly used half costs no allocation.
  const bool initialRoom = count_ < InitialItemRoom && sizes_ != nullptr && buffers_ != nullptr;
  ReleaseItems();
  if (!initialRoom && !NewArrays(InitialItemRoom)) {
    MarkIncomplete();
  }
}

inline void* MessageHalf::Build(const BlockContent& content) const {
  if (Incomplete()) {
    return nullptr;
  }
  return BuildBlock(content);
}

inline void MessageHalf::ReleaseBuiltItems() {
  for (DWORD i = 0; i < count_; ++i) {
    delete[] buffers_[i];
    buffers_[i] = nullptr;
    sizes_[i] = 0;
  }
}

inline void MessageHalf::Release() {
  ReleaseItems();
  ReleaseArrays();
}

#endif  // KVSERIAL_IPC_MESSAGE_HALF_H
