#include "block_view.h"

#include <stdint.h>
#include <string.h>

namespace {

DWORD ReadDword(const BYTE* at) {
  DWORD value;
  memcpy(&value, at, sizeof value);
  return value;
}

// True when [offset, offset + length) lies within a block of totalLength bytes.
bool Inside(uint64_t offset, uint64_t length, DWORD totalLength) {
  return offset + length <= totalLength;
}

// True when a name starting at offset ends with a NUL before totalLength.
bool NameInside(const BYTE* bytes, WORD offset, DWORD totalLength) {
  return offset < totalLength && memchr(bytes + offset, 0, totalLength - offset) != nullptr;
}

}  // namespace

bool VerifyBlock(const void* block, BlockView* view) {
  if (block == nullptr) {
    return false;
  }
  const BYTE* bytes = static_cast<const BYTE*>(block);
  // Only the length is known to be readable until it says the header is there.
  DWORD totalLength = ReadDword(bytes);
  if (totalLength < sizeof(MessageHeader)) {
    return false;
  }
  MessageHeader header;
  memcpy(&header, bytes, sizeof header);

  if (!NameInside(bytes, header.senderOffset, totalLength) ||
      !NameInside(bytes, header.receiverOffset, totalLength)) {
    return false;
  }
  if (header.itemCount != 0) {
    if (!Inside(header.sizeTableOffset, 4ull * header.itemCount, totalLength)) {
      return false;
    }
    uint64_t itemBytes = 0;
    for (DWORD i = 0; i < header.itemCount; ++i) {
      itemBytes += ReadDword(bytes + header.sizeTableOffset + 4 * i);
    }
    if (!Inside(header.dataOffset, itemBytes, totalLength)) {
      return false;
    }
  }
  view->bytes_ = bytes;
  view->header_ = header;
  return true;
}

DWORD BlockView::ItemSize(DWORD index) const {
  if (index >= header_.itemCount) {
    return 0;
  }
  return ReadDword(bytes_ + header_.sizeTableOffset + 4 * index);
}

bool BlockView::NameSpans(NameSpan* sender, NameSpan* receiver) const {
  if (!Inside(header_.senderOffset, header_.senderLength, header_.totalLength) ||
      !Inside(header_.receiverOffset, header_.receiverLength, header_.totalLength)) {
    return false;
  }
  *sender = NameSpan{header_.senderOffset, header_.senderLength};
  *receiver = NameSpan{header_.receiverOffset, header_.receiverLength};
  return true;
}

bool BlockItems::Next(BlockItem* item) {
  if (index_ >= count_) {
    return false;
  }
  DWORD size = ReadDword(bytes_ + sizeTableOffset_ + 4 * index_);
  // VerifyBlock has seen dataOffset plus every size fit within the block, so neither the
  // pointer nor offset_ can pass its end.
  *item = BlockItem{bytes_ + dataOffset_ + offset_, size};
  offset_ += size;
  ++index_;
  return true;
}
