// Injected faults: each does what it says, passes what it should leave alone, and leaves the
// block account at zero; the random mode repeats itself for the same seed and, under load from
// several threads, accounts for every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

// Starts each case with the application running and no periodic ticks, so what a receiver records
// comes from the blocks and ticks that the case itself causes. A case that wants periodic ticks
// sets the period in its own body.
class FaultTest : public QueueCase {
 protected:
  void SetUp() override {
    QueueCase::SetUp();
    WkvipcSetTickPeriod(0);
    // A fatal failure here makes gtest skip the body, so no case runs against an application that
    // did not start.
    ASSERT_EQ(InitApplication(), 1u);
  }

  // Keeps the order of the calls, so one comparison shows both which blocks arrived and in what
  // order.
  static std::vector<DWORD> Sequences(const std::vector<RecordingNode::Call>& calls) {
    std::vector<DWORD> sequences;
    for (const RecordingNode::Call& call : calls) sequences.push_back(call.sequence);
    return sequences;
  }
};

TEST_F(FaultTest, RefusedEnqueuesLeaveTheBlockWithItsSender) {
  RecordingNode receiver("B");
  // Both enqueue functions draw on this one count: EnqueueMessage uses the first refusal,
  // EnqueueMessage2 the second, and the third call gets through.
  WkvipcRefuseEnqueues(2);
  void* block = MakeBlock({"A", "B", KindRequest, 0, 5});

  EXPECT_EQ(EnqueueMessage(block), 0u);
  EXPECT_EQ(EnqueueMessage2(block, 1), 0u);
  EXPECT_EQ(EnqueueMessage(block), 1u);  // the same block, still the sender's to send

  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Counters().refused, 2u);
  EXPECT_EQ(Counters().enqueued, 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, LateRefusalHoldsTheCallerWhileTheQueueGoesOn) {
  RecordingNode receiver("B");
  // Held until the test ends the hold, so that a queue that the held refusal blocked would show
  // as a caller that has already returned; the hold's own end lies beyond the test's time limit.
  WkvipcRefuseEnqueuesLate(1, 60000);
  void* refused = MakeBlock({"A", "B", KindRequest, 0, 5});
  DWORD result = 2;
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    result = EnqueueMessage(refused);
    returned = true;
  });
  // The refusal is counted when it is decided, before it holds its caller.
  for (int i = 0; i < 1000 && Counters().refused == 0; ++i) Sleep(1);
  EXPECT_EQ(Counters().refused, 1u);
  // The queue is not blocked by a refusal that holds its caller: another enqueue and a tick
  // complete while the held caller is still inside its enqueue.
  void* passing = MakeBlock({"C", "B", KindRequest, 0, 6});
  EXPECT_EQ(EnqueueMessage(passing), 1u);
  EXPECT_EQ(WkvipcTick("B", 5), 1u);
  EXPECT_FALSE(returned) << "the other enqueue and the tick waited for the held refusal";
  WkvipcEndHeldRefusals();
  sender.join();
  EXPECT_TRUE(returned);

  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Counters().refused, 1u);
  EXPECT_EQ(FreeMessage(refused), 1u);  // still the sender's
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

using Allocate = void*(IPCAPI*)(DWORD size);

