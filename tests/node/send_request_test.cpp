// SendRequest: the exchange, its three ways of waiting, and every way it can end early.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "complete_request.h"
#include "dispatch.h"
#include "node_test_support.h"
#include "reply_codes.h"
#include "wkvipc32.h"

namespace {

// A host's own message loop may see this thread message, so its number is fixed.
static_assert(WakeMessage == 1258, "the wake message keeps its number");

const char Sender[] = "Sender";
const char Echo[] = "Echo";
const char Nobody[] = "Nobody";  // never registered: the queue releases what is sent there

// Makes a node of the wake tests below tick itself when it pumps it.
const UINT TickNowMessage = WM_USER + 9;

DWORD IPCAPI RefuseRegistration(const char*, void*, IpcDispatcher) { return 0; }

class SendRequestTest : public QueueTest {};

// Sends to Nobody while a quit with `exitCode` waits: the quit ends the wait at once and leaves
// the exchange pending, for a tick or a withdrawal to end.
void SendUntilAQuit(SvcNode& sender, CountingMessage& message, WPARAM exitCode) {
  message.SetDestination(Nobody);
  PostQuitMessage(static_cast<int>(exitCode));
  ASSERT_EQ(sender.SendRequest(&message), 0);
  EXPECT_EQ(message.completions, 0);
}

TEST_F(SendRequestTest, ExchangeCompletesOnceWithTheReply) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  EchoService echo(Echo, 0x55);
  CountingMessage message(257);
  message.SetSource("Someone else");
  message.SetDestination(Echo);
  message.AddRequestItem("SerialBase", 11);

  EXPECT_EQ(sender.SendRequest(&message), 1);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), 0x55u);
  ASSERT_EQ(message.ReplyItemCount(), 1u);
  EXPECT_EQ(message.ReplyItemSize(0), 11u);
  EXPECT_STREQ(reinterpret_cast<const char*>(message.ReplyItem(0)), "SerialBase");
  EXPECT_STREQ(message.Source(), Sender);  // the node's name replaced the caller's
  EXPECT_STREQ(message.Destination(), Echo);
  EXPECT_EQ(sender.pendingHead, nullptr);
}

