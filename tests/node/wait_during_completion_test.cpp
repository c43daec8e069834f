// A waiting call whose exchange is being completed on another thread: a refused enqueue whose
// sequence a reply is completing waits for that completion in the waiting forms, and a quit in
// the message loop keeps the thread's window messages served until it is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "dispatch.h"
#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const char Sender[] = "Sender";
const char Nobody[] = "Nobody";

const auto Patience = std::chrono::seconds(3);
const DWORD PatienceMs = 3000;

int CountPendingOf(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  int count = 0;
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next) ++count;
  return count;
}

bool AwaitPending(SvcNode& node) {
  for (DWORD waited = 0; waited < PatienceMs; ++waited) {
    if (CountPendingOf(node) != 0) return true;
    Sleep(1);
  }
  return false;
}

enum class Waiting { InTheMessageLoop, OnAnEvent, NoWaiting };

struct RefusalCase {
  const char* name;
  Waiting how;
};

class RefusalDuringAReply : public QueueTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void TearDown() override {
    WkvipcRefuseEnqueues(0);
    QueueTest::TearDown();
  }
};

// The library holds the enqueue and then refuses it; meanwhile a reply with the request's
// sequence is completed on another thread, and its OnComplete is held.
TEST_P(RefusalDuringAReply, WaitingFormsReturnOnlyOnceThatCompletionIsDone) {
  const Waiting how = GetParam().how;
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  HeldExchange exchange;
  Event event;
  WkvipcRefuseEnqueuesLate(1, 200);
  std::atomic<bool> finishedAtReturn{false};
  std::future<int> sent = std::async(std::launch::async, [&] {
    const int result = node.SendRequest(
        &exchange.message, how == Waiting::OnAnEvent ? &event : nullptr,
        how == Waiting::NoWaiting ? NoWait : WaitForCompletion, ViaEnqueue, KeepMessage);
    finishedAtReturn = exchange.held.finished.load();
    return result;
  });
  ASSERT_TRUE(AwaitPending(node));
  std::thread replying(
      [&] { Dispatch(&node, PeerReplyBlock(Nobody, Sender, exchange.message.Sequence(), 5), 0); });
  ASSERT_EQ(exchange.held.entered.get_future().wait_for(Patience), std::future_status::ready);
  // The refusal comes after 200 ms; a call that does not wait for the completion returns then.
  sent.wait_for(std::chrono::milliseconds(600));
  exchange.held.release = true;
  replying.join();

  EXPECT_EQ(sent.get(), 1);
  if (how != Waiting::NoWaiting) {
    EXPECT_TRUE(finishedAtReturn) << "returned while the reply's completion still used the message";
  }
  EXPECT_EQ(exchange.message.completions, 1);
  EXPECT_EQ(exchange.message.ReplyCode(), 5u);  // completed by its reply, not failed by the refusal
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalDuringAReply,
    ::testing::Values(RefusalCase{"InTheMessageLoop", Waiting::InTheMessageLoop},
                      RefusalCase{"OnAnEvent", Waiting::OnAnEvent},
                      RefusalCase{"NoWaiting", Waiting::NoWaiting}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

const UINT HostMessage = WM_USER + 21;
const int PostedMessages = 10;
const WPARAM ExitCode = 7;

// Counts the host's own messages that the waiting loop hands it.
class PumpingNode : public ServiceNode {
 public:
  explicit PumpingNode(const char* name) : ServiceNode(name, DispatchMode) {}
  LRESULT PumpMessage(MSG* msg) override {
    if (msg->message == HostMessage) ++pumped;
    return SvcNode::PumpMessage(msg);
  }
  std::atomic<int> pumped{0};
};

class QuitDuringACompletion : public QueueTest {};

TEST_F(QuitDuringACompletion, HostMessagesAreServedUntilItIsDoneAndTheQuitComesBack) {
  Served<PumpingNode> node(Sender);
  HeldExchange exchange;
  std::atomic<DWORD> waiter{0};
  int result = -1;
  bool quitPostedAgain = false;
  WPARAM quitCode = 0;
  int pumpedAfterTheReturn = 0;
  std::thread waiting([&] {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    waiter = GetCurrentThreadId();
    result = node.SendRequest(&exchange.message);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitPostedAgain = true;
        quitCode = msg.wParam;
      }
      if (msg.message == HostMessage) ++pumpedAfterTheReturn;
    }
  });
  ASSERT_TRUE(AwaitPending(node));
  std::thread replying(
      [&] { Dispatch(&node, PeerReplyBlock(Nobody, Sender, exchange.message.Sequence(), 3), 0); });
  ASSERT_EQ(exchange.held.entered.get_future().wait_for(Patience), std::future_status::ready);
  PostThreadMessageA(waiter, WM_QUIT, ExitCode, 0);
  for (int i = 0; i < PostedMessages; ++i) PostThreadMessageA(waiter, HostMessage, i, 0);
  for (DWORD waited = 0; node.pumped < PostedMessages && waited < PatienceMs; ++waited) Sleep(1);
  const int pumpedWhileCompleting = node.pumped;
  exchange.held.release = true;
  replying.join();
  waiting.join();

  EXPECT_EQ(pumpedWhileCompleting, PostedMessages);
  EXPECT_EQ(pumpedAfterTheReturn, 0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(quitPostedAgain);
  EXPECT_EQ(quitCode, ExitCode);
  EXPECT_EQ(exchange.message.completions, 1);
  EXPECT_EQ(exchange.message.ReplyCode(), 3u);
}

}  // namespace