TEST_F(FaultTest, FailedAllocationsCountBothAllocatorsAndThenEnd) {
  WkvipcFailAllocations(3);
  const Allocate allocators[] = {&WkvipcOrdinal5, &AllocateMessage, &WkvipcOrdinal5};
  for (Allocate allocate : allocators) EXPECT_EQ(allocate(64), nullptr);

  // Shows that the three failures were one shared count. If each allocator had its own count of
  // three, the loop would have used two of WkvipcOrdinal5's and one of AllocateMessage's, and both
  // of these calls would still fail.
  void* first = AllocateMessage(64);
  void* second = WkvipcOrdinal5(64);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(Counters().failedAllocations, 3u);
  // Only the two successful allocations enter the account; the three failed ones leave no trace in
  // it.
  EXPECT_EQ(Counters().blocksOutstanding, 2u);
  FreeMessage(first);
  FreeMessage(second);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, DropMeetsTheNextReplyOnlyAndReleasesIt) {
  RecordingNode receiver("B");
  // The single drop waits for a reply: request 1 and ping 2 pass without using it up, reply 3
  // takes it, and ping reply 4 finds it spent.
  WkvipcFaultReplies(WkvipcDrop, 1, 0);
  for (const BlockFields& fields :
       {BlockFields{"A", "B", KindRequest, 0, 1}, BlockFields{"A", "B", KindPing, 0, 2},
        BlockFields{"A", "B", KindReply, 0, 3}, BlockFields{"A", "B", KindPingReply, 0, 4}})
    ASSERT_EQ(EnqueueMessage(MakeBlock(fields)), 1u);  // a dropped reply counts as accepted
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  EXPECT_EQ(Sequences(receiver.Deliveries()), (std::vector<DWORD>{1, 2, 4}));
  EXPECT_EQ(Counters().dropped, 1u);
  // The receiver never saw block 3, so the account reaches zero only if the queue released the
  // dropped block itself.
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, CountedFaultMeetsAsManyRepliesAsAsked) {
  RecordingNode receiver("B");
  // Ping replies count as replies here: 1 and 2 use up the two drops, 3 and 4 arrive.
  WkvipcFaultReplies(WkvipcDrop, 2, 0);
  for (DWORD sequence = 1; sequence <= 4; ++sequence)
    ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindPingReply, 0, sequence})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Sequences(receiver.Deliveries()), (std::vector<DWORD>{3, 4}));
}

TEST_F(FaultTest, DelayedReplyArrivesAfterBlocksEnqueuedLater) {
  RecordingNode receiver("B");
  // Only reply 1 is held back; reply 3 finds the count spent and overtakes it, which gives 2, 3,
  // 1. The order relies on the two later enqueues being made well within the delay.
  WkvipcFaultReplies(WkvipcDelay, 1, 300);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 1})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 2})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 3})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);  // idle only once the delayed reply is delivered

  EXPECT_EQ(Sequences(receiver.Deliveries()), (std::vector<DWORD>{2, 3, 1}));
  EXPECT_EQ(Counters().delayed, 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, DuplicatedReplyArrivesTwiceAsTwoBlocks) {
  RecordingNode receiver("B");
  WkvipcFaultReplies(WkvipcDuplicate, 1, 0);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 7, {"answer"}})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  const std::vector<RecordingNode::Call> deliveries = receiver.Deliveries();
  // Must be fatal, because the lines below index both deliveries.
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].bytes, deliveries[1].bytes);
  EXPECT_EQ(deliveries[1].sequence, 7u);
  EXPECT_EQ(Counters().duplicated, 1u);
  EXPECT_EQ(Counters().delivered, 2u);
  EXPECT_EQ(Counters().refusedReleases, 0u);  // two blocks, each released once
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, ReplyFaultCanBeCancelled) {
  RecordingNode receiver("B");
  WkvipcFaultReplies(WkvipcDrop, 5, 0);
  // The later call replaces the earlier one: none of the five armed drops is left, even though
  // this call names a count of five as well.
  WkvipcFaultReplies(WkvipcDeliver, 5, 0);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 1})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(receiver.Deliveries().size(), 1u);
}

TEST_F(FaultTest, RandomFaultsRepeatForTheSameSeed) {
  // Delivery inside the enqueue puts all events on this thread in one fixed order. With a delivery
  // thread, two runs of the same seed could interleave differently.
  WkvipcSetSynchronousDelivery(1);
  RecordingNode receiver("B");
  // The seed comes first, then the chances in percent: 20 each to refuse, drop and duplicate, and
  // none to delay, since a delay would bring in the clock, which no seed fixes.
  const WkvipcRandomFaults chances{1234, 20, 20, 0, 20, 0};
  auto run = [&] {
    TraceRecorder trace;
    // Setting the chances again restarts the random sequence from the seed; without this the
    // second run would carry on where the first stopped.
    EXPECT_EQ(WkvipcSetRandomFaults(&chances), 1u);
    for (DWORD sequence = 0; sequence < 200; ++sequence) {
      void* block = MakeBlock({"A", "B", KindReply, 0, sequence});
      // A refused block still belongs to the sender, so it has to be freed here or the account
      // would not end at zero.
      if (EnqueueMessage(block) == 0) FreeMessage(block);
    }
    return trace.Events();
  };

  const std::vector<std::string> first = run();
  const std::vector<std::string> second = run();

  EXPECT_EQ(first, second);
  // Two traces without a single fault would be equal too, so each kind of event must have occurred
  // at least once.
  for (const char* event : {"refuse", "drop", "duplicate", "deliver"})
    EXPECT_NE(std::find(first.begin(), first.end(), event), first.end()) << event;
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(FaultTest, RandomFaultsStayOnUntilSwitchedOff) {
  // With delivery inside the enqueue, the receiver's list can be read straight after the loop
  // without waiting for idle.
  WkvipcSetSynchronousDelivery(1);
  RecordingNode receiver("B");
  const WkvipcRandomFaults dropAll{1, 0, 100, 0, 0, 0};
  ASSERT_EQ(WkvipcSetRandomFaults(&dropAll), 1u);
  for (DWORD sequence = 0; sequence < 10; ++sequence)
    ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, sequence})), 1u);
  EXPECT_TRUE(receiver.Deliveries().empty());

  ASSERT_EQ(WkvipcSetRandomFaults(nullptr), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 99})), 1u);
  EXPECT_EQ(receiver.Deliveries().size(), 1u);
  // Replies 0 to 9 were dropped; reply 99 came after the switch-off and adds nothing.
  EXPECT_EQ(Counters().dropped, 10u);
}