TEST_F(SendRequestTest, CompletionDuringTheEnqueueReturnsWithoutGetMessage) {
  class CountingPump : public ServiceNode {
   public:
    CountingPump() : ServiceNode(Sender, DispatchMode) {}
    LRESULT PumpMessage(MSG* msg) override {
      ++pumped;
      return SvcNode::PumpMessage(msg);
    }
    int pumped = 0;
  };
  Served<CountingPump> sender;
  EchoService echo(Echo);
  WkvipcSetSynchronousDelivery(1);
  // A message already waiting would be taken by GetMessageA and pumped.
  MSG peeked;
  PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 0, 0));
  CountingMessage message(1);
  message.SetDestination(Echo);

  EXPECT_EQ(sender.SendRequest(&message), 1);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(sender.pumped, 0);
  MSG waiting;
  ASSERT_TRUE(PeekMessageA(&waiting, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(waiting.message, WM_USER + 5);
}

TEST_F(SendRequestTest, WaitingThreadHasItsMessageQueueBeforeTheEnqueue) {
  EchoService echo(Echo);
  SvcNode first(Sender, UnusedSecondArgument, DispatchMode,
                UnusedFourthArgument);  // binds, so the hook below stays in place
  std::atomic<bool> queueAtEnqueue{false};
  int result = 0;
  // A thread that has never called a message function: a completion that came between the
  // enqueue and its first GetMessageA could not wake it.
  std::thread fresh([&] {
    SvcNode sender("Fresh", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    const DWORD self = GetCurrentThreadId();
    InterposeEnqueue([&](void* block) {
      if (GetCurrentThreadId() == self)  // not the echo's reply, enqueued on the delivery thread
        queueAtEnqueue = PostThreadMessageA(self, WM_USER + 7, 0, 0) != FALSE;
      return LibraryEnqueue(block);
    });
    CountingMessage message(1);
    message.SetDestination(Echo);
    result = sender.SendRequest(&message);
  });
  fresh.join();
  EXPECT_TRUE(queueAtEnqueue);
  EXPECT_EQ(result, 1);
}

TEST_F(SendRequestTest, QuitEndsTheWaitIsPostedAgainAndTheRequestCompletesLater) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  ASSERT_NO_FATAL_FAILURE(SendUntilAQuit(sender, message, 5));
  ASSERT_NE(sender.pendingHead, nullptr);
  EXPECT_EQ(sender.pendingHead->message, &message);
  // Detached from the call that has returned.
  EXPECT_EQ(sender.pendingHead->doneFlag, nullptr);
  EXPECT_EQ(sender.pendingHead->waitingThread, 0u);
  // The host's own loop still sees its quit message, with its exit code.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);

  // The tick comes on another thread, as the library's ticks do: it completes the exchange and
  // wakes nobody, since the call it would have woken has returned long before.
  DWORD ticked = 0;
  std::thread ticking([&] { ticked = WkvipcTick(Sender, 20000); });
  ticking.join();
  EXPECT_EQ(ticked, 1u);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(sender.pendingHead, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "message " << msg.message;
}

TEST_F(SendRequestTest, WithdrawnRequestIsNeverCompleted) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  ASSERT_NO_FATAL_FAILURE(SendUntilAQuit(sender, message, 0));
  MSG quit;
  PeekMessageA(&quit, nullptr, 0, 0, PM_REMOVE);

  EXPECT_EQ(sender.WithdrawRequest(&message), 1);
  EXPECT_EQ(sender.WithdrawRequest(&message), 0);
  WkvipcTick(Sender, 20000);
  EXPECT_EQ(message.completions, 0);
  EXPECT_EQ(message.ReplyCode(), 0u);
}

// A thread with a message queue of its own gets WakeMessage in this way of waiting too, whichever
// thread completes the exchange, and it stays in the queue: the event wait never reads it.
TEST_F(SendRequestTest, EventIsResetBeforeTheEnqueueAndSetWithAWakeMessage) {
  struct Case {
    const char* name;
    DWORD synchronousDelivery;
  };
  const Case cases[] = {{"the reply, delivered on another thread", 0},
                        {"the reply, delivered inside the enqueue on the waiting thread", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    EchoService echo(Echo);
    WkvipcSetSynchronousDelivery(c.synchronousDelivery);
    Event event;
    event.Set();
    MSG none;
    PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);
    bool resetAtEnqueue = false;
    int enqueues = 0;
    InterposeEnqueue([&](void* block) {
      // The first is the request's; with delivery inside the enqueue the echo's reply follows.
      if (enqueues++ == 0) resetAtEnqueue = WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT;
      return LibraryEnqueue(block);
    });
    CountingMessage message(1);
    message.SetDestination(Echo);

    EXPECT_EQ(sender.SendRequest(&message, &event, WaitForCompletion, ViaEnqueue, KeepMessage), 1);
    EXPECT_TRUE(resetAtEnqueue);
    EXPECT_EQ(message.completions, 1);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
    // The event wakes this thread before the completion posts WakeMessage: let it finish.
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    int wakes = 0, others = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      ++(msg.message == WakeMessage ? wakes : others);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(others, 0);
    WkvipcSetSynchronousDelivery(0);
  }
}

TEST_F(SendRequestTest, NoWaitLeavesTheDeletionToTheCompletion) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::atomic<int> deleted{0};
  CountingMessage* message = new CountingMessage(1, &deleted);
  message->SetDestination(Nobody);

  EXPECT_EQ(sender.SendRequest(message, nullptr, NoWait, ViaEnqueue, DeleteWhenDone), 1);
  EXPECT_EQ(deleted, 0);
  ASSERT_NE(sender.pendingHead, nullptr);
  EXPECT_EQ(sender.pendingHead->doneFlag, nullptr);
  EXPECT_EQ(sender.pendingHead->waitingThread, 0u);
  WkvipcTick(Sender, 20000);
  EXPECT_EQ(deleted, 1);
}

TEST_F(SendRequestTest, FailedSendDeletesTheMessageBeforeReturning) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::atomic<int> deleted{0};
  CountingMessage* message = new CountingMessage(1, &deleted);
  message->SetDestination(Echo);
  WkvipcRefuseEnqueues(1);

  EXPECT_EQ(sender.SendRequest(message, nullptr, NoWait, ViaEnqueue, DeleteWhenDone), 1);
  EXPECT_EQ(deleted, 1);
}

