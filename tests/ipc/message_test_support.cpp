#include "message_test_support.h"

#include <string.h>

#include "message_block.h"

WORD Get16(const Bytes& bytes, size_t at) { return WORD(bytes.at(at) | bytes.at(at + 1) << 8); }

DWORD Get32(const Bytes& bytes, size_t at) {
  return Get16(bytes, at) | DWORD{Get16(bytes, at + 2)} << 16;
}

void Put16(Bytes& bytes, size_t at, WORD value) {
  bytes.at(at) = BYTE(value);
  bytes.at(at + 1) = BYTE(value >> 8);
}

void Put32(Bytes& bytes, size_t at, DWORD value) {
  Put16(bytes, at, WORD(value));
  Put16(bytes, at + 2, WORD(value >> 16));
}

Bytes MakeBlock(WORD kind, DWORD code, DWORD sequence, const std::string& sender,
                const std::string& receiver, const std::vector<std::string>& items) {
  Bytes block(32);
  size_t senderOffset = block.size();
  block.insert(block.end(), sender.begin(), sender.end());
  block.push_back(0);
  size_t receiverOffset = block.size();
  block.insert(block.end(), receiver.begin(), receiver.end());
  block.push_back(0);
  size_t sizeTableOffset = block.size();
  block.resize(block.size() + 4 * items.size());
  size_t dataOffset = block.size();
  for (size_t i = 0; i < items.size(); ++i) {
    Put32(block, sizeTableOffset + 4 * i, DWORD(items[i].size()));
    block.insert(block.end(), items[i].begin(), items[i].end());
  }
  Put32(block, AtTotalLength, DWORD(block.size()));
  Put16(block, AtHeaderSize, 32);
  Put16(block, AtKind, kind);
  Put16(block, AtSenderLength, WORD(sender.size() + 1));
  Put16(block, AtSenderOffset, WORD(senderOffset));
  Put16(block, AtReceiverLength, WORD(receiver.size() + 1));
  Put16(block, AtReceiverOffset, WORD(receiverOffset));
  Put32(block, AtCode, code);
  Put16(block, AtItemCount, WORD(items.size()));
  Put16(block, AtSizeTableOffset, WORD(sizeTableOffset));
  Put16(block, AtDataOffset, WORD(dataOffset));
  Put32(block, AtSequence, sequence);
  return block;
}

Bytes Exactly(const Bytes& bytes, size_t length) {
  Bytes exact(length);
  memcpy(exact.data(), bytes.data(), length < bytes.size() ? length : bytes.size());
  return exact;
}

Bytes TakeBlock(void* block) {
  if (block == nullptr) {
    ADD_FAILURE() << "no block";
    return Bytes();
  }
  DWORD totalLength;
  memcpy(&totalLength, block, sizeof totalLength);
  EXPECT_EQ(OutstandingBlockSize(block), totalLength) << "a block is allocated at its exact size";
  Bytes bytes(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + totalLength);
  ReleaseBlock(block);
  return bytes;
}
