// Completions that use their own node: a reply's completion runs without the node's pendingLock,
// so its OnComplete may hand work on the node to another thread and wait for it; and a
// withdrawal never returns while a completion is still touching the message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "dispatch.h"
#include "message_block.h"
#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const char Sender[] = "Sender";
const char Echo[] = "Echo";
const char Nobody[] = "Nobody";

// Long enough for any exchange on an idle queue; a deadlock shows as a wait that runs out.
const auto Patience = std::chrono::seconds(10);

class CompletionTest : public QueueTest {};

// A reply block to `sequence` from Nobody, as a peer builds one.
void* ReplyTo(DWORD sequence, DWORD code) { return PeerReplyBlock(Nobody, Sender, sequence, code); }

int CountPendingOf(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  int count = 0;
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next) ++count;
  return count;
}

TEST_F(CompletionTest, OnCompleteMayWaitForASendOnTheSameNodeFromAnotherThread) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  EchoService echo(Echo);
  CountingMessage first(1), handedOn(2);
  handedOn.SetDestination(Echo);
  bool handedOnInTime = false;
  std::thread other;  // joined after the completion: a send that deadlocked goes on then
  first.onComplete = [&](CountingMessage*) {
    std::packaged_task<int()> send([&] { return node.SendRequest(&handedOn); });
    std::future<int> sent = send.get_future();
    other = std::thread(std::move(send));
    handedOnInTime = sent.wait_for(Patience) == std::future_status::ready;
  };
  SendUnanswered(node, first);

  Dispatch(&node, ReplyTo(first.Sequence(), 6), 0);
  other.join();
  EXPECT_TRUE(handedOnInTime);
  EXPECT_EQ(first.completions, 1);
  EXPECT_EQ(first.ReplyCode(), 6u);
  EXPECT_EQ(handedOn.completions, 1);
  EXPECT_EQ(handedOn.ReplyCode(), 0u);
}

// The forwarding withdraws an exchange whose wait ended early and then destroys its message: if
// the reply is being completed on another thread at that moment, the withdrawal waits for it.
TEST_F(CompletionTest, WithdrawalWaitsForACompletionInFlight) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  HeldCompletion held(message);
  SendUnanswered(node, message);

  std::thread replying([&] { Dispatch(&node, ReplyTo(message.Sequence(), 3), 0); });
  ASSERT_EQ(held.entered.get_future().wait_for(Patience), std::future_status::ready);
  bool finishedAtReturn = false;
  int withdrawn = -1;
  std::thread withdrawing([&] {
    withdrawn = node.WithdrawRequest(&message);
    finishedAtReturn = held.finished;
  });
  Sleep(50);  // room for a withdrawal that does not wait to return too early
  held.release = true;
  withdrawing.join();
  replying.join();

  EXPECT_EQ(withdrawn, 0);  // it was no longer pending: its reply completed it
  EXPECT_TRUE(finishedAtReturn);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), 3u);
}

// A wait that ends early (a quit message in the message loop, or an event that somebody else
// sets) while the reply is being completed on another thread: the exchange has completed, and
// the call returns only once the completion is done with the message and the event.
struct EarlyEnd {
  const char* name;
  bool onEvent;
};

class WaitEndedDuringACompletion : public QueueTest,
                                   public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(WaitEndedDuringACompletion, ReturnsCompletedOnceTheCompletionIsDone) {
  const bool onEvent = GetParam().onEvent;
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  HeldExchange exchange;
  Event event;
  std::atomic<DWORD> waiter{0};
  int result = -1;
  bool finishedAtReturn = false, quitPostedAgain = false;
  std::thread waiting([&] {
    MSG none;
    PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);  // a queue for the quit message
    waiter = GetCurrentThreadId();
    result = node.SendRequest(&exchange.message, onEvent ? &event : nullptr, WaitForCompletion,
                              ViaEnqueue, KeepMessage);
    finishedAtReturn = exchange.held.finished;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_QUIT) quitPostedAgain = true;
  });
  for (int i = 0; i < 1000 && CountPendingOf(node) == 0; ++i) Sleep(2);
  std::thread replying([&] { Dispatch(&node, ReplyTo(exchange.message.Sequence(), 5), 0); });
  ASSERT_EQ(exchange.held.entered.get_future().wait_for(Patience), std::future_status::ready);
  if (onEvent) {
    event.Set();  // somebody else's
  } else {
    PostThreadMessageA(waiter, WM_QUIT, 0, 0);
  }
  Sleep(50);  // room for a call that does not wait to return too early
  exchange.held.release = true;
  waiting.join();
  replying.join();

  EXPECT_EQ(result, 1);
  EXPECT_TRUE(finishedAtReturn);
  EXPECT_EQ(exchange.message.completions, 1);
  EXPECT_EQ(exchange.message.ReplyCode(), 5u);
  if (!onEvent) {
    EXPECT_TRUE(quitPostedAgain);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitEndedDuringACompletion,
                         ::testing::Values(EarlyEnd{"QuitInTheMessageLoop", false},
                                           EarlyEnd{"EventSetBySomebodyElse", true}),
                         [](const ::testing::TestParamInfo<EarlyEnd>& info) {
                           return std::string(info.param.name);
                         });

