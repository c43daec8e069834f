/*
 * Builds blocks as byte vectors and copies finished ones into vectors, so a test can inspect the
 * bytes after the block's release.
 */
#include "message_test_support.h"

#include <string.h>

#include "message_block.h"

Bytes MakeBlock(WORD kind, DWORD code, DWORD sequence, const std::string& sender,
                const std::string& receiver, const std::vector<std::string>& items) {
  return EncodeBlock(BlockFields(sender, receiver, kind, code, sequence, items));
}

Bytes Exactly(const Bytes& bytes, size_t length) {
  Bytes exact(length);
  // A length beyond the input leaves a zero tail: 75 bytes asked for as 90 end in 15 zeros.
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
  // Not fatal: on a mismatch the block is still copied and released.
  EXPECT_EQ(OutstandingBlockSize(block), totalLength) << "a block is allocated at its exact size";
  Bytes bytes(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + totalLength);
  ReleaseBlock(block);
  return bytes;
}
