// Message-loop waits nested on one host thread: host code that a wait runs (a posted window
// message that it pumps, or, on Windows, a message sent to one of the thread's windows, which
// runs inside its GetMessageA) sends and waits again. Every wait ends once its exchange is done,
// whichever wait took the WakeMessages, and a quit ends every wait on the thread and comes back
// to the host's loop once, with its exit code.
//
// POSIX has no sent messages: the cases that nest in one run on the win32 lane only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "complete_request.h"
#include "dispatch.h"
#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const char Host[] = "Host";
const char Nobody[] = "Nobody";
const char Echo[] = "Echo";

const UINT NestMessage = WM_USER + 31;    // the host starts the wait of level wParam
const UINT MarkerMessage = WM_USER + 32;  // shows that the waits have taken what came before it
const UINT RescueMessage = WM_USER + 33;  // ends a loop that nothing else woke
const WPARAM ExitCode = 7;
const DWORD PatienceMs = 3000;
// How long a wait that should end at once, or a loop that should have been woken, is given
// before the test rescues it, so that a fault fails the case instead of hanging it.
const DWORD RescueAfterMs = 1500;

// How the host starts a nested wait.
enum class Via {
  Posted,  // a message posted to the thread, handed to PumpMessage by the wait around it
  Sent,    // a message sent to a window of the thread, run inside the GetMessageA of that wait
};

std::string Describe(const std::vector<Via>& vias) {
  std::string name;
  for (Via via : vias) name += via == Via::Posted ? "InAPosted" : "InASent";
  return name.empty() ? "Alone" : name;
}

int CountPendingOf(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  int count = 0;
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next) ++count;
  return count;
}

bool AwaitTrue(const std::function<bool()>& condition, DWORD ms = PatienceMs) {
  for (DWORD waited = 0; waited < ms; ++waited) {
    if (condition()) return true;
    Sleep(1);
  }
  return condition();
}

// The host thread's node. Its PumpMessage hands the host's own messages to the host and counts
// what it was given; the host's window (Windows only) does the same for sent messages.
class HostNode : public ServiceNode {
 public:
  HostNode() : ServiceNode(Host, DispatchMode) {}
  LRESULT PumpMessage(MSG* msg) override {
    if (msg->message == WakeMessage) ++wakesPumped;
    if (msg->message == MarkerMessage) ++markersPumped;
    if (msg->message == RescueMessage) ++rescuesPumped;
    if (msg->message == NestMessage && onNest) {
      onNest(msg->wParam);
      return 0;
    }
    return SvcNode::PumpMessage(msg);
  }
  std::function<void(WPARAM)> onNest;
  std::atomic<int> wakesPumped{0}, markersPumped{0}, rescuesPumped{0};
};

#ifdef _WIN32
// A message-only window of the host thread whose procedure hands NestMessage to the host.
class HostWindow {
 public:
  explicit HostWindow(HostNode& node) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
    handle = CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
    if (handle != nullptr)
      SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&node));
  }
  ~HostWindow() {
    if (handle != nullptr) DestroyWindow(handle);
    UnregisterClassA(ClassName, GetModuleHandleA(nullptr));
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND handle = nullptr;

 private:
  static constexpr const char* ClassName = "KvserialNestedWaitTest";
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HostNode* node = reinterpret_cast<HostNode*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == NestMessage && node != nullptr && node->onNest) {
      node->onNest(wParam);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
};
#endif

// A host thread that waits in level 0 and starts each deeper level from the message that the
// test gives it, each level's exchange to Nobody through the one node. Once level 0 has
// returned, the host's own loop takes what is left in the thread's queue.
class NestingHost {
 public:
  explicit NestingHost(size_t levels) : messages(levels), results(levels) {
    for (auto& message : messages) {
      message.reset(new CountingMessage(1));
      message->SetDestination(Nobody);
      message->SetTimeout(100000);
    }
    for (auto& result : results) result = -1;
    nest = [this](WPARAM level) { results[level] = node->SendRequest(messages[level].get()); };
  }

