/*
 * Checks the replaced operator new and delete by arming them, making a handful of allocations and
 * disarming. The counters are shared by the whole process, so each armed stretch is disarmed
 * before its results are judged: the test framework's own allocations could otherwise be counted
 * or failed. Blocks are released after the verdicts, where a failed one is null and needs no
 * release.
 */
#include "allocation_failures.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <new>
#include <thread>

namespace {

// Allocations go through volatile pointers so that the compiler cannot elide a new/delete pair.
int* volatile sink;

TEST(AllocationFailures, ArmedNothrowAllocationReturnsNull) {
  ArmAllocationFailures(1);
  int* volatile first = new (std::nothrow) int;
  // Counting goes on after the failure: this is number 2, so it succeeds and the total is 2.
  int* volatile second = new (std::nothrow) int[4];
  AllocationCount count = DisarmAllocationFailures();
  EXPECT_EQ(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(count.counted, 2u);
  EXPECT_TRUE(count.failed);
  delete[] second;
}

TEST(AllocationFailures, ArmedThrowingAllocationThrowsBadAlloc) {
  bool threw = false;
  ArmAllocationFailures(1);
  try {
    // When new throws, the assignment and the delete below are both skipped, so sink keeps its old
    // value.
    sink = new int;
    delete sink;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  DisarmAllocationFailures();
  EXPECT_TRUE(threw);
}

TEST(AllocationFailures, TheKthAllocationFailsAndNoOther) {
  // Each round arms afresh, which restarts the numbering at 1. With failAt 2 the blocks come out
  // as non-null, null, non-null, and the count is still 3.
  for (unsigned failAt = 1; failAt <= 3; ++failAt) {
    int* volatile blocks[3];
    ArmAllocationFailures(failAt);
    for (int* volatile& block : blocks) {
      block = new (std::nothrow) int;
    }
    AllocationCount count = DisarmAllocationFailures();
    for (unsigned i = 0; i < 3; ++i) {
      EXPECT_EQ(blocks[i] == nullptr, i + 1 == failAt) << "failAt " << failAt << ", block " << i;
      delete blocks[i];
    }
    EXPECT_EQ(count.counted, 3u);
  }
}

TEST(AllocationFailures, AnOperationWithFewerAllocationsDoesNotReachFailAt) {
  // This is the state that ends a loop over failAt: one allocation made, the second awaited, so
  // failed stays false.
  ArmAllocationFailures(2);
  int* volatile only = new (std::nothrow) int;
  AllocationCount count = DisarmAllocationFailures();
  EXPECT_NE(only, nullptr);
  EXPECT_EQ(count.counted, 1u);
  EXPECT_FALSE(count.failed);
  delete only;
}

TEST(AllocationFailures, NothingIsCountedOnceDisarmed) {
  // Nothing is allocated while armed, so the failing number 1 is still due. The block below would
  // get it if disarming left the thread armed.
  ArmAllocationFailures(1);
  DisarmAllocationFailures();
  int* volatile block = new (std::nothrow) int;
  EXPECT_NE(block, nullptr);
  delete block;
}

TEST(AllocationFailures, AlignedAllocationsAreCountedAndAligned) {
  // An alignment of 64 is above what plain new provides, so these expressions call the
  // std::align_val_t forms.
  struct alignas(64) Wide {
    char bytes[64];
  };
  ArmAllocationFailures(2);
  Wide* volatile first = new (std::nothrow) Wide;
  Wide* volatile second = new (std::nothrow) Wide;
  AllocationCount count = DisarmAllocationFailures();
  // A null address would pass the modulo check below, so the case stops here instead.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(count.failed);
  delete first;
}

TEST(AllocationFailures, LiveAllocationsFollowNewAndDelete) {
  long before = LiveAllocations();
  sink = new int[3];
  // An array is one block, so three ints raise the count by 1, with no arming needed.
  EXPECT_EQ(LiveAllocations(), before + 1);
  delete[] sink;
  EXPECT_EQ(LiveAllocations(), before);
}

// Runs one allocation on another thread while this thread is armed with the given scope.
AllocationCount CountOtherThreadAllocation(AllocationScope scope) {
  // Step goes from 0 to 1 once this thread is armed, and to 2 once the other has allocated.
  // Spinning on an atomic adds no allocation of its own to the count.
  std::atomic<int> step{0};
  std::thread other([&step] {
    while (step.load() != 1) {
    }
    sink = new (std::nothrow) int;
    delete sink;
    step.store(2);
  });
  // The thread is created before arming because std::thread's constructor may itself allocate.
  // Numbering starts at 1, so failAt 0 counts without failing.
  ArmAllocationFailures(0, scope);
  step.store(1);
  while (step.load() != 2) {
  }
  AllocationCount count = DisarmAllocationFailures();
  other.join();
  return count;
}

TEST(AllocationFailures, CallingThreadScopeIgnoresOtherThreads) {
  const AllocationCount count = CountOtherThreadAllocation(AllocationScope::CallingThread);
  // The other thread's own flag is unset, so its allocation returns before either counter is
  // touched.
  EXPECT_EQ(count.counted, 0u);
  EXPECT_EQ(count.otherThreads, 0u);
}

TEST(AllocationFailures, AnyThreadScopeCountsOtherThreads) {
  const AllocationCount count = CountOtherThreadAllocation(AllocationScope::AnyThread);
  EXPECT_EQ(count.counted, 1u);
  EXPECT_EQ(count.otherThreads, 1u);
}

TEST(AllocationFailures, AnyThreadScopeFailsAnotherThreadsAllocationAndTellsWhich) {
  // Starts non-null, so that a null afterwards proves the other thread's allocation ran and
  // failed.
  int* volatile other = reinterpret_cast<int*>(1);
  std::atomic<int> step{0};
  std::thread thread([&] {
    while (step.load() != 1) {
    }
    other = new (std::nothrow) int[5];
    step.store(2);
  });
  // The handshake fixes the order: own is number 1 and succeeds, the other thread's array is
  // number 2 and fails.
  ArmAllocationFailures(2, AllocationScope::AnyThread);
  int* volatile own = new (std::nothrow) int;
  step.store(1);
  while (step.load() != 2) {
  }
  const AllocationCount count = DisarmAllocationFailures();
  thread.join();
  EXPECT_NE(own, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(count.failed);
  EXPECT_TRUE(count.failedElsewhere);
  EXPECT_EQ(count.failedSize, 5 * sizeof(int));
  delete own;
}

TEST(AllocationFailures, AnExemptedThreadIsNeitherCountedNorFailed) {
  for (AllocationScope scope : {AllocationScope::CallingThread, AllocationScope::AnyThread}) {
    ArmAllocationFailures(1, scope);
    int* volatile exempted;
    {
      // The exempted allocation takes no number, so the one after this scope is still number 1 and
      // fails.
      AllocationExemption exemption;
      exempted = new (std::nothrow) int;
    }
    int* volatile counted = new (std::nothrow) int;
    const AllocationCount count = DisarmAllocationFailures();
    EXPECT_NE(exempted, nullptr);
    EXPECT_EQ(counted, nullptr) << "the first allocation counted fails";
    EXPECT_EQ(count.counted, 1u);
    delete exempted;
  }
}

}  // namespace