TEST_F(SendRequestTest, RefusedEnqueueUnlinksReleasesAndUnlocksOnce) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  message.SetDestination(Echo);
  WkvipcRefuseEnqueues(1);

  EXPECT_EQ(sender.SendRequest(&message), 1);
  EXPECT_EQ(message.ReplyCode(), ReplySendFailed);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(sender.pendingHead, nullptr);
  // Another thread can take pendingLock: this thread holds it no more.
  DWORD waited = WAIT_FAILED;
  std::thread other([&] {
    waited = WaitForSingleObject(sender.pendingLock.handle, 0);
    if (waited == WAIT_OBJECT_0) ReleaseMutex(sender.pendingLock.handle);
  });
  other.join();
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_TRUE(CallLogHasPrefix("FreeMessage("));
}

TEST_F(SendRequestTest, TickThatWinsAgainstARefusedEnqueueCompletesOnce) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::atomic<int> deleted{0};
  CountingMessage* message = new CountingMessage(1, &deleted);
  message->SetDestination(Echo);
  InterposeEnqueue([&](void*) {
    Dispatch(&sender, nullptr, 100000);  // the time-out runs out while the enqueue is refused
    return DWORD{0};
  });

  EXPECT_EQ(sender.SendRequest(message, nullptr, WaitForCompletion, ViaEnqueue, DeleteWhenDone), 1);
  EXPECT_EQ(deleted, 1);  // by the tick's completion, once
  EXPECT_EQ(sender.pendingHead, nullptr);
}