  void Start(bool needsWindow) {
    thread = std::thread([this, needsWindow] { Run(needsWindow); });
    ASSERT_TRUE(AwaitTrue([this] { return ready.load(); }));
  }

  // Starts the wait of `level` the way `via` says, from the test's thread; a sent message comes
  // from a thread of its own, which SendMessageA holds until the host has handled it.
  void StartLevel(size_t level, Via via) {
    if (via == Via::Posted) {
      ASSERT_TRUE(PostThreadMessageA(threadId, NestMessage, level, 0));
      return;
    }
#ifdef _WIN32
    senders.emplace_back([this, level] { SendMessageA(window, NestMessage, level, 0); });
#else
    FAIL() << "no sent messages on this platform";
#endif
  }

  // Completes the exchange of `level` with its reply, on the calling thread.
  void Reply(size_t level, DWORD code) {
    Dispatch(node.get(), PeerReplyBlock(Nobody, Host, messages[level]->Sequence(), code), 0);
  }

  bool AwaitPending(int count) {
    return AwaitTrue([&] { return CountPendingOf(*node) == count; });
  }

  // Waits for level 0 to return; a loop that is not woken gets a rescue message now and then,
  // each counted, so that a fault fails the case rather than hanging it.
  void Finish() {
    for (int tries = 0; !outerReturned && tries < 8; ++tries) {
      if (AwaitTrue([this] { return outerReturned.load(); }, RescueAfterMs)) break;
      ++rescues;
      PostThreadMessageA(threadId, RescueMessage, 0, 0);
    }
    for (std::thread& sender : senders) sender.join();
    thread.join();
  }

  std::unique_ptr<Served<HostNode>> node;
  std::vector<std::unique_ptr<CountingMessage>> messages;
  // What the host does with NestMessage, on its own thread; by default, the level's exchange.
  std::function<void(WPARAM)> nest;
  std::vector<std::atomic<int>> results;
  std::atomic<bool> ready{false}, outerReturned{false};
  std::atomic<DWORD> threadId{0};
  std::atomic<int> rescues{0};
  // What the host's own loop found once level 0 had returned.
  int quitsSeen = 0, wakesLeft = 0, othersLeft = 0;
  WPARAM quitCode = 0;
  HWND window = nullptr;

 private:
  void Run(bool needsWindow) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    node.reset(new Served<HostNode>());
#ifdef _WIN32
    std::unique_ptr<HostWindow> hostWindow;
    if (needsWindow) {
      hostWindow.reset(new HostWindow(*node));
      window = hostWindow->handle;
    }
#else
    (void)needsWindow;
#endif
    node->onNest = [this](WPARAM level) { nest(level); };
    threadId = GetCurrentThreadId();
    ready = true;
    results[0] = node->SendRequest(messages[0].get());
    outerReturned = true;
    // The host's loop: every quit the thread gets comes here once.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ++quitsSeen;
        quitCode = msg.wParam;
      } else if (msg.message == WakeMessage) {
        ++wakesLeft;
      } else if (msg.message != RescueMessage) {
        ++othersLeft;
      }
    }
  }

  std::thread thread;
  std::vector<std::thread> senders;
};

struct NestingCase {
  std::vector<Via> vias;  // how each level after the first is started
};

void PrintTo(const NestingCase& c, std::ostream* os) { *os << Describe(c.vias); }

class NestedWaits : public QueueTest, public ::testing::WithParamInterface<NestingCase> {};

