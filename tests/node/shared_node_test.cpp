// One node of a name for every user at once (SharedNode): users on several threads send side by
// side through it, under each thing the library may do with a second registration of the name;
// the process never holds two registrations; a user that comes while the last one deletes the
// node waits until DeleteSvcNode has returned; a node that cannot be made leaves nothing behind.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "allocation_failures.h"
#include "echo_service.h"
#include "ipc_entry_points.h"
#include "node_test_support.h"
#include "reply_codes.h"
#include "shared_node.h"
#include "svc_message.h"
#include "svc_node.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

namespace {

const char Shared[] = "Shared";

// The registrations of "Shared", as the queue tells them.
class RegistrationWatch {
 public:
  RegistrationWatch() { WkvipcSetRegistrationSink(&Sink, this); }
  ~RegistrationWatch() { WkvipcSetRegistrationSink(nullptr, nullptr); }
  std::atomic<DWORD> mostAtOnce{0};
  std::atomic<DWORD> registrations{0};
  std::atomic<DWORD> refusals{0};

 private:
  static void IPCAPI Sink(void* context, const char* event, const WkvipcRegistration* r) {
    if (strcmp(r->name, Shared) != 0) return;
    RegistrationWatch& self = *static_cast<RegistrationWatch*>(context);
    if (strcmp(event, "register") == 0) ++self.registrations;
    if (strcmp(event, "refuse-register") == 0) ++self.refusals;
    if (r->registered > self.mostAtOnce) self.mostAtOnce = r->registered;
  }
};

class SharedNodeTest : public QueueTest {};

// One exchange through the node, waiting in the thread's message loop; its reply code.
DWORD ExchangeThrough(SvcNode& node) {
  SvcMessage message(7);
  message.SetDestination("Echo");
  message.SetTimeout(100000);
  if (!node.SendRequest(&message)) node.WithdrawRequest(&message);
  return message.ReplyCode();
}

class SharedNodeUnderRules : public SharedNodeTest,
                             public ::testing::WithParamInterface<const char*> {};

// Users come and go on eight threads at once, each sending while the others do.
TEST_P(SharedNodeUnderRules, UsersOnManyThreadsShareOneRegistration) {
  ASSERT_EQ(WkvipcApplyPlans(GetParam()), 1u);
  EchoService echo("Echo");
  RegistrationWatch watch;
  SharedNode shared(Shared, DispatchMode);
  const int threads = 8, rounds = 25;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> users;
  for (int t = 0; t < threads; ++t)
    users.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        const SharedNodeUse use(shared);
        if (use.Node() != nullptr && ExchangeThrough(*use.Node()) == 0) ++succeeded;
      }
    });
  for (std::thread& user : users) user.join();
  EXPECT_EQ(succeeded, threads * rounds);
  EXPECT_EQ(watch.mostAtOnce, 1u);
  EXPECT_EQ(watch.refusals, 0u);
  EXPECT_GE(watch.registrations, 1u);
  EXPECT_EQ(shared.Users(), 0u);
  EXPECT_EQ(SvcNodeExists(Shared), 0u);
}

INSTANTIATE_TEST_SUITE_P(DuplicateNames, SharedNodeUnderRules,
                         ::testing::ValuesIn(DuplicateNamePlans), DuplicateNamePlanCaseName);

TEST_F(SharedNodeTest, UsersOnOneThreadGetTheSameNode) {
  SharedNode shared(Shared, DispatchMode);
  SvcNode* outer = shared.Join();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(SvcNodeExists(Shared), 1u);
  SvcNode* inner = shared.Join();
  EXPECT_EQ(inner, outer);
  EXPECT_EQ(shared.Users(), 2u);
  shared.Leave();
  EXPECT_EQ(SvcNodeExists(Shared), 1u);  // the outer user still has it
  shared.Leave();
  EXPECT_EQ(SvcNodeExists(Shared), 0u);
}

// The last user's DeleteSvcNode, held until the test lets it go.
std::mutex deletionLock;
std::condition_variable deletionChanged;
bool deletionBegun = false, deletionReleased = false, deletionReturned = false;

DWORD IPCAPI HeldDeleteSvcNode(const char* name) {
  std::unique_lock<std::mutex> hold(deletionLock);
  deletionBegun = true;
  deletionChanged.notify_all();
  deletionChanged.wait(hold, [] { return deletionReleased; });
  hold.unlock();
  const DWORD deleted = DeleteSvcNode(name);
  hold.lock();
  deletionReturned = true;
  return deleted;
}

// A user that comes while the last one deletes the node neither uses that node nor registers one
// of its own before DeleteSvcNode has returned: a library that refuses a second registration
// would refuse it, and one that keeps both would send to either.
TEST_F(SharedNodeTest, UserThatComesDuringTheDeletionRegistersOnlyAfterIt) {
  RegistrationWatch watch;
  SharedNode shared(Shared, DispatchMode);
  ASSERT_NE(shared.Join(), nullptr);
  IpcEntryPoints.DeleteSvcNode = &HeldDeleteSvcNode;
  std::thread last([&] { shared.Leave(); });
  {
    std::unique_lock<std::mutex> hold(deletionLock);
    ASSERT_TRUE(
        deletionChanged.wait_for(hold, std::chrono::seconds(20), [] { return deletionBegun; }));
  }
  std::atomic<bool> joined{false};
  bool joinedBeforeTheDeletionReturned = true;
  SvcNode* next = nullptr;
  std::thread newcomer([&] {
    next = shared.Join();
    std::lock_guard<std::mutex> hold(deletionLock);
    joinedBeforeTheDeletionReturned = !deletionReturned;
    joined = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(joined);
  EXPECT_EQ(watch.registrations, 1u);
  {
    std::lock_guard<std::mutex> hold(deletionLock);
    deletionReleased = true;
    deletionChanged.notify_all();
  }
  last.join();
  newcomer.join();
  EXPECT_FALSE(joinedBeforeTheDeletionReturned);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(watch.registrations, 2u);
  EXPECT_EQ(watch.mostAtOnce, 1u);
  EXPECT_EQ(watch.refusals, 0u);
  shared.Leave();
  EXPECT_EQ(SvcNodeExists(Shared), 0u);
}

// Each allocation of the first user failing in turn: it gets no node and nothing stays
// registered or held (the leak checker sees what stays allocated), or a node whose exchanges
// succeed or fail at once (a node without its pending pool sends nothing); either way the next
// user makes the node afresh.
TEST_F(SharedNodeTest, NodeThatCannotBeMadeLeavesNothingBehind) {
  EchoService echo("Echo");
  SharedNode shared(Shared, DispatchMode);
  for (unsigned failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    ArmAllocationFailures(failAt);
    SvcNode* node = shared.Join();
    const AllocationCount count = DisarmAllocationFailures();
    if (node != nullptr) {
      const DWORD code = ExchangeThrough(*node);
      EXPECT_TRUE(code == 0 || code == ReplySendFailed) << code;
      shared.Leave();
    }
    EXPECT_EQ(shared.Users(), 0u);
    EXPECT_EQ(SvcNodeExists(Shared), 0u);
    if (!count.failed) {
      EXPECT_NE(node, nullptr);
      break;
    }
    SvcNode* next = shared.Join();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ExchangeThrough(*next), 0u);
    shared.Leave();
  }
}

}  // namespace
