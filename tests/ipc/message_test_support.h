// Helpers for the message tests: blocks written byte by byte, independent of the builders, and a
// fixture that holds every test to releasing the blocks it was given.
#ifndef KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H
#define KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "local_block_exports.h"

typedef std::vector<BYTE> Bytes;

// Header field offsets, as the queue's block format places them.
enum HeaderField : size_t {
  AtTotalLength = 0,
  AtHeaderSize = 4,
  AtKind = 6,
  AtSenderLength = 8,
  AtSenderOffset = 10,
  AtReceiverLength = 12,
  AtReceiverOffset = 14,
  AtReserved = 16,
  AtCode = 18,
  AtItemCount = 22,
  AtSizeTableOffset = 24,
  AtDataOffset = 26,
  AtSequence = 28,
};

WORD Get16(const Bytes& bytes, size_t at);
DWORD Get32(const Bytes& bytes, size_t at);
void Put16(Bytes& bytes, size_t at, WORD value);
void Put32(Bytes& bytes, size_t at, DWORD value);

// A well-formed block laid out as the builders lay it out: header, sender, receiver, size
// table, item bytes.
Bytes MakeBlock(WORD kind, DWORD code, DWORD sequence, const std::string& sender,
                const std::string& receiver, const std::vector<std::string>& items);

// The same bytes in a heap buffer of exactly their length, so that the sanitizers catch a
// read past the end.
Bytes Exactly(const Bytes& bytes, size_t length);

// Copies out a block that a builder returned (totalLength bytes), checks that it was allocated
// at exactly that size, and releases it.
Bytes TakeBlock(void* block);

class MessageTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(OutstandingBlocks(), 0u) << "blocks left unreleased"; }
};

#endif  // KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H