// Every level's exchange is pending; the outer ones complete first, on the test's thread, and
// their WakeMessages are taken by the innermost wait; then the innermost completes. Each wait
// returns 1 without help, every WakeMessage has been taken by a wait, and none is left over.
TEST_P(NestedWaits, EachEndsOnceItsExchangeIsDoneWhoeverTookItsWakeMessage) {
  const std::vector<Via>& vias = GetParam().vias;
  const size_t levels = vias.size() + 1;
  NestingHost host(levels);
  bool sent = false;
  for (Via via : vias) sent = sent || via == Via::Sent;
  ASSERT_NO_FATAL_FAILURE(host.Start(sent));
  for (size_t level = 1; level < levels; ++level) {
    ASSERT_TRUE(host.AwaitPending(static_cast<int>(level)));
    ASSERT_NO_FATAL_FAILURE(host.StartLevel(level, vias[level - 1]));
  }
  ASSERT_TRUE(host.AwaitPending(static_cast<int>(levels)));
  for (size_t level = 0; level + 1 < levels; ++level) host.Reply(level, 10 + level);
  ASSERT_TRUE(AwaitTrue([&] { return host.node->wakesPumped == static_cast<int>(levels) - 1; }));
  host.Reply(levels - 1, 10 + levels - 1);
  host.Finish();

  EXPECT_EQ(host.rescues, 0) << "a wait went on waiting with its exchange done";
  for (size_t level = 0; level < levels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    EXPECT_EQ(host.results[level], 1);
    EXPECT_EQ(host.messages[level]->completions, 1);
    EXPECT_EQ(host.messages[level]->ReplyCode(), 10 + level);
  }
  EXPECT_EQ(host.wakesLeft, 0);
  EXPECT_EQ(host.othersLeft, 0);
  EXPECT_EQ(host.quitsSeen, 0);
  EXPECT_EQ(host.node->pendingHead, nullptr);
}

std::string NameOf(const ::testing::TestParamInfo<NestingCase>& info) {
  return Describe(info.param.vias);
}

