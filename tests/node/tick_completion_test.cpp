// A time-out tick completes what ran out without the node's pendingLock: an OnComplete that sends
// and waits gets its reply, the delivery thread goes on serving other nodes meanwhile, a
// withdrawal inside such a completion does not wait on a lock that the completion it waits for
// needs, and a tick that runs while another's completions are still going counts every entry
// down once.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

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
const char Echo[] = "Echo";
const char Other[] = "Other";
const char Nobody[] = "Nobody";

// Long enough for any exchange on an idle queue; a deadlock shows as a wait that runs out.
const auto Patience = std::chrono::seconds(3);
const DWORD PatienceMs = 3000;

class TickCompletionTest : public QueueTest {};

// Waits for `thread`, which sets `done` as its last act. A thread that is still stuck after the
// patience is a deadlock that would hang the whole run: the process ends with a failure.
void JoinOrEnd(std::thread& thread, const std::atomic<bool>& done, const char* what) {
  for (DWORD waited = 0; !done && waited < 2 * PatienceMs; ++waited) Sleep(1);
  if (!done) {
    fprintf(stderr, "FAILED: %s is deadlocked\n", what);
    fflush(stderr);
    _Exit(1);
  }
  thread.join();
}

TEST_F(TickCompletionTest, CompletionThatSendsAndWaitsGetsItsReplyAndOtherNodesGoOn) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  SvcNode other(Other, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  Served<EchoNode> echo(Echo, 9);
  CountingMessage ranOut(1), followUp(2), unrelated(3);
  followUp.SetDestination(Echo);
  unrelated.SetDestination(Echo);
  int followUpResult = -1;
  bool unrelatedInTime = false;
  std::future<int> unrelatedSent;  // kept past the completion: a stalled send goes on then
  ranOut.onComplete = [&](CountingMessage*) {
    // A follow-up that never gets its reply is ended by a quit, so that the test goes on.
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> answered{false};
    std::thread watchdog([&] {
      for (DWORD waited = 0; !answered && waited < PatienceMs; ++waited) Sleep(1);
      if (!answered) PostThreadMessageA(self, WM_QUIT, 0, 0);
    });
    followUpResult = node.SendRequest(&followUp);
    answered = true;
    watchdog.join();
    unrelatedSent = std::async(std::launch::async, [&] { return other.SendRequest(&unrelated); });
    unrelatedInTime = unrelatedSent.wait_for(Patience) == std::future_status::ready;
  };
  SendUnanswered(node, ranOut, 10);

  std::thread ticking([&] {
    Dispatch(&node, nullptr, 11);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }  // a quit that the watchdog had to post
  });
  ticking.join();
  unrelatedSent.wait();

  EXPECT_EQ(ranOut.completions, 1);
  EXPECT_EQ(ranOut.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(followUpResult, 1);
  EXPECT_EQ(followUp.completions, 1);
  EXPECT_EQ(followUp.ReplyCode(), 9u);
  EXPECT_TRUE(unrelatedInTime);
  EXPECT_EQ(unrelated.completions, 1);
}

// The reply of `answered` is being completed on another thread, and that completion needs the
// node's pendingLock (it sends). A tick's completion withdraws `answered` meanwhile: it waits for
// that completion, which must be able to finish.
TEST_F(TickCompletionTest, WithdrawalInsideATickCompletionWaitsWithoutBlockingTheReply) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage answered(1), ranOut(2), sentByTheReply(3);
  std::promise<void> replyEntered;
  std::atomic<bool> withdrawing{false}, replyFinished{false};
  answered.onComplete = [&](CountingMessage*) {
    replyEntered.set_value();
    while (!withdrawing) Sleep(1);
    Sleep(20);  // room for the withdrawal to start waiting
    SendUnanswered(node, sentByTheReply);
    replyFinished = true;
  };
  int withdrawn = -1;
  bool finishedAtReturn = false;
  ranOut.onComplete = [&](CountingMessage*) {
    replyEntered.get_future().wait();
    withdrawing = true;
    withdrawn = node.WithdrawRequest(&answered);
    finishedAtReturn = replyFinished;
  };
  SendUnanswered(node, answered);
  SendUnanswered(node, ranOut, 10);

  std::atomic<bool> replied{false}, ticked{false};
  std::thread replying([&] {
    Dispatch(&node, PeerReplyBlock(Nobody, Sender, answered.Sequence(), 4), 0);
    replied = true;
  });
  std::thread ticking([&] {
    Dispatch(&node, nullptr, 11);
    ticked = true;
  });
  JoinOrEnd(ticking, ticked, "the tick");
  JoinOrEnd(replying, replied, "the reply");

  EXPECT_EQ(withdrawn, 0);  // its reply completed it
  EXPECT_TRUE(finishedAtReturn);
  EXPECT_EQ(answered.completions, 1);
  EXPECT_EQ(answered.ReplyCode(), 4u);
  EXPECT_EQ(ranOut.completions, 1);
  EXPECT_EQ(node.WithdrawRequest(&sentByTheReply), 1);
}

// A second tick comes (on another thread, or nested in a completion) while the first is still
// completing what ran out: the entries of the first tick's batch are not counted again, the
// entries still pending are counted once by each tick, and each run-out entry completes once.
struct OverlapCase {
  const char* name;
  bool onAnotherThread;
};

class OverlappingTicks : public QueueTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlappingTicks, EachEntryIsCountedOncePerTickAndCompletedOnce) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage kept(1), older(2), newer(3);
  newer.onComplete = [&](CountingMessage*) {
    if (GetParam().onAnotherThread) {
      std::atomic<bool> ticked{false};
      std::thread ticking([&] {
        Dispatch(&node, nullptr, 100);
        ticked = true;
      });
      JoinOrEnd(ticking, ticked, "the second tick");
    } else {
      Dispatch(&node, nullptr, 100);
    }
  };
  SendUnanswered(node, kept, 1000);
  SendUnanswered(node, older, 10);
  SendUnanswered(node, newer, 10);

  Dispatch(&node, nullptr, 20);
  EXPECT_EQ(newer.completions, 1);
  EXPECT_EQ(older.completions, 1);
  EXPECT_EQ(older.Timeout(), 10u);  // what was left when it ran out
  EXPECT_EQ(older.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(kept.completions, 0);
  EXPECT_EQ(kept.Timeout(), 1000u - 20 - 100);
  EXPECT_EQ(node.WithdrawRequest(&kept), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlappingTicks,
                         ::testing::Values(OverlapCase{"OnAnotherThread", true},
                                           OverlapCase{"NestedInACompletion", false}),
                         [](const ::testing::TestParamInfo<OverlapCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
