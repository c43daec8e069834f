// The node registry: registration and its refusals, DeleteSvcNode waiting for a running
// dispatch and no dispatcher call after it, and the ticks that reach every registered node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

// For cases that need a registered node but no record of its calls. A tick comes with a null block
// and leaves nothing to release; a delivered block must be released here or it stays outstanding.
DWORD IPCAPI IgnoreAll(void*, void* block, DWORD) {
  if (block != nullptr) WkvipcOrdinal6(block);
  return 0;
}

// Starts the application with periodic ticks off, so a case can count exactly the ticks it makes
// by hand.
class NodeTest : public QueueCase {
 protected:
  void SetUp() override {
    QueueCase::SetUp();
    WkvipcSetTickPeriod(0);
    ASSERT_EQ(InitApplication(), 1u);
  }
};

TEST_F(NodeTest, RegistrationIsVisibleUntilDeleted) {
  EXPECT_EQ(SvcNodeExists("B"), 0u);
  ASSERT_EQ(CreateSvcNode("B", nullptr, &IgnoreAll), 1u);
  EXPECT_EQ(SvcNodeExists("B"), 1u);
  EXPECT_EQ(SvcNodeExists("b"), 0u);
  EXPECT_EQ(DeleteSvcNode("B"), 1u);
  EXPECT_EQ(SvcNodeExists("B"), 0u);
  EXPECT_EQ(DeleteSvcNode("B"), 0u);
  EXPECT_EQ(CreateSvcNode("B", nullptr, &IgnoreAll), 1u);  // the name is free again
  EXPECT_EQ(DeleteSvcNode("B"), 1u);
}

// One registration that must fail. The "Taken" entry is a duplicate only because the test
// registers that name first.
struct Refusal {
  const char* what;
  const char* name;
  IpcDispatcher dispatcher;
};

// Names the case in test names and messages.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.what; }