const NestingCase NestingCases[] = {
    {{Via::Posted}},
    {{Via::Posted, Via::Posted}},
#ifdef _WIN32
    {{Via::Sent}},
    {{Via::Sent, Via::Sent}},
    {{Via::Posted, Via::Sent}},
    {{Via::Sent, Via::Posted}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Levels, NestedWaits, ::testing::ValuesIn(NestingCases), NameOf);

const int NoHolder = -1;

struct QuitCase {
  const char* name;
  std::vector<Via> vias;  // how each level after the first is started
  // The level that takes the quit while its exchange's completion is held on another thread;
  // the level after it starts only then. NoHolder: the quit comes while the innermost waits.
  int holder;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringNestedWaits : public QueueTest, public ::testing::WithParamInterface<QuitCase> {};

// A quit ends every wait on the thread: one that starts while an outer wait holds the quit ends
// at once with it, the holder returns once its exchange's completion is done, the waits outside
// it end with the quit in turn, and the host's own loop gets the quit once, with its exit code.
TEST_P(QuitDuringNestedWaits, EndsEveryWaitAndReachesTheHostOnce) {
  const QuitCase& c = GetParam();
  const size_t levels = c.vias.size() + 1;
  NestingHost host(levels);
  bool sent = false;
  for (Via via : c.vias) sent = sent || via == Via::Sent;
  const size_t startedBeforeTheQuit = c.holder == NoHolder ? levels : c.holder + 1;
  std::unique_ptr<HeldCompletion> held;
  if (c.holder != NoHolder) held.reset(new HeldCompletion(*host.messages[c.holder]));
  ASSERT_NO_FATAL_FAILURE(host.Start(sent));
  for (size_t level = 1; level < startedBeforeTheQuit; ++level) {
    ASSERT_TRUE(host.AwaitPending(static_cast<int>(level)));
    ASSERT_NO_FATAL_FAILURE(host.StartLevel(level, c.vias[level - 1]));
  }
  ASSERT_TRUE(host.AwaitPending(static_cast<int>(startedBeforeTheQuit)));
  std::thread replying;
  if (c.holder != NoHolder) {
    replying = std::thread([&] { host.Reply(c.holder, 3); });
    ASSERT_EQ(held->entered.get_future().wait_for(std::chrono::milliseconds(PatienceMs)),
              std::future_status::ready);
  }
  ASSERT_TRUE(PostThreadMessageA(host.threadId, WM_QUIT, ExitCode, 0));
  bool rescuedTheLateStart = false;
  if (c.holder != NoHolder) {
    // Once the marker is pumped, the holder has taken the quit and serves the thread's messages.
    ASSERT_TRUE(PostThreadMessageA(host.threadId, MarkerMessage, 0, 0));
    ASSERT_TRUE(AwaitTrue([&] { return host.node->markersPumped == 1; }));
    const size_t late = c.holder + 1;
    ASSERT_NO_FATAL_FAILURE(host.StartLevel(late, c.vias[late - 1]));
    if (!AwaitTrue([&] { return host.results[late] != -1; }, RescueAfterMs)) {
      rescuedTheLateStart = true;  // it waits for its exchange: end that, not the case
      host.Reply(late, 4);
    }
    held->release = true;
    replying.join();
  }
  host.Finish();

  EXPECT_FALSE(rescuedTheLateStart) << "a wait started while a quit was held did not end";
  EXPECT_EQ(host.rescues, 0);
  for (size_t level = 0; level < levels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const bool holds = static_cast<int>(level) == c.holder;
    EXPECT_EQ(host.results[level], holds ? 1 : 0);
    EXPECT_EQ(host.messages[level]->completions, holds ? 1 : 0);
    if (!holds) {
      EXPECT_EQ(host.node->WithdrawRequest(host.messages[level].get()), 1);
    }
  }
  EXPECT_EQ(host.quitsSeen, 1);
  EXPECT_EQ(host.quitCode, ExitCode);
  EXPECT_EQ(host.wakesLeft, 0);
  EXPECT_EQ(host.othersLeft, 0);
  EXPECT_EQ(host.node->pendingHead, nullptr);
}

const QuitCase QuitCases[] = {
    {"WhileTheInnermostWaits", {Via::Posted, Via::Posted}, NoHolder},
    {"HeldByTheOuterWait", {Via::Posted}, 0},
    {"HeldByANestedWait", {Via::Posted, Via::Posted}, 1},
#ifdef _WIN32
    {"WhileTheInnermostWaitsInASent", {Via::Sent, Via::Sent}, NoHolder},
    {"HeldByTheOuterWaitInASent", {Via::Sent}, 0},
    {"HeldByANestedWaitInASent", {Via::Posted, Via::Sent}, 1},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, QuitDuringNestedWaits, ::testing::ValuesIn(QuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                           return std::string(info.param.name);
                         });

#ifdef _WIN32
class WakesWhileAnOuterWaitIsDone : public QueueTest {};

// The outer wait's exchange is done and its WakeMessage waits in the queue while a message sent
// to the host runs twenty exchanges that complete inside their enqueue: none of those waits adds
// a WakeMessage of its own for the outer one, so none piles up.
TEST_F(WakesWhileAnOuterWaitIsDone, DoNotPileUp) {
  const int Burst = 20;
  NestingHost host(1);
  EchoService echo(Echo);
  std::atomic<int> burstCompleted{0};
  // Sent while the outer wait is blocked in GetMessageA: its exchange completes on another
  // thread meanwhile, and its WakeMessage waits behind the sent message.
  host.nest = [&](WPARAM) {
    std::thread replying([&] { host.Reply(0, 10); });
    replying.join();
    WkvipcSetSynchronousDelivery(1);
    for (int i = 0; i < Burst; ++i) {
      CountingMessage message(1);
      message.SetDestination(Echo);
      if (host.node->SendRequest(&message) == 1 && message.completions == 1) ++burstCompleted;
    }
    WkvipcSetSynchronousDelivery(0);
  };
  ASSERT_NO_FATAL_FAILURE(host.Start(true));
  ASSERT_TRUE(host.AwaitPending(1));
  ASSERT_NO_FATAL_FAILURE(host.StartLevel(1, Via::Sent));
  host.Finish();

  EXPECT_EQ(burstCompleted, Burst);
  EXPECT_EQ(host.results[0], 1);
  EXPECT_EQ(host.rescues, 0);
  EXPECT_LE(host.wakesLeft, 1) << "wake messages piled up in the host thread's queue";
}
#endif

}  // namespace