// The same early end while the call's exchange has run out in a tick that has not claimed it yet:
// the tick is still completing a newer exchange of the same batch. The exchange is as good as
// being completed: the call waits for that completion and returns 1.
TEST_P(WaitEndedDuringACompletion, ReturnsCompletedWhenATickHoldsTheEntryUnclaimed) {
  const bool onEvent = GetParam().onEvent;
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage target(1);
  target.SetDestination(Nobody);
  target.SetTimeout(10);
  HeldExchange newer;
  newer.message.SetTimeout(10);
  Event event;
  std::atomic<DWORD> waiter{0};
  int result = -1;
  std::thread waiting([&] {
    MSG none;
    PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);
    waiter = GetCurrentThreadId();
    result = node.SendRequest(&target, onEvent ? &event : nullptr, WaitForCompletion, ViaEnqueue,
                              KeepMessage);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  });
  for (int i = 0; i < 1000 && CountPendingOf(node) == 0; ++i) Sleep(2);
  ASSERT_EQ(node.SendRequest(&newer.message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  std::thread ticking([&] { Dispatch(&node, nullptr, 11); });  // newest first: `newer` is held
  ASSERT_EQ(newer.held.entered.get_future().wait_for(Patience), std::future_status::ready);
  if (onEvent) {
    event.Set();  // somebody else's
  } else {
    PostThreadMessageA(waiter, WM_QUIT, 0, 0);
  }
  Sleep(50);  // room for a call that does not wait to return too early
  newer.held.release = true;
  ticking.join();
  waiting.join();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(target.completions, 1);
  EXPECT_EQ(target.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(newer.message.completions, 1);
}

// A wait on an event that somebody else sets while the exchange is still pending returns 0, and
// its caller frees the event at once; the exchange completes later and must find no pointer to
// that event left in its entry.
TEST_F(CompletionTest, EarlyEndedEventWaitLeavesTheEntryNoPointerToItsEvent) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  message.SetDestination(Nobody);
  message.SetTimeout(100000);
  std::atomic<Event*> event{new Event};
  std::atomic<bool> freed{false};
  int result = -1;
  std::thread waiting([&] {
    result = node.SendRequest(&message, event, WaitForCompletion, ViaEnqueue, KeepMessage);
    delete event.exchange(nullptr);
    freed = true;
  });
  for (int i = 0; i < 1000 && CountPendingOf(node) == 0; ++i) Sleep(2);
  event.load()->Set();  // somebody else's
  waiting.join();
  ASSERT_TRUE(freed);
  Dispatch(&node, ReplyTo(message.Sequence(), 4), 0);  // would set the freed event

  EXPECT_EQ(result, 0);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), 4u);
}

