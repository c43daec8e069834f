// The index through which a time-out tick counts a node's pending messages down: newest first as
// the list is walked, each entry once, gaps skipped and closed without losing an entry's place,
// and an array that cannot grow leaves the index as it was.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "allocation_failures.h"
#include "pending_index.h"
#include "svc_message.h"

namespace {

// Entries, each with a message of its own, linked into one index oldest first.
class IndexedEntries {
 public:
  explicit IndexedEntries(size_t count, DWORD timeout = 1000) {
    for (size_t i = 0; i < count; ++i) Link(timeout);
  }
  PendingRequest* Link(DWORD timeout, SvcMessage* message = nullptr) {
    if (message == nullptr) {
      messages_.emplace_back(new SvcMessage(1));
      message = messages_.back().get();
      message->SetTimeout(timeout);
    }
    entries_.emplace_back(new PendingRequest());
    PendingRequest* entry = entries_.back().get();
    entry->message = message;
    EXPECT_TRUE(index.Add(entry));
    return entry;
  }
  PendingRequest* Entry(size_t i) { return entries_[i].get(); }
  DWORD Timeout(size_t i) { return entries_[i]->message->Timeout(); }
  size_t Count() const { return entries_.size(); }

  PendingIndex index;

 private:
  std::vector<std::unique_ptr<SvcMessage>> messages_;
  std::vector<std::unique_ptr<PendingRequest>> entries_;
};

TEST(PendingIndex, CountsEveryEntryDownOnceAndLetsThoseThatRanOutGo) {
  IndexedEntries entries(0);
  const DWORD timeouts[] = {5, 10, 11, 0, 100};
  for (DWORD timeout : timeouts) entries.Link(timeout);

  EXPECT_EQ(entries.index.CountDown(10), 2u);  // 5 and 0 ran out; 10 stays with 0 ms left
  const DWORD left[] = {5, 0, 1, 0, 90};
  const bool indexed[] = {false, true, true, false, true};
  for (size_t i = 0; i < entries.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries.Timeout(i), left[i]);
    EXPECT_EQ(PendingIndex::Indexed(entries.Entry(i)), indexed[i]);
  }
  // Those that ran out have left: the next count-down sees only the rest.
  EXPECT_EQ(entries.index.CountDown(0), 0u);
  EXPECT_EQ(entries.index.CountDown(1), 1u);  // the one with 0 ms left
  EXPECT_FALSE(PendingIndex::Indexed(entries.Entry(1)));
  EXPECT_EQ(entries.Timeout(2), 0u);
  EXPECT_EQ(entries.Timeout(4), 89u);
}

// One message pending twice: the newer entry is counted first, as at the list's front, so the
// older one is the one that runs out.
TEST(PendingIndex, CountsTheNewestFirst) {
  IndexedEntries entries(0);
  SvcMessage shared(1);
  shared.SetTimeout(15);
  PendingRequest* older = entries.Link(0, &shared);
  PendingRequest* newer = entries.Link(0, &shared);

  EXPECT_EQ(entries.index.CountDown(10), 1u);
  EXPECT_TRUE(PendingIndex::Indexed(newer));
  EXPECT_FALSE(PendingIndex::Indexed(older));
  EXPECT_EQ(shared.Timeout(), 5u);
}

// Entries leave from anywhere, the gaps are closed as the index grows on, and every entry keeps
// its own slot through it: one that leaves later is the one that goes.
TEST(PendingIndex, GapsAreSkippedAndClosedWithoutLosingAnEntry) {
  IndexedEntries entries(64);
  std::vector<bool> indexed(entries.Count(), true);
  for (size_t i = 0; i < entries.Count(); i += 3) {
    entries.index.Remove(entries.Entry(i));
    indexed[i] = false;
  }
  for (int round = 0; round < 200; ++round) {  // past several closings and growths
    entries.Link(1000);
    indexed.push_back(true);
    const size_t leaving = (round * 7) % entries.Count();
    if (indexed[leaving]) {
      entries.index.Remove(entries.Entry(leaving));
      indexed[leaving] = false;
    }
  }
  EXPECT_EQ(entries.index.CountDown(1), 0u);
  for (size_t i = 0; i < entries.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries.Timeout(i), indexed[i] ? 999u : 1000u);
  }
}

TEST(PendingIndex, EmptiedIndexStartsAgainFromTheFront) {
  IndexedEntries entries(3);
  for (size_t i = 0; i < 3; ++i) entries.index.Remove(entries.Entry(i));
  PendingRequest* next = entries.Link(1000);
  EXPECT_EQ(next->indexSlot, 0u);
  EXPECT_EQ(entries.index.CountDown(1), 0u);
  EXPECT_EQ(entries.Timeout(3), 999u);
  EXPECT_EQ(entries.Timeout(0), 1000u);
}

TEST(PendingIndex, ArrayThatCannotGrowLeavesTheIndexAsItWas) {
  IndexedEntries entries(4);  // the first array is full
  PendingRequest refused = {};
  SvcMessage message(1);
  message.SetTimeout(1000);
  refused.message = &message;
  ArmAllocationFailures(1);
  const bool added = entries.index.Add(&refused);
  const AllocationCount count = DisarmAllocationFailures();
  EXPECT_TRUE(count.failed);
  EXPECT_FALSE(added);

  EXPECT_EQ(entries.index.CountDown(1), 0u);
  EXPECT_EQ(message.Timeout(), 1000u);
  for (size_t i = 0; i < entries.Count(); ++i) EXPECT_EQ(entries.Timeout(i), 999u);
  EXPECT_NE(entries.Link(1000), nullptr);  // and it grows once memory comes back
  EXPECT_EQ(entries.index.CountDown(1), 0u);
  EXPECT_EQ(entries.Timeout(4), 999u);
}

}  // namespace
