// A node with handlers of its own is on the queue only while the whole node exists: Served
// registers it once it is built and, with a DeleteSvcNode that does not wait for running
// dispatches, still lets no member go while a handler runs on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>

#include "node_test_support.h"
#include "wkvipc32.h"

namespace {

// A handler class without Served does not compile: it is abstract, and only Served completes
// it. The plain node, which has no handlers of its own, is made as it always was.
static_assert(std::is_abstract<EchoServiceNode>::value, "a handler class is made through Served");
static_assert(!std::is_constructible<EchoServiceNode, const char*>::value,
              "a handler class is made through Served");
static_assert(std::is_constructible<EchoService, const char*>::value,
              "Served makes a handler class");
static_assert(std::is_constructible<SvcNode, const char*, DWORD, DWORD, DWORD>::value,
              "the plain node keeps its constructor");

const char Client[] = "Client";
const char Lingering[] = "Lingering";

class ServedNodeTest : public QueueTest {};

// Writes down whether its node was on the queue while it was built, and while it goes.
class WatchingNode : public ServiceNode {
 public:
  WatchingNode(bool* onQueueWhileBuilt, bool* onQueueWhileGoing)
      : ServiceNode(Lingering, DispatchMode), whileGoing_(onQueueWhileGoing) {
    *onQueueWhileBuilt = SvcNodeExists(Lingering) != 0;
  }
  ~WatchingNode() override { *whileGoing_ = SvcNodeExists(Lingering) != 0; }

 private:
  bool* whileGoing_;
};

TEST_F(ServedNodeTest, NodeIsOnTheQueueOnlyWhileItIsWhole) {
  bool whileBuilt = true, whileGoing = true;
  {
    Served<WatchingNode> node(&whileBuilt, &whileGoing);
    EXPECT_NE(node.registered, 0u);
    EXPECT_NE(SvcNodeExists(Lingering), 0u);
  }
  EXPECT_FALSE(whileBuilt);
  EXPECT_FALSE(whileGoing);
  EXPECT_EQ(SvcNodeExists(Lingering), 0u);
}

// Tells, from its destructor, that the node's members are going.
struct Tripwire {
  std::atomic<bool>* tripped;
  ~Tripwire() { *tripped = true; }
};

// Holds its handler until the node's members go, or a while; then says what it found.
class SlowHandlerNode : public ServiceNode {
 public:
  SlowHandlerNode(std::atomic<bool>* membersGone, std::atomic<bool>* entered,
                  std::atomic<int>* sawMembersGone)
      : ServiceNode(Lingering, DispatchMode),
        entered_(entered),
        saw_(sawMembersGone),
        tripwire_{membersGone} {}
  int OnRequest(SvcMessage* message) override {
    *entered_ = true;
    // Long enough for a destructor that does not wait to get to the members.
    for (int waited = 0; waited < 300 && !*tripwire_.tripped; ++waited) Sleep(1);
    *saw_ = *tripwire_.tripped ? 1 : 0;
    message->SetReplyCode(0);
    return 1;
  }

 private:
  std::atomic<bool>* entered_;
  std::atomic<int>* saw_;
  Tripwire tripwire_;
};

TEST_F(ServedNodeTest, MembersOutliveAHandlerRunningOnAnotherThread) {
  WkvipcSetDeleteWaitsForDispatches(0);  // the fixture puts it back
  std::atomic<bool> membersGone{false}, entered{false};
  std::atomic<int> sawMembersGone{-1};
  SvcNode client(Client, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  SvcMessage request(5);
  {
    Served<SlowHandlerNode> node(&membersGone, &entered, &sawMembersGone);
    request.SetDestination(Lingering);
    ASSERT_EQ(client.SendRequest(&request, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
    while (!entered) Sleep(1);
  }
  EXPECT_EQ(sawMembersGone, 0) << "the node's members went while its handler still ran";
  EXPECT_TRUE(membersGone);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  client.WithdrawRequest(&request);  // the reply found the node gone, or completed it
}

}  // namespace
