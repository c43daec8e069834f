// The node's pool of pending entries: small for a node that sends once, compact for one with
// very many pending, given-back entries reused before the pool grows, and an allocation that
// fails leaves the pool usable.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "allocation_failures.h"
#include "pending_pool.h"

namespace {

// Up to `count` entries into `taken`, which has room for them: the only allocations on the way
// are the pool's.
void TakeMany(PendingPool& pool, size_t count, std::vector<PendingRequest*>* taken) {
  for (size_t i = 0; i < count; ++i) {
    PendingRequest* entry = pool.Take();
    if (entry == nullptr) break;
    taken->push_back(entry);
  }
}

std::vector<PendingRequest*> Room(size_t count) {
  std::vector<PendingRequest*> room;
  room.reserve(count);
  return room;
}

// No two entries share a byte.
bool Disjoint(std::vector<PendingRequest*> entries) {
  std::sort(entries.begin(), entries.end());
  for (size_t i = 1; i < entries.size(); ++i)
    if (reinterpret_cast<uintptr_t>(entries[i]) - reinterpret_cast<uintptr_t>(entries[i - 1]) <
        sizeof(PendingRequest))
      return false;
  return true;
}

TEST(PendingPoolTest, FirstEntryComesFromASmallBlock) {
  PendingPool pool;
  ArmAllocationFailures(1);
  EXPECT_EQ(pool.Take(), nullptr);
  const AllocationCount count = DisarmAllocationFailures();
  ASSERT_TRUE(count.failed);
  EXPECT_GE(count.failedSize, sizeof(PendingRequest));
  EXPECT_LE(count.failedSize, 16 * sizeof(PendingRequest));  // a handful of entries, not hundreds
  EXPECT_NE(pool.Take(), nullptr);                           // the failure left nothing behind
}

TEST(PendingPoolTest, ManyEntriesComeFromFewLargeBlocks) {
  const size_t counts[] = {1, 5, 100, 1000, 100000};
  for (size_t count : counts) {
    SCOPED_TRACE(count);
    PendingPool pool;
    std::vector<PendingRequest*> taken = Room(count);
    ArmAllocationFailures(0);
    TakeMany(pool, count, &taken);
    const AllocationCount made = DisarmAllocationFailures();
    ASSERT_EQ(taken.size(), count);
    EXPECT_TRUE(Disjoint(taken));
    EXPECT_GE(made.counted, 1u);
    // Blocks grow to a few hundred entries: at most some dozen blocks below the largest size,
    // then one per hundred entries or more.
    EXPECT_LE(made.counted, 12 + count / 100);
  }
}

TEST(PendingPoolTest, GivenBackEntriesAreTakenAgainBeforeThePoolGrows) {
  PendingPool pool;
  std::vector<PendingRequest*> first = Room(700), again = Room(700);
  TakeMany(pool, 700, &first);
  ASSERT_EQ(first.size(), 700u);
  for (PendingRequest* entry : first) pool.Give(entry);
  ArmAllocationFailures(0);
  TakeMany(pool, 700, &again);
  const AllocationCount made = DisarmAllocationFailures();
  EXPECT_EQ(made.counted, 0u);
  ASSERT_EQ(again.size(), 700u);
  std::sort(first.begin(), first.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(first, again);
  EXPECT_NE(pool.Take(), nullptr);  // one more: a new block
}

TEST(PendingPoolTest, TakenEntryIsCleared) {
  PendingPool pool;
  PendingRequest* entry = pool.Take();
  ASSERT_NE(entry, nullptr);
  entry->message = reinterpret_cast<SvcMessage*>(entry);
  entry->next = entry;
  entry->deleteWhenDone = 1;
  entry->done.store(1);
  entry->holders.store(2);
  entry->stage.store(StageDone);
  entry->completer = 77;
  pool.Give(entry);
  PendingRequest* again = pool.Take();
  ASSERT_EQ(again, entry);
  EXPECT_EQ(again->message, nullptr);
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->deleteWhenDone, 0u);
  EXPECT_EQ(again->done.load(), 0);
  EXPECT_EQ(again->holders.load(), 0u);
  EXPECT_EQ(again->stage.load(), static_cast<DWORD>(StagePending));
  EXPECT_EQ(again->completer, 0u);
}

}  // namespace
