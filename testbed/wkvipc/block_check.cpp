#include "block_check.h"

#include <string.h>

namespace wkvipc {

MessageHeader ReadHeader(const void* block) {
  MessageHeader header;
  memcpy(&header, block, sizeof header);
  return header;
}

bool TotalLengthFits(const void* block, DWORD size) {
  DWORD totalLength = 0;
  if (size < sizeof totalLength) return false;
  memcpy(&totalLength, block, sizeof totalLength);
  return totalLength <= size;
}

namespace {

// The name at `offset` with `length` bytes, when it lies within totalLength with its NUL.
const char* NameWithin(const void* block, DWORD size, WORD offset, WORD length) {
  if (size < sizeof(MessageHeader)) return nullptr;
  const MessageHeader header = ReadHeader(block);
  if (header.totalLength < sizeof(MessageHeader) || header.totalLength > size) return nullptr;
  // 16-bit values: the sum cannot overflow
  if (offset < sizeof(MessageHeader) || length == 0 || DWORD{offset} + length > header.totalLength)
    return nullptr;
  const char* name = static_cast<const char*>(block) + offset;
  return memchr(name, '\0', length) != nullptr ? name : nullptr;
}

}  // namespace

const char* RoutableReceiver(const void* block, DWORD size) {
  if (size < sizeof(MessageHeader)) return nullptr;
  const MessageHeader header = ReadHeader(block);
  return NameWithin(block, size, header.receiverOffset, header.receiverLength);
}

const char* SenderWithin(const void* block, DWORD size) {
  if (size < sizeof(MessageHeader)) return nullptr;
  const MessageHeader header = ReadHeader(block);
  return NameWithin(block, size, header.senderOffset, header.senderLength);
}

}  // namespace wkvipc
