// Helpers for the message tests: blocks written byte by byte, independent of the builders (the
// oracle in tests/support), and a fixture that holds every test to releasing the blocks it was
// given and leaves the sequence counter as it found it.
#ifndef KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H
#define KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "block_oracle.h"
#include "local_block_exports.h"
#include "sequence_counter.h"

// A well-formed block with these fields, from the byte-by-byte oracle.
Bytes MakeBlock(WORD kind, DWORD code, DWORD sequence, const std::string& sender,
                const std::string& receiver, const std::vector<std::string>& items);

// The same bytes in a heap buffer of exactly their length, so that the sanitizers catch a
// read past the end.
Bytes Exactly(const Bytes& bytes, size_t length);

// Copies out a block that a builder returned (totalLength bytes), checks that it was allocated
// at exactly that size, and releases it.
Bytes TakeBlock(void* block);

// Puts the process-wide sequence counter back where a case found it: the counter's seed, taken
// when the executable was loaded, is still there for a case that checks it later in the process.
class KeptSequenceCounter {
 public:
  KeptSequenceCounter() = default;
  KeptSequenceCounter(const KeptSequenceCounter&) = delete;
  KeptSequenceCounter& operator=(const KeptSequenceCounter&) = delete;
  ~KeptSequenceCounter() { SequenceCounter.next = found_; }

 private:
  const DWORD found_ = SequenceCounter.next.load();
};

class MessageTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(OutstandingBlocks(), 0u) << "blocks left unreleased"; }

 private:
  KeptSequenceCounter counter_;
};

#endif  // KVSERIAL_TESTS_IPC_MESSAGE_TEST_SUPPORT_H