// A refusal that comes late: while the refusing enqueue holds its caller, a tick times the
// exchange out and another send follows, whose entry may be the one the time-out gave back. The
// refused exchange completes once, by its time-out (and is deleted once if it deletes itself), and
// the one sent meanwhile stays pending until its own time-out completes it. Counted on the
// messages' own counters, so that a second completion or a lost one shows as a count, whatever
// the heap does with freed memory. The refusing enqueue holds its caller until this thread has
// ticked and sent.
TEST_F(SendRequestTest, LateRefusalLeavesTheExchangeSentMeanwhileToCompleteByItself) {
  const struct {
    const char* name;
    int noWait;
    bool withEvent;
    int deleteWhenDone;
  } cases[] = {
      {"no-wait", NoWait, false, KeepMessage},
      {"event wait", WaitForCompletion, true, KeepMessage},
      {"no-wait, deletes itself", NoWait, false, DeleteWhenDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    Event event;
    std::atomic<int> completions{0}, deleted{0};
    std::atomic<DWORD> replyCode{0};
    CountingMessage* refused = new CountingMessage(1, &deleted);
    refused->SetDestination(Nobody);
    refused->SetTimeout(10);
    refused->onComplete = [&](CountingMessage* done) {
      ++completions;
      replyCode = done->ReplyCode();
    };

    std::atomic<DWORD> refusingThread{0};
    std::promise<void> inside, release;
    std::future<void> insideSignal = inside.get_future();
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> releasedInTime{true};
    InterposeEnqueue([&refusingThread, &inside, released, &releasedInTime](void* block) {
      if (GetCurrentThreadId() != refusingThread) return LibraryEnqueue(block);
      inside.set_value();
      if (released.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        releasedInTime = false;
      return DWORD{0};  // refused: the block is still the sender's
    });

    int result = -1;
    std::thread refusing([&] {
      refusingThread = GetCurrentThreadId();
      result = sender.SendRequest(refused, c.withEvent ? &event : nullptr, c.noWait, ViaEnqueue,
                                  c.deleteWhenDone);
    });
    const bool entered =
        insideSignal.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!entered) {
      release.set_value();
      refusing.join();
      ADD_FAILURE() << "the sender never reached its enqueue";
      if (!c.deleteWhenDone) delete refused;
      continue;
    }
    Dispatch(&sender, nullptr, 50);  // times the refused exchange out
    CountingMessage other(2);
    other.SetDestination(Nobody);
    other.SetTimeout(100);
    EXPECT_EQ(sender.SendRequest(&other, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
    release.set_value();
    refusing.join();

    EXPECT_TRUE(releasedInTime) << "the refusing enqueue was not released";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(replyCode, ReplyTimedOut);
    EXPECT_EQ(deleted, c.deleteWhenDone ? 1 : 0);
    EXPECT_EQ(other.completions, 0);
    Dispatch(&sender, nullptr, 200);  // the other exchange's own time-out
    EXPECT_EQ(other.completions, 1);
    EXPECT_EQ(other.ReplyCode(), ReplyTimedOut);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(deleted, c.deleteWhenDone ? 1 : 0);
    EXPECT_EQ(sender.pendingHead, nullptr);
    if (!c.deleteWhenDone) delete refused;
  }
}

// Only the message-loop wait needs a message queue: a thread that waits on an event does not get
// one, so the completions' WakeMessages do not pile up in a queue that nobody reads.
TEST_F(SendRequestTest, EventWaitsLeaveNoMessageInTheThreadsQueue) {
  EchoService echo(Echo);
  int completed = 0, left = -1;
  std::thread worker([&] {
    SvcNode sender("Worker", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    Event event;
    for (int i = 0; i < 5; ++i) {
      CountingMessage message(1);
      message.SetDestination(Echo);
      if (sender.SendRequest(&message, &event, WaitForCompletion, ViaEnqueue, KeepMessage) == 1 &&
          message.completions == 1)
        ++completed;
    }
    WkvipcWaitIdle(5000);  // every completion has posted what it posts
    left = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ++left;
  });
  worker.join();
  EXPECT_EQ(completed, 5);
  EXPECT_EQ(left, 0);
}

// A completion that runs on the waiting thread itself, outside GetMessageA, posts no WakeMessage:
// the loop looks at the done flag before its first GetMessageA and after every message it pumps,
// and a wake message would only stay behind in the host thread's queue.
TEST_F(SendRequestTest, CompletionOnTheWaitingThreadLeavesNoWakeMessage) {
  // Ticks its own node when it pumps TickNow: the request runs out inside PumpMessage.
  class TickingPump : public ServiceNode {
   public:
    TickingPump() : ServiceNode(Sender, DispatchMode) {}
    LRESULT PumpMessage(MSG* msg) override {
      if (msg->message == TickNowMessage) {
        Dispatch(this, nullptr, 20000);
        return 0;
      }
      return SvcNode::PumpMessage(msg);
    }
  };
  struct Case {
    const char* name;
    bool insideTheEnqueue;  // else inside a pumped message
  };
  const Case cases[] = {{"the reply, delivered inside the enqueue", true},
                        {"a tick, inside a message that the loop pumps", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Served<TickingPump> sender;
    EchoService echo(Echo);
    WkvipcSetSynchronousDelivery(c.insideTheEnqueue ? 1 : 0);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (!c.insideTheEnqueue) {
      ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), TickNowMessage, 0, 0));
    }
    CountingMessage message(1);
    message.SetDestination(c.insideTheEnqueue ? Echo : Nobody);
    message.SetTimeout(10);

    EXPECT_EQ(sender.SendRequest(&message), 1);
    EXPECT_EQ(message.completions, 1);
    EXPECT_EQ(message.ReplyCode(), c.insideTheEnqueue ? 0u : ReplyTimedOut);
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    int left = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ++left;
    EXPECT_EQ(left, 0);
    WkvipcSetSynchronousDelivery(0);
  }
}

#ifdef _WIN32
// Inside GetMessageA, a message sent to one of the thread's windows runs on the waiting thread,
// and GetMessageA goes on waiting when it returns. A completion there still needs WakeMessage.
TEST_F(SendRequestTest, CompletionInAMessageSentDuringGetMessageWakesTheLoop) {
  class RecordingPump : public ServiceNode {
   public:
    RecordingPump() : ServiceNode(Sender, DispatchMode) {}
    LRESULT PumpMessage(MSG* msg) override {
      pumped.push_back(msg->message);
      return SvcNode::PumpMessage(msg);
    }
    std::vector<UINT> pumped;
  };
  Served<RecordingPump> sender;
  const UINT Rescue = WM_USER + 11;  // ends a loop that no wake message ended
  static SvcNode* ticked;
  ticked = &sender;
  struct Window {
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_APP) {
        Dispatch(ticked, nullptr, 20000);  // runs the request out on the waiting thread
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
  };
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &Window::Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "KvserialSendRequestTest";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  const DWORD self = GetCurrentThreadId();
  std::promise<void> enqueued;
  InterposeEnqueue([&](void* block) {
    const DWORD accepted = LibraryEnqueue(block);
    if (GetCurrentThreadId() == self) enqueued.set_value();
    return accepted;
  });
  std::atomic<bool> returned{false};
  std::thread sending([&] {
    enqueued.get_future().wait();
    // Taken by the waiting thread when it next looks at its queue: in the loop's GetMessageA.
    SendMessageA(window, WM_APP, 0, 0);
    for (int waited = 0; !returned && waited < 2000; waited += 10) Sleep(10);
    if (!returned) PostThreadMessageA(self, Rescue, 0, 0);
  });
  CountingMessage message(1);
  message.SetDestination(Nobody);
  message.SetTimeout(10);

  EXPECT_EQ(sender.SendRequest(&message), 1);
  returned = true;
  sending.join();
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(sender.pumped, std::vector<UINT>{WakeMessage})
      << "the loop was not woken by WakeMessage";
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  DestroyWindow(window);
  UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}
#endif

TEST_F(SendRequestTest, GlobalTimeoutReplacesTheMessagesTimeout) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  WkvipcSetGlobalTimeoutAnswer(1234);
  CountingMessage message(1);
  message.SetDestination(Nobody);
  message.SetTimeout(10000);

  EXPECT_EQ(sender.SendRequest(&message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  EXPECT_EQ(message.Timeout(), 1234u);
  EXPECT_TRUE(CallLogHas("GetGlobalTimeout(Nobody, 10000)"));
  EXPECT_EQ(sender.WithdrawRequest(&message), 1);
}

// useEnqueue2 is a flag: any value but 0 asks for the second enqueue.
class SecondEnqueueTest : public SendRequestTest, public ::testing::WithParamInterface<int> {};

TEST_P(SecondEnqueueTest, IsUsedWhenAskedFor) {
  SvcNode sender(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  EchoService echo(Echo);
  CountingMessage message(1);
  message.SetDestination(Echo);

  EXPECT_EQ(sender.SendRequest(&message, nullptr, WaitForCompletion, GetParam(), KeepMessage), 1);
  EXPECT_EQ(message.completions, 1);
  EXPECT_TRUE(CallLogHasPrefix("EnqueueMessage2("));
}

INSTANTIATE_TEST_SUITE_P(Flags, SecondEnqueueTest, ::testing::Values(ViaEnqueue2, 2, -1));

TEST_F(SendRequestTest, RawModeSendsNothing) {
  SvcNode raw("Raw", UnusedSecondArgument, RawMode, UnusedFourthArgument);
  CountingMessage message(1);
  message.SetDestination(Echo);

  EXPECT_EQ(raw.SendRequest(&message), 0);
  EXPECT_EQ(message.completions, 0);
  EXPECT_EQ(message.Source(), nullptr);
  EXPECT_EQ(message.Sequence(), 0u);
}

TEST_F(SendRequestTest, UnregisteredNodeFailsAtOnceAndIsNotDeleted) {
  SvcNode first(Sender, UnusedSecondArgument, DispatchMode,
                UnusedFourthArgument);  // binds the library
  IpcEntryPoints.CreateSvcNode = RefuseRegistration;
  {
    SvcNode refused("Refused", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    EXPECT_EQ(refused.registered, 0u);
    CountingMessage message(1);
    message.SetDestination(Echo);
    EXPECT_EQ(refused.SendRequest(&message), 1);
    EXPECT_EQ(message.ReplyCode(), ReplySendFailed);
    EXPECT_EQ(message.completions, 1);
    EXPECT_EQ(message.Sequence(), 0u);  // no block was built
  }
  EXPECT_FALSE(CallLogHas("DeleteSvcNode(Refused)"));
}

TEST_F(SendRequestTest, UnregisterTakesTheNodeOffTheQueueOnce) {
  {
    SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    ASSERT_NE(node.registered, 0u);
    node.Unregister();
    EXPECT_EQ(node.registered, 0u);
    EXPECT_EQ(SvcNodeExists(Sender), 0u);
    CountingMessage message(1);
    message.SetDestination(Echo);
    EXPECT_EQ(node.SendRequest(&message), 1);
    EXPECT_EQ(message.ReplyCode(), ReplySendFailed);
  }
  int deletions = 0;
  for (const std::string& call : CallLog())
    if (call == "DeleteSvcNode(Sender)") ++deletions;
  EXPECT_EQ(deletions, 1);  // the destructor found it unregistered
}

TEST_F(SendRequestTest, RequestsFromManyThreadsEachCompleteOnce) {
  EchoService echo(Echo);
  const int threads = 4, exchanges = 50;
  std::vector<std::thread> senders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      const std::string name = "Sender" + std::to_string(t);
      SvcNode node(name.c_str(), UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
      for (int i = 0; i < exchanges; ++i) {
        CountingMessage message(static_cast<DWORD>(i));
        message.SetDestination(Echo);
        message.AddRequestItem(&i, sizeof i);
        if (node.SendRequest(&message) != 1 || message.completions != 1 ||
            message.ReplyCode() != 0 || message.ReplyItemCount() != 1 ||
            memcmp(message.ReplyItem(0), &i, sizeof i) != 0)
          ++wrong;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(echo.requests, threads * exchanges);
}

}  // namespace
