#include "block_builder.h"

#include <stdint.h>
#include <string.h>

namespace {

void PutName(BYTE* at, const BlockName& name) {
  if (name.bytes != nullptr) {
    memcpy(at, name.bytes, name.length);
  } else {
    *at = 0;
  }
}

}  // namespace

void* BuildBlock(const BlockContent& content) {
  const DWORD senderLength = content.sender.length;
  const DWORD receiverLength = content.receiver.length;
  const ItemArrays& items = content.items;
  uint64_t tableEnd =
      uint64_t{sizeof(MessageHeader)} + senderLength + receiverLength + 4ull * items.count;
  if (tableEnd > MaxBlockTableEnd) {
    return nullptr;
  }
  uint64_t size = tableEnd;
  for (DWORD i = 0; i < items.count; ++i) {
    size += items.sizes[i];
  }
  if (size > 0xFFFFFFFFull) {
    return nullptr;
  }
  BYTE* block = static_cast<BYTE*>(content.allocate(static_cast<DWORD>(size)));
  if (block == nullptr) {
    return nullptr;
  }

  MessageHeader header;
  header.totalLength = static_cast<DWORD>(size);
  header.headerSize = sizeof(MessageHeader);
  header.kind = content.kind;
  header.senderLength = static_cast<WORD>(senderLength);
  header.senderOffset = sizeof(MessageHeader);
  header.receiverLength = static_cast<WORD>(receiverLength);
  header.receiverOffset = static_cast<WORD>(header.senderOffset + senderLength);
  header.reserved = 0;
  header.code = content.code;
  header.itemCount = static_cast<WORD>(items.count);
  const WORD sizeTableOffset = static_cast<WORD>(header.receiverOffset + receiverLength);
  header.sizeTableOffset = content.itemTable ? sizeTableOffset : 0;
  header.dataOffset = content.itemTable ? static_cast<WORD>(tableEnd) : 0;
  header.sequence = content.sequence;
  memcpy(block, &header, sizeof header);

  PutName(block + header.senderOffset, content.sender);
  PutName(block + header.receiverOffset, content.receiver);
  if (items.count != 0) memcpy(block + sizeTableOffset, items.sizes, 4 * items.count);
  BYTE* data = block + tableEnd;
  for (DWORD i = 0; i < items.count; ++i) {
    const DWORD itemSize = items.sizes[i];
    if (itemSize != 0) {
      memcpy(data, items.buffers[i], itemSize);
      data += itemSize;
    }
  }
  return block;
}
