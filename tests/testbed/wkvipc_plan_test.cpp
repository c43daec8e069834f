// The choices that a real library may make otherwise than the stand-in's defaults, switched on by
// name: DeleteSvcNode that leaves running dispatches alone, delivery on the sender's thread, and
// ticks that come while a delivery's dispatch runs, beside it on the tick thread or nested inside
// a library call that the dispatch makes. A list with a name that is not a plan changes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WkvipcSetTickPeriod(0);
    ASSERT_EQ(InitApplication(), 1u);
  }
  void TearDown() override {
    TermApplication();
    WkvipcSetSynchronousDelivery(0);
    WkvipcSetDeleteWaitsForDispatches(1);
    WkvipcSetNoWaitDeleteGrace(WkvipcDefaultNoWaitDeleteGrace);
    WkvipcSetTickDuringDelivery(0);
  }
};

struct PlanList {
  const char* what;
  const char* plans;
  DWORD accepted;
};

void PrintTo(const PlanList& value, std::ostream* out) { *out << value.what; }

class PlanLists : public PlanTest, public ::testing::WithParamInterface<PlanList> {};

// A refused list leaves delivery where it was, on the delivery thread, even when it names
// sync-delivery first; an accepted one that names it moves delivery to the sender's thread.
TEST_P(PlanLists, AreAcceptedOrRefusedWhole) {
  const std::string plans = GetParam().plans == nullptr ? "" : GetParam().plans;
  const bool names_sync = plans.find("sync-delivery") != std::string::npos;
  EXPECT_EQ(WkvipcApplyPlans(GetParam().plans), GetParam().accepted);

  RecordingNode receiver("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  const bool onSender = receiver.Deliveries()[0].thread == std::this_thread::get_id();
  EXPECT_EQ(onSender, GetParam().accepted == 1 && names_sync);
  // The receiver goes with this scope, perhaps while a tick beside the delivery still runs in it:
  // its deletion waits for that tick.
  WkvipcSetDeleteWaitsForDispatches(1);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PlanLists,
    ::testing::Values(PlanList{"Null", nullptr, 1}, PlanList{"Empty", "", 1},
                      PlanList{"One", "sync-delivery", 1},
                      PlanList{"Every",
                               "delete-nowait,sync-delivery,tick-beside-delivery,"
                               "tick-inside-delivery",
                               1},
                      PlanList{"Unknown", "bogus", 0},
                      PlanList{"UnknownAfterAKnownOne", "sync-delivery,bogus", 0},
                      PlanList{"EmptyName", "sync-delivery,,delete-nowait", 0},
                      PlanList{"TrailingComma", "sync-delivery,", 0},
                      PlanList{"Spaces", "sync-delivery, delete-nowait", 0},
                      PlanList{"WrongCase", "Sync-Delivery", 0}));

TEST_F(PlanTest, DeleteNoWaitReturnsWhileTheDispatchStillRuns) {
  ASSERT_EQ(WkvipcApplyPlans("delete-nowait"), 1u);
  const DWORD unknownBefore = Counters().unknownReceivers;
  Gate entered, release;
  std::atomic<bool> ranAfterDelete{false};
  std::atomic<bool> deleted{false};
  RecordingNode receiver("B", [&](void*, DWORD) {
    entered.Open();
    release.WaitOpen();
    ranAfterDelete = deleted.load();
  });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_TRUE(entered.WaitOpen());

  EXPECT_EQ(receiver.Delete(), 1u);  // returns with the dispatch held: no wait for it
  deleted = true;
  EXPECT_EQ(SvcNodeExists("B"), 0u);
  release.Open();
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_TRUE(ranAfterDelete);
  // Still, nothing reaches the node after its deletion.
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  EXPECT_EQ(WkvipcTick(nullptr, 10), 0u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(receiver.Calls().size(), 1u);
  EXPECT_EQ(Counters().unknownReceivers - unknownBefore, 1u);
}

// A thread that has made its call may still be some way from the dispatcher's first touch of its
// node: a non-waiting Delete does not count the call as running, and return, before the grace
// has passed or the dispatch has ended. Here the dispatch takes its time at the start, well
// inside a grace that is long for the test.
TEST_F(PlanTest, DeleteNoWaitDoesNotReturnBeforeADispatchJustCalledCanBeInside) {
  ASSERT_EQ(WkvipcApplyPlans("delete-nowait"), 1u);
  WkvipcSetNoWaitDeleteGrace(PatienceMs);
  Gate called;
  std::atomic<bool> deleted{false};
  std::atomic<bool> deletedBeforeItsStart{true};
  RecordingNode receiver("B", [&](void*, DWORD) {
    called.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "getting inside"
    deletedBeforeItsStart = deleted.load();
  });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_TRUE(called.WaitOpen());

  EXPECT_EQ(receiver.Delete(), 1u);
  deleted = true;
  EXPECT_FALSE(deletedBeforeItsStart);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
}

TEST_F(PlanTest, SyncDeliveryDispatchesOnTheSendersThread) {
  ASSERT_EQ(WkvipcApplyPlans("sync-delivery"), 1u);
  RecordingNode receiver("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_EQ(receiver.Deliveries().size(), 1u);  // before the enqueue returned
  EXPECT_EQ(receiver.Deliveries()[0].thread, std::this_thread::get_id());
}

TEST_F(PlanTest, WithoutAPlanNoTickComesDuringADelivery) {
  const DWORD ticksBefore = Counters().ticks;
  RecordingNode receiver("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(receiver.Deliveries().size(), 1u);
  EXPECT_TRUE(receiver.Ticks().empty());
  EXPECT_EQ(Counters().ticks, ticksBefore);
}

TEST_F(PlanTest, TickBesideDeliveryTicksTheReceiverOnTheTickThreadWhileItsDispatchRuns) {
  ASSERT_EQ(WkvipcApplyPlans("tick-beside-delivery"), 1u);
  std::atomic<bool> tickCameDuringDelivery{false};
  RecordingNode* self = nullptr;
  RecordingNode other("C");
  RecordingNode receiver("B", [&](void* block, DWORD) {
    if (block != nullptr) tickCameDuringDelivery = self->WaitForTicks(1);
  });
  self = &receiver;
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  EXPECT_TRUE(tickCameDuringDelivery);
  const std::vector<RecordingNode::Call> ticks = receiver.Ticks();
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_NE(ticks[0].thread, receiver.Deliveries()[0].thread);
  EXPECT_TRUE(other.Ticks().empty());  // the receiver alone
}

// A dispatch that makes one library call, or two, and counts the ticks that reach it nested
// inside its own delivery.
struct NestingNode {
  enum Call { Ordinal6, Free, Enqueue, Enqueue2 };
  Call call;
  std::atomic<int> depth{0};
  std::atomic<int> nestedTicks{0};
  std::atomic<int> otherTicks{0};

  static DWORD IPCAPI Dispatch(void* context, void* block, DWORD) {
    NestingNode* node = static_cast<NestingNode*>(context);
    const int depth = ++node->depth;
    if (block == nullptr) {
      ++(depth > 1 ? node->nestedTicks : node->otherTicks);
    } else {
      switch (node->call) {
        case Ordinal6:
          WkvipcOrdinal6(block);
          break;
        case Free:
          FreeMessage(block);
          break;
        case Enqueue:  // a second call follows; the tick comes once per delivery
          EnqueueMessage(MakeBlock({"B", "C"}));
          WkvipcOrdinal6(block);
          break;
        case Enqueue2:
          EnqueueMessage2(MakeBlock({"B", "C"}), 0);
          WkvipcOrdinal6(block);
          break;
      }
    }
    --node->depth;
    return 0;
  }
};

class TickInsideDelivery : public PlanTest,
                           public ::testing::WithParamInterface<NestingNode::Call> {};

TEST_P(TickInsideDelivery, TicksTheReceiverOnceNestedInTheFirstLibraryCallOfItsDispatch) {
  ASSERT_EQ(WkvipcApplyPlans("tick-inside-delivery"), 1u);
  NestingNode node;
  node.call = GetParam();
  RecordingNode sink("C");
  ASSERT_EQ(CreateSvcNode("B", &node, &NestingNode::Dispatch), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(DeleteSvcNode("B"), 1u);

  EXPECT_EQ(node.nestedTicks, 2);  // one for each delivery
  EXPECT_EQ(node.otherTicks, 0);
  // The sink's own deliveries tick the sink inside its release; a block's sender is not ticked.
  EXPECT_EQ(sink.Ticks().size(), sink.Deliveries().size());
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, TickInsideDelivery,
                         ::testing::Values(NestingNode::Ordinal6, NestingNode::Free,
                                           NestingNode::Enqueue, NestingNode::Enqueue2));

}  // namespace
}  // namespace wkvipc_test
