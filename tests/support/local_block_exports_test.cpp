/*
 * Checks the account of blocks through the two exports and the query functions: what it counts,
 * how it meets a wrong release, and how an armed failure is used up. The cases release what they
 * allocate, because the outstanding count belongs to the whole process and they compare it with
 * absolute numbers.
 */
#include "local_block_exports.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string.h>

#include "ipc_library.h"

namespace {

// The account of allocations asked for lasts as long as the process: each case counts its own.
TEST(LocalBlockExports, AccountFollowsAllocationAndRelease) {
  const DWORD askedBefore = BlockAllocationsAsked();
  void* first = WkvipcOrdinal5(40);
  // A request for zero bytes still gives a block, which counts as outstanding.
  void* second = WkvipcOrdinal5(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  memset(first, 0xA5, 40);
  EXPECT_EQ(OutstandingBlocks(), 2u);
  EXPECT_EQ(OutstandingBlockSize(first), 40u);
  EXPECT_EQ(WkvipcOrdinal6(first), 1u);
  EXPECT_EQ(OutstandingBlocks(), 1u);
  EXPECT_EQ(OutstandingBlockSize(first), 0u);
  WkvipcOrdinal6(second);
  EXPECT_EQ(OutstandingBlocks(), 0u);
  EXPECT_EQ(BlockAllocationsAsked() - askedBefore, 2u);
}

TEST(LocalBlockExports, SecondReleaseFailsTheTest) {
  void* block = WkvipcOrdinal5(32);
  WkvipcOrdinal6(block);
  // The address is only looked up in the list, not freed again, and the macro expects the failure
  // this reports.
  EXPECT_NONFATAL_FAILURE(WkvipcOrdinal6(block), "not outstanding");
  EXPECT_EQ(OutstandingBlocks(), 0u);
}

TEST(LocalBlockExports, ForeignAndNullReleasesFailTheTest) {
  void* kept = WkvipcOrdinal5(32);
  char foreign[32];
  EXPECT_NONFATAL_FAILURE(WkvipcOrdinal6(foreign), "not outstanding");
  EXPECT_NONFATAL_FAILURE(WkvipcOrdinal6(nullptr), "not outstanding");
  EXPECT_EQ(OutstandingBlocks(), 1u);
  WkvipcOrdinal6(kept);
}

TEST(LocalBlockExports, NthAllocationFailsOnce) {
  const DWORD askedBefore = BlockAllocationsAsked();
  FailBlockAllocation(2);
  void* first = WkvipcOrdinal5(32);
  void* second = WkvipcOrdinal5(32);
  void* third = WkvipcOrdinal5(32);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // Three were asked for and the second was refused, which leaves two.
  EXPECT_EQ(OutstandingBlocks(), 2u);
  EXPECT_EQ(BlockAllocationsAsked() - askedBefore, 3u);
  WkvipcOrdinal6(first);
  WkvipcOrdinal6(third);
}

}  // namespace
