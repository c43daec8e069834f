// The block account: both allocators and both releases are one kind, and every release of a
// block that the caller does not hold is refused, counted and reported.
#include <gtest/gtest.h>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

using Allocate = void*(IPCAPI*)(DWORD size);
using Release = DWORD(IPCAPI*)(void* block);

// Blocks are taken from and given back to the queue directly, and its counters are compared after
// each step. The parameterized cases run every allocator with every release; the plain ones cover
// foreign, null, queued, empty and oversized requests. The counts are compared as absolute
// numbers, so each case relies on starting with the counters at zero.
struct Pairing {
  const char* what;
  Allocate allocate;
  Release release;
};

// Names the case in test names and messages.
void PrintTo(const Pairing& value, std::ostream* out) { *out << value.what; }

// WithParamInterface adds the parameter to a fixture that already has its own base.
class EitherPairing : public QueueCase, public ::testing::WithParamInterface<Pairing> {};

TEST_P(EitherPairing, ReleasesABlockFromEitherAllocator) {
  void* block = GetParam().allocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Counters().blocksOutstanding, 1u);
  EXPECT_EQ(GetParam().release(block), 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
  EXPECT_EQ(Counters().refusedReleases, 0u);
}

// The second call passes only the stale address; the test itself never reads the block again.
TEST_P(EitherPairing, RefusesASecondReleaseOfTheSameBlock) {
  void* block = GetParam().allocate(100);
  ASSERT_EQ(GetParam().release(block), 1u);
  ::testing::internal::CaptureStderr();
  // An EXPECT, so that a failure still reaches GetCapturedStderr below, which ends the capture.
  EXPECT_EQ(GetParam().release(block), 0u);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("refused the release"), std::string::npos) << told;
  EXPECT_EQ(Counters().refusedReleases, 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

// Two allocators times two releases give four rows, two of them mixing the numbered and the named
// form.
INSTANTIATE_TEST_SUITE_P(
    Pairings, EitherPairing,
    ::testing::Values(Pairing{"Ordinal5ThenOrdinal6", &WkvipcOrdinal5, &WkvipcOrdinal6},
                      Pairing{"Ordinal5ThenFreeMessage", &WkvipcOrdinal5, &FreeMessage},
                      Pairing{"AllocateMessageThenOrdinal6", &AllocateMessage, &WkvipcOrdinal6},
                      Pairing{"AllocateMessageThenFreeMessage", &AllocateMessage, &FreeMessage}));

class BlockAccount : public QueueCase {};

// One refusal through each release function, hence the count of 2.
TEST_F(BlockAccount, RefusesAPointerItNeverAllocated) {
  int notABlock = 0;
  EXPECT_EQ(FreeMessage(&notABlock), 0u);
  EXPECT_EQ(WkvipcOrdinal6(&notABlock), 0u);
  EXPECT_EQ(Counters().refusedReleases, 2u);
}

// Null returns 1, like a release that worked, and leaves the refusal count alone.
TEST_F(BlockAccount, TakesANullReleaseAsNothingToDo) {
  EXPECT_EQ(FreeMessage(nullptr), 1u);
  EXPECT_EQ(WkvipcOrdinal6(nullptr), 1u);
  EXPECT_EQ(Counters().refusedReleases, 0u);
}

TEST_F(BlockAccount, RefusesTheReleaseOfABlockOnTheQueue) {
  // Without InitApplication the block stays queued until the delivery thread starts.
  RecordingNode receiver("B");
  void* block = MakeBlock({"A", "B"});
  ASSERT_EQ(EnqueueMessage(block), 1u);
  EXPECT_EQ(FreeMessage(block), 0u);
  EXPECT_EQ(Counters().refusedReleases, 1u);

  // Set before the start, so that the delivery thread runs without timed ticks.
  WkvipcSetTickPeriod(0);
  ASSERT_EQ(InitApplication(), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));  // delivered intact, released by the receiver
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
  // Still the one refusal from above: the receiver's own release was accepted.
  EXPECT_EQ(Counters().refusedReleases, 1u);
}

// Both blocks are held at once, so equal addresses would mean one block handed out twice; each
// needs its own release.
TEST_F(BlockAccount, GivesAnEmptyBlockForSizeZero) {
  void* first = AllocateMessage(0);
  void* second = AllocateMessage(0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(FreeMessage(first), 1u);
  EXPECT_EQ(FreeMessage(second), 1u);
}

// One request through each allocator; a failed one is counted but leaves nothing to release.
TEST_F(BlockAccount, YieldsNoBlockBeyondItsLargestSize) {
  EXPECT_EQ(AllocateMessage(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(WkvipcOrdinal5(0x80000000u), nullptr);
  EXPECT_EQ(Counters().failedAllocations, 2u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

}  // namespace
}  // namespace wkvipc_test