TEST_F(FaultTest, RandomChancesOutOfRangeAreRejected) {
  // Each chance is within range by itself, but 60, 30 and 20 add up to 110, more than a single
  // reply can share out. The other set fails on one chance above 100.
  const WkvipcRandomFaults tooMuch{1, 0, 60, 30, 20, 5};
  const WkvipcRandomFaults refuseTooOften{1, 101, 0, 0, 0, 0};
  EXPECT_EQ(WkvipcSetRandomFaults(&tooMuch), 0u);
  EXPECT_EQ(WkvipcSetRandomFaults(&refuseTooOften), 0u);

  RecordingNode receiver("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindReply, 0, 1})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));  // no random mode was switched on
}

TEST_F(FaultTest, RandomFaultsUnderLoadAccountForEveryBlock) {
  const int senders = 4;
  const DWORD blocksEach = 250;
  std::atomic<DWORD> refusedBySender{0};
  RecordingNode b("B"), c("C");
  WkvipcSetTickPeriod(1);  // ticks race with the deliveries, as they may in a real library
  const WkvipcRandomFaults chances{99, 10, 10, 10, 10, 5};
  ASSERT_EQ(WkvipcSetRandomFaults(&chances), 1u);

  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender) {
    threads.emplace_back([&, sender] {
      for (DWORD i = 0; i < blocksEach; ++i) {
        const char* receivers[] = {"B", "C", "Nobody"};
        const WORD kinds[] = {KindRequest, KindReply, KindPing, KindPingReply};
        // Receivers repeat every 3 blocks and kinds every 4, so each sender covers all 12 pairs in
        // any 12 consecutive blocks. For example, sender 1 with i = 4 sends to "C" (4 % 3 = 1) a
        // KindReply ((4 + 1) % 4 = 1).
        void* block = MakeBlock({"A", receivers[i % 3], kinds[(i + sender) % 4], 0, i});
        if (EnqueueMessage(block) == 0) {
          ++refusedBySender;
          FreeMessage(block);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Switched off only after the join, so every block was sent under the faults. The idle wait then
  // lets delayed blocks arrive before the counters are read.
  WkvipcSetRandomFaults(nullptr);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  WkvipcSetTickPeriod(0);

  const WkvipcCounters counters = Counters();
  // Each of the 4 * 250 = 1000 enqueue calls was either accepted or refused, with nothing counted
  // twice or lost.
  EXPECT_EQ(counters.enqueued + counters.refused, senders * blocksEach);
  EXPECT_EQ(counters.refused, refusedBySender.load());
  // Every accepted block and every extra copy ends in exactly one of three ways: delivered,
  // without a receiver (those for "Nobody"), or dropped. A duplicated reply to "B" adds one to
  // enqueued, one to duplicated and two to delivered. Delayed blocks need no term of their own, as
  // they end in the same ways.
  EXPECT_EQ(counters.delivered + counters.unknownReceivers + counters.dropped,
            counters.enqueued + counters.duplicated);
  EXPECT_EQ(b.Deliveries().size() + c.Deliveries().size(), counters.delivered);
  EXPECT_EQ(counters.refusedReleases, 0u);
  EXPECT_EQ(counters.blocksOutstanding, 0u);
}

}  // namespace
}  // namespace wkvipc_test
