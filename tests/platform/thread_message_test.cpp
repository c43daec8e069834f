// Thread message queues: a thread has a queue once it has called a message function; posted
// messages arrive in order; the quit state is reported as WM_QUIT only once no posted message is
// waiting.
#include <windows.h>

#include <gtest/gtest.h>

#include "other_thread.h"

namespace {

// Gives the calling thread its message queue without taking anything from it.
void CreateOwnQueue() {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

void ExpectMessage(const MSG& msg, const Posted& expected) {
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, expected.message);
  EXPECT_EQ(msg.wParam, expected.wParam);
  EXPECT_EQ(msg.lParam, expected.lParam);
}

TEST(ThreadMessage, PostToAThreadWithoutQueueFailsUntilThatThreadPeeks) {
  Signal peekNow;
  Signal peeked;
  Signal posted;
  std::promise<DWORD> idOfOther;
  auto other = StartOnOtherThread([&]() -> UINT {
    idOfOther.set_value(GetCurrentThreadId());
    if (!peekNow.Wait()) return WM_NULL;
    CreateOwnQueue();
    peeked.Raise();
    if (!posted.Wait()) return WM_NULL;
    MSG msg{};
    return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) ? msg.message : WM_NULL;
  });
  const DWORD otherId = idOfOther.get_future().get();

  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PostThreadMessageA(otherId, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

  peekNow.Raise();
  ASSERT_TRUE(peeked.Wait());
  EXPECT_TRUE(PostThreadMessageA(otherId, WM_USER + 1, 0, 0));
  posted.Raise();
  EXPECT_EQ(other.get(), static_cast<UINT>(WM_USER + 1));
}

// Windows reports ERROR_INVALID_THREAD_ID here as for a thread without queue; Wine reports
// ERROR_INVALID_PARAMETER, so only the failure itself is checked.
TEST(ThreadMessage, PostToAThreadThatHasEndedFails) {
  const DWORD endedId = OnOtherThread([] {
    CreateOwnQueue();
    return GetCurrentThreadId();
  });
  EXPECT_FALSE(PostThreadMessageA(endedId, WM_USER, 0, 0));
}

TEST(ThreadMessage, PostedMessagesArriveInTheOrderPosted) {
  CreateOwnQueue();
  const Posted posted[] = {{WM_USER + 3, 30, 300}, {WM_USER + 1, 10, -100}, {WM_APP, 0, 0}};
  for (const Posted& p : posted)
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), p.message, p.wParam, p.lParam));
  for (const Posted& p : posted) {
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    ExpectMessage(msg, p);
  }
}

TEST(ThreadMessage, PeekWithoutRemoveLeavesTheMessageAndPeekWithRemoveTakesIt) {
  CreateOwnQueue();
  const Posted posted = {WM_USER, 1, 2};
  ASSERT_TRUE(
      PostThreadMessageA(GetCurrentThreadId(), posted.message, posted.wParam, posted.lParam));
  MSG msg{};
  for (int peek = 0; peek < 2; ++peek) {
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ExpectMessage(msg, posted);
  }
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ExpectMessage(msg, posted);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

// Whether the posted message comes before or after PostQuitMessage, it is retrieved first.
struct QuitOrderCase {
  const char* name;
  bool postBeforeQuit;
};

const QuitOrderCase kQuitOrders[] = {{"posted before the quit", true},
                                     {"posted after the quit", false}};

TEST(ThreadMessage, GetMessageReportsQuitOnlyOnceNoPostedMessageIsWaiting) {
  for (const QuitOrderCase& c : kQuitOrders) {
    SCOPED_TRACE(c.name);
    CreateOwnQueue();
    const Posted posted = {WM_USER + 2, 22, 33};
    const DWORD self = GetCurrentThreadId();
    if (c.postBeforeQuit) {
      ASSERT_TRUE(PostThreadMessageA(self, posted.message, posted.wParam, posted.lParam));
    }
    PostQuitMessage(7);
    if (!c.postBeforeQuit) {
      ASSERT_TRUE(PostThreadMessageA(self, posted.message, posted.wParam, posted.lParam));
    }

    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    ExpectMessage(msg, posted);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // The quit state is taken with the WM_QUIT that reported it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  }
}

TEST(ThreadMessage, PeekWithoutRemoveLeavesTheQuitState) {
  PostQuitMessage(3);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(ThreadMessage, PostedQuitIsAnOrdinaryMessageInItsPlace) {
  CreateOwnQueue();
  const DWORD self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER, 1, 0));
  ASSERT_TRUE(PostThreadMessageA(self, WM_QUIT, 3, 4));
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER, 2, 0));
  MSG msg{};
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  ExpectMessage(msg, {WM_USER, 1, 0});
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  ExpectMessage(msg, {WM_QUIT, 3, 4});
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  ExpectMessage(msg, {WM_USER, 2, 0});
}

// GetMessageA has no time-out: the poster waits a little first, so that the receiver is most
// likely blocked in GetMessageA when the message arrives.
struct WakeCase {
  const char* name;
  Posted posted;
  BOOL result;
};

const WakeCase kWakes[] = {{"application message", {WM_APP + 1, 5, 6}, TRUE},
                           {"posted quit", {WM_QUIT, 9, 0}, FALSE}};

TEST(ThreadMessage, MessagePostedFromAnotherThreadWakesGetMessage) {
  for (const WakeCase& c : kWakes) {
    SCOPED_TRACE(c.name);
    CreateOwnQueue();
    const DWORD self = GetCurrentThreadId();
    auto poster = StartOnOtherThread([&] {
      Sleep(kShortWaitMs);
      return PostThreadMessageA(self, c.posted.message, c.posted.wParam, c.posted.lParam);
    });
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), c.result);
    ExpectMessage(msg, c.posted);
    EXPECT_TRUE(poster.get());
  }
}

}  // namespace