// Round after round, an event wait ends early because the exchange's own OnComplete sets the
// event (as somebody else may) and then takes a moment; the call returns once the completion is
// done with the event, and its caller frees the event at once. A completion that told the call it
// was done before it set the event would set a freed one; the schedule noise lets the waiting
// thread run in between.
TEST_F(CompletionTest, EventIsFreeOnceAnEarlyEndedWaitReturnsCompleted) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  const int rounds = 200;
  int completed = 0;
  for (int round = 0; round < rounds; ++round) {
    CountingMessage message(1);
    message.SetDestination(Nobody);
    message.SetTimeout(100000);
    Event* event = new Event;
    message.onComplete = [event](CountingMessage*) {
      event->Set();  // the wait ends before the completion is done
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (std::chrono::steady_clock::now() < until) {
      }
    };
    std::thread replying([&] {
      while (CountPendingOf(node) == 0) Sleep(0);
      Dispatch(&node, ReplyTo(message.Sequence(), 0), 0);
    });
    const int result =
        node.SendRequest(&message, event, WaitForCompletion, ViaEnqueue, KeepMessage);
    delete event;  // the caller's, and free once the call has returned
    replying.join();
    if (result == 1 && message.completions == 1) ++completed;
  }
  EXPECT_EQ(completed, rounds);
}

// A withdrawal and a tick race for the same run-out exchange, round after round: the tick claims
// the older of two exchanges of its batch as soon as the newer one's OnComplete returns, and the
// withdrawal starts when that OnComplete tells it to, a moment earlier. The moment shifts by a few
// nanoseconds from round to round, so that some rounds meet in the claim itself. Each exchange
// is withdrawn or completed, never both.
TEST_F(CompletionTest, TickAndWithdrawalNeverBothTakeARunOutExchange) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  // Tens of thousands of sends: past the library, so that they fill no call log of the process.
  IpcEntryPoints.GetGlobalTimeout = nullptr;
  InterposeEnqueue([](void* block) {
    ReleaseBlock(block);
    return DWORD{1};
  });
  // Each round is a handful of lock round trips to the wineserver under Wine, so fewer there.
#ifdef _WIN32
  const int rounds = 5000;
#else
  const int rounds = 20000;
#endif
  const int longestDelay = 2000;  // steps of a spin, a nanosecond or so each
  std::atomic<int> go{-1}, withdrawnIn{-1};
  std::atomic<CountingMessage*> target{nullptr};
  int withdrawn = -1;
  std::thread withdrawing([&] {
    for (int round = 0; round < rounds; ++round) {
      while (go.load() != round) {
      }
      withdrawn = node.WithdrawRequest(target);
      withdrawnIn = round;
    }
  });
  int both = 0, neither = 0;
  for (int round = 0; round < rounds; ++round) {
    CountingMessage older(1), newer(2);
    const int delay = round % longestDelay;
    newer.onComplete = [&, round, delay](CountingMessage*) {
      go = round;
      for (volatile int spin = 0; spin < delay; spin = spin + 1) {
      }
    };
    for (CountingMessage* message : {&older, &newer}) {
      message->SetDestination(Nobody);
      message->SetTimeout(10);
      ASSERT_EQ(node.SendRequest(message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
    }
    target = &older;
    Dispatch(&node, nullptr, 11);
    // Not part of the race: the withdrawing thread gets the core while this one waits for it.
    while (withdrawnIn.load() != round) std::this_thread::yield();
    if (withdrawn == 1 && older.completions == 1) ++both;
    if (withdrawn == 0 && older.completions == 0) ++neither;
  }
  withdrawing.join();
  EXPECT_EQ(both, 0) << "withdrawn and completed";
  EXPECT_EQ(neither, 0) << "neither withdrawn nor completed";
}

// A reply whose completion runs while a tick counts the other exchanges down: the tick need not
// wait for the reply's OnComplete.
TEST_F(CompletionTest, TickRunsWhileAReplyIsBeingCompleted) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage answered(1), waiting(2);
  bool tickedInTime = false;
  std::future<void> ticked;  // kept past the completion: a tick that waited goes on then
  answered.onComplete = [&](CountingMessage*) {
    ticked = std::async(std::launch::async, [&] { Dispatch(&node, nullptr, 30); });
    tickedInTime = ticked.wait_for(Patience) == std::future_status::ready;
  };
  SendUnanswered(node, waiting);
  SendUnanswered(node, answered);

  Dispatch(&node, ReplyTo(answered.Sequence(), 0), 0);
  ticked.wait();
  EXPECT_TRUE(tickedInTime);
  EXPECT_EQ(answered.completions, 1);
  EXPECT_EQ(waiting.completions, 0);
  EXPECT_EQ(waiting.Timeout(), 100000u - 30);
  EXPECT_EQ(node.WithdrawRequest(&waiting), 1);
}

}  // namespace
