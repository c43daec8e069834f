// BlockView: the one way into a received message block.
//
// VerifyBlock checks a block against its own totalLength and, when the block holds, yields a
// view of it; no accessor of the view reaches outside the block. Everything that reads a received
// block (both parsers, the dispatcher's choice by kind and sequence, its ping answer) reads it
// through a view, so the checks live here and nowhere else.
//
// What VerifyBlock holds a block to:
// - the block is not null and totalLength is at least the 32 bytes of the header;
// - each name offset lies inside the block and a NUL follows it before totalLength. An offset
//   into the header region is allowed on the same terms: the name is then the header bytes up
//   to the next NUL, read entirely within the block;
// - when itemCount is not 0: the size table (sizeTableOffset + 4 * itemCount bytes) and the item
//   bytes (dataOffset + the sum of all item sizes) end at or before totalLength, the sums taken
//   in 64 bits so that no size can wrap them. With itemCount 0 the two table offsets are not
//   looked at (a ping reply carries 0 there).
// Readers take a name up to its NUL, so the two name lengths, headerSize and the reserved word
// are not consulted. Only the ping answer copies names by their lengths: NameSpans checks those
// spans for that use. Sections may overlap; nothing relies on their order.
//
// All multi-byte fields are read with memcpy: the block's 32-bit fields stand at any alignment.
#ifndef KVSERIAL_IPC_BLOCK_VIEW_H
#define KVSERIAL_IPC_BLOCK_VIEW_H

#include <windows.h>

#include "message_header.h"

// A run of bytes inside a block, as a header's offset and length fields give it.
struct NameSpan {
  DWORD offset;
  DWORD length;
};

// One item of a block: its bytes (inside the block) and its size.
struct BlockItem {
  const BYTE* bytes;
  DWORD size;
};

// Walks the items of a verified block in order. It holds what it needs by value, so it may outlive
// the view that made it, though not the block.
class BlockItems {
 public:
  // The next item into *item, or false once every item has been given.
  bool Next(BlockItem* item);

 private:
  friend class BlockView;
  BlockItems(const BYTE* bytes, WORD count, WORD sizeTableOffset, WORD dataOffset)
      : bytes_(bytes),
        count_(count),
        sizeTableOffset_(sizeTableOffset),
        dataOffset_(dataOffset),
        index_(0),
        offset_(0) {}

  const BYTE* bytes_;
  WORD count_;
  WORD sizeTableOffset_;
  WORD dataOffset_;
  DWORD index_;
  DWORD offset_;  // of the next item's bytes, counted from dataOffset
};

class BlockView {
 public:
  BlockView() : bytes_(nullptr), header_() {}

  // The accessors are for a view that VerifyBlock has filled.
  DWORD TotalLength() const { return header_.totalLength; }
  WORD Kind() const { return header_.kind; }
  DWORD Code() const { return header_.code; }
  DWORD Sequence() const { return header_.sequence; }
  // NUL-terminated strings inside the block.
  const char* SenderName() const { return Name(header_.senderOffset); }
  const char* ReceiverName() const { return Name(header_.receiverOffset); }

  DWORD ItemCount() const { return header_.itemCount; }
  // The size-table entry of an item; 0 for an index at or past ItemCount.
  DWORD ItemSize(DWORD index) const;
  BlockItems Items() const {
    return BlockItems(bytes_, header_.itemCount, header_.sizeTableOffset, header_.dataOffset);
  }

  // The sender and receiver name spans as the header's offsets and lengths give them, for the
  // ping answer, which copies names by length. False, and nothing stored, when either span
  // reaches past totalLength.
  bool NameSpans(NameSpan* sender, NameSpan* receiver) const;
  // The bytes of a span that NameSpans gave.
  const BYTE* SpanBytes(const NameSpan& span) const { return bytes_ + span.offset; }

 private:
  friend bool VerifyBlock(const void* block, BlockView* view);

  const char* Name(WORD offset) const { return reinterpret_cast<const char*>(bytes_ + offset); }

  const BYTE* bytes_;
  MessageHeader header_;  // a copy, read once
};

// Checks a received block as described above. True: *view reads the block. False: the block
// is to be refused like a block of the wrong kind, and *view is left as it was.
bool VerifyBlock(const void* block, BlockView* view);

#endif  // KVSERIAL_IPC_BLOCK_VIEW_H
