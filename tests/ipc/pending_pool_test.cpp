// The node's pool of pending entries: small for a node that sends once, compact for one with
// very many pending, given-back entries reused before the pool grows, and an allocation that
// fails leaves the pool usable.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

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

// What a node's pending list costs in allocations, however long it gets: a node that forwards one
// alert makes one block; while the list is short the blocks grow with it, so a thousand entries
// take about ten; a very long list takes one block per hundred entries or fewer.
TEST(PendingPoolTest, ManyEntriesComeFromFewLargeBlocks) {
  const struct {
    size_t count;
    unsigned mostAllocations;
  } cases[] = {{1, 1}, {5, 3}, {100, 8}, {1000, 12}, {100000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    PendingPool pool;
    std::vector<PendingRequest*> taken = Room(c.count);
    ArmAllocationFailures(0);
    TakeMany(pool, c.count, &taken);
    const AllocationCount made = DisarmAllocationFailures();
    ASSERT_EQ(taken.size(), c.count);
    EXPECT_TRUE(Disjoint(taken));
    EXPECT_GE(made.counted, 1u);
    EXPECT_LE(made.counted, c.mostAllocations);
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

// The state in which the node's table starts an exchange with an entry: on no list, held by
// nobody yet, pending, not done or finished, no message, waiter, event or completer, and the
// entry's own pool to go back to.
void ExpectNewExchange(const PendingRequest& entry, const PendingPool& pool) {
  EXPECT_EQ(entry.message, nullptr);
  EXPECT_EQ(entry.next, nullptr);
  EXPECT_EQ(entry.deleteWhenDone, 0u);
  EXPECT_EQ(entry.doneFlag, nullptr);
  EXPECT_EQ(entry.waitingThread, 0u);
  EXPECT_EQ(entry.event, nullptr);
  EXPECT_EQ(entry.done.load(), 0);
  EXPECT_EQ(entry.finished.load(), 0u);
  EXPECT_EQ(entry.holders.load(), 0u);
  // The stage is not the pool's: the table sets it when it links the entry.
  EXPECT_EQ(entry.completer, 0u);
  EXPECT_EQ(entry.inGetMessage, 0u);
  EXPECT_EQ(entry.indexSlot, 0u);
  EXPECT_EQ(entry.batchNext, nullptr);
  EXPECT_EQ(entry.pool, &pool);
}

// An entry given back carries nothing of its last exchange into the next one, whatever that
// exchange left in it: taken again, it is as a new one.
TEST(PendingPoolTest, ReusedEntryStartsAsANewOne) {
  PendingPool pool;
  PendingRequest* entry = pool.Take();
  ASSERT_NE(entry, nullptr);
  {
    SCOPED_TRACE("new");
    ExpectNewExchange(*entry, pool);
  }
  memset(static_cast<void*>(entry), 0xA5, sizeof *entry);
  pool.Give(entry);
  PendingRequest* again = pool.Take();
  ASSERT_EQ(again, entry) << "the entry given back is taken first";
  SCOPED_TRACE("reused");
  ExpectNewExchange(*again, pool);
}

}  // namespace