class RefusedRegistration : public NodeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRegistration, ReturnsZeroAndRegistersNothing) {
  ASSERT_EQ(CreateSvcNode("Taken", nullptr, &IgnoreAll), 1u);
  EXPECT_EQ(CreateSvcNode(GetParam().name, nullptr, GetParam().dispatcher), 0u);
  // A tick without a name returns how many nodes it reached, so a refused registration that had
  // slipped in would make this 2.
  EXPECT_EQ(WkvipcTick(nullptr, 1), 1u);  // "Taken" alone is registered
  EXPECT_EQ(DeleteSvcNode("Taken"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRegistration,
                         ::testing::Values(Refusal{"NullName", nullptr, &IgnoreAll},
                                           Refusal{"EmptyName", "", &IgnoreAll},
                                           Refusal{"NullDispatcher", "B", nullptr},
                                           Refusal{"NameAlreadyRegistered", "Taken", &IgnoreAll}));

TEST_F(NodeTest, DeleteSvcNodeWaitsForTheRunningDispatch) {
  Gate entered, release;
  std::atomic<bool> deleteReturnedDuringDispatch{false};
  std::promise<DWORD> deleted;
  // A shared future lets the dispatcher and this thread each poll the result through a copy of
  // their own.
  const std::shared_future<DWORD> deleteResult = deleted.get_future().share();
  // Holds the dispatch open until released, then polls without waiting: a result that is ready at
  // that point means the deletion returned while this dispatch was still running.
  RecordingNode receiver("B", [&, deleteResult](void*, DWORD) {
    entered.Open();
    release.WaitOpen();
    deleteReturnedDuringDispatch =
        deleteResult.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  // The deletion must start with the dispatch already inside; otherwise it could find nothing to
  // wait for and return at once.
  ASSERT_TRUE(entered.WaitOpen());

  std::thread deleter([&] { deleted.set_value(receiver.Delete()); });
  // The name goes at once; the call itself must wait for the dispatch.
  while (SvcNodeExists("B") != 0) std::this_thread::yield();
  EXPECT_EQ(deleteResult.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Has to come before the join: the deleter waits for the dispatch, and the dispatch waits for
  // this gate.
  release.Open();
  deleter.join();

  EXPECT_EQ(deleteResult.get(), 1u);
  EXPECT_FALSE(deleteReturnedDuringDispatch);
  EXPECT_EQ(receiver.Deliveries().size(), 1u);
}

TEST_F(NodeTest, NoDispatchReachesADeletedNode) {
  RecordingNode receiver("B");
  ASSERT_EQ(receiver.Delete(), 1u);

  // A block for a missing receiver is still accepted; the queue counts it as unknownReceivers and
  // releases it itself.
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  EXPECT_EQ(WkvipcTick(nullptr, 10), 0u);
  EXPECT_EQ(WkvipcTick("B", 10), 0u);
  WkvipcSetTickPeriod(1);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  EXPECT_TRUE(receiver.Calls().empty());
  EXPECT_EQ(Counters().unknownReceivers, 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(NodeTest, DeleteSvcNodeFromTheNodesOwnDispatchReturns) {
  std::atomic<DWORD> result{0};
  // The wait for running dispatches must leave out the one that makes the call, or the deletion
  // would wait for itself for ever.
  RecordingNode receiver("B", [&](void*, DWORD) { result = DeleteSvcNode("B"); });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(SvcNodeExists("B"), 0u);
}

TEST_F(NodeTest, ManualTickReachesEveryNodeOnTheCallingThread) {
  RecordingNode a("A"), b("B"), c("C");
  EXPECT_EQ(WkvipcTick(nullptr, 40), 3u);
  for (RecordingNode* node : {&a, &b, &c}) {
    // Manual ticks run on this thread before WkvipcTick returns, so no wait is needed.
    ASSERT_EQ(node->Ticks().size(), 1u) << node->Name();
    EXPECT_EQ(node->Ticks()[0].param, 40u);
    EXPECT_EQ(node->Ticks()[0].thread, std::this_thread::get_id());
  }
  // The counter goes up once per node reached, not once per WkvipcTick call.
  EXPECT_EQ(Counters().ticks, 3u);
}

TEST_F(NodeTest, ManualTickOfANamedNodeReachesOnlyThatNode) {
  RecordingNode a("A"), b("B");
  EXPECT_EQ(WkvipcTick("B", 7), 1u);
  EXPECT_EQ(WkvipcTick("Nobody", 7), 0u);
  EXPECT_TRUE(a.Calls().empty());
  ASSERT_EQ(b.Ticks().size(), 1u);
  EXPECT_EQ(b.Ticks()[0].param, 7u);
}

TEST_F(NodeTest, PeriodicTicksCarryTheTimeSinceEachNodesPreviousTick) {
  const DWORD period = 20;
  // Taken before the nodes exist, so the measured wall time covers everything their ticks can
  // claim.
  const auto start = std::chrono::steady_clock::now();
  RecordingNode a("A"), b("B");
  WkvipcSetTickPeriod(period);
  ASSERT_TRUE(a.WaitForTicks(4));
  ASSERT_TRUE(b.WaitForTicks(4));
  WkvipcSetTickPeriod(0);
  // Deletion waits for a running tick and lets no later one in, so the lists are final before the
  // clock is read again.
  a.Delete();
  b.Delete();
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  for (RecordingNode* node : {&a, &b}) {
    const std::vector<RecordingNode::Call> ticks = node->Ticks();
    // With four ticks the sum must reach (4 - 1) * 20 = 60. The first tick has no earlier one to
    // measure from, so the lower bound leaves it out.
    DWORD total = 0;
    for (const RecordingNode::Call& tick : ticks) {
      EXPECT_NE(tick.thread, std::this_thread::get_id());
      total += tick.param;
    }
    // The ticks are at least a period apart, and together never claim more time than passed.
    EXPECT_GE(total, (ticks.size() - 1) * period) << node->Name();
    EXPECT_LE(total, static_cast<DWORD>(wall.count())) << node->Name();
  }
}

}  // namespace
}  // namespace wkvipc_test
