// The process-wide sequence counter: its seed, its wrap, and its use from several threads.
#include "sequence_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "message_test_support.h"
#include "svc_message.h"

namespace {

TEST(SequenceCounter, IsSeededFromTheTickCountAtLoad) {
  // Nothing has taken a number yet in this process, so the counter still holds its seed, taken
  // when the executable was loaded: not later than now and not long before.
  DWORD seed = SequenceCounter.next.load();
  DWORD now = GetTickCount();
  EXPECT_LE(now - seed, 60000u) << "seed " << seed << ", tick count now " << now;
}

TEST(SequenceCounter, NumberAfterTheLargestIsZero) {
  KeptSequenceCounter kept;
  SequenceCounter.next = 0xFFFFFFFFu;
  EXPECT_EQ(TakeSequenceNumber(), 0xFFFFFFFFu);
  EXPECT_EQ(TakeSequenceNumber(), 0u);
  EXPECT_EQ(SequenceCounter.next.load(), 1u);
}

TEST(SequenceCounter, AssignSequenceTakesTheCurrentValueAndAdvances) {
  KeptSequenceCounter kept;
  SequenceCounter.next = 0xFFFFFFFFu;
  SvcMessage message(0);
  message.AssignSequence();
  EXPECT_EQ(message.Sequence(), 0xFFFFFFFFu);
  message.AssignSequence();
  EXPECT_EQ(message.Sequence(), 0u);
}

using SequenceTest = MessageTest;

TEST_F(SequenceTest, TwoRequestsOfOneMessageGetConsecutiveNumbers) {
  SvcMessage message(1);
  Bytes first = TakeBlock(message.BuildRequest());
  DWORD firstSequence = message.Sequence();
  Bytes second = TakeBlock(message.BuildRequest());
  EXPECT_EQ(message.Sequence(), firstSequence + 1);
  EXPECT_EQ(Get32(first, AtSequence), firstSequence);
  EXPECT_EQ(Get32(second, AtSequence), firstSequence + 1);
}

TEST(SequenceCounter, ThreadsTakingNumbersAtOnceNeverShareOne) {
  KeptSequenceCounter kept;
  const int threads = 4;
  const int perThread = 20000;
  SequenceCounter.next = 0xFFFFF000u;  // across the wrap too
  std::vector<std::vector<DWORD>> taken(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&taken, t] {
      taken[t].reserve(perThread);
      for (int i = 0; i < perThread; ++i) {
        taken[t].push_back(TakeSequenceNumber());
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::vector<DWORD> all;
  for (const std::vector<DWORD>& numbers : taken) {
    all.insert(all.end(), numbers.begin(), numbers.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number was taken twice";
  EXPECT_EQ(SequenceCounter.next.load(), DWORD(0xFFFFF000u + threads * perThread));
}

}  // namespace
