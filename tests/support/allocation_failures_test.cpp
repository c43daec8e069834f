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
    sink = new int;
    delete sink;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  DisarmAllocationFailures();
  EXPECT_TRUE(threw);
}

TEST(AllocationFailures, TheKthAllocationFailsAndNoOther) {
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
  ArmAllocationFailures(2);
  int* volatile only = new (std::nothrow) int;
  AllocationCount count = DisarmAllocationFailures();
  EXPECT_NE(only, nullptr);
  EXPECT_EQ(count.counted, 1u);
  EXPECT_FALSE(count.failed);
  delete only;
}

TEST(AllocationFailures, NothingIsCountedOnceDisarmed) {
  ArmAllocationFailures(1);
  DisarmAllocationFailures();
  int* volatile block = new (std::nothrow) int;
  EXPECT_NE(block, nullptr);
  delete block;
}

TEST(AllocationFailures, AlignedAllocationsAreCountedAndAligned) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  ArmAllocationFailures(2);
  Wide* volatile first = new (std::nothrow) Wide;
  Wide* volatile second = new (std::nothrow) Wide;
  AllocationCount count = DisarmAllocationFailures();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(count.failed);
  delete first;
}

TEST(AllocationFailures, LiveAllocationsFollowNewAndDelete) {
  long before = LiveAllocations();
  sink = new int[3];
  EXPECT_EQ(LiveAllocations(), before + 1);
  delete[] sink;
  EXPECT_EQ(LiveAllocations(), before);
}

// Runs one allocation on another thread while this thread is armed with the given scope.
AllocationCount CountOtherThreadAllocation(AllocationScope scope) {
  std::atomic<int> step{0};
  std::thread other([&step] {
    while (step.load() != 1) {
    }
    sink = new (std::nothrow) int;
    delete sink;
    step.store(2);
  });
  ArmAllocationFailures(0, scope);
  step.store(1);
  while (step.load() != 2) {
  }
  AllocationCount count = DisarmAllocationFailures();
  other.join();
  return count;
}

TEST(AllocationFailures, CallingThreadScopeIgnoresOtherThreads) {
  EXPECT_EQ(CountOtherThreadAllocation(AllocationScope::CallingThread).counted, 0u);
}

TEST(AllocationFailures, AnyThreadScopeCountsOtherThreads) {
  EXPECT_EQ(CountOtherThreadAllocation(AllocationScope::AnyThread).counted, 1u);
}

}  // namespace
