// Message-only windows: a window belongs to the thread that made it; a message posted to it,
// from that thread or another, waits on that thread's queue and DispatchMessageA hands it to the
// procedure of the window's class; a window filter takes only that window's messages; a
// destroyed window takes no more.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "other_thread.h"

namespace {

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

thread_local std::vector<Received> received;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < WM_APP) return DefWindowProcA(window, message, wParam, lParam);
  received.push_back({window, message, wParam, lParam});
  return 0;
}

const char ClassName[] = "window message test";

HWND MakeWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = ClassName;
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return nullptr;
  return CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Dispatches every message waiting for the thread that passes the window filter.
void DispatchWaiting(HWND filter) {
  MSG msg;
  while (PeekMessageA(&msg, filter, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(WindowMessage, PostedMessageReachesTheProcedureOfItsWindow) {
  received.clear();
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_APP + 1, 7, 8));
  // From another thread, to the window of this one.
  ASSERT_TRUE(OnOtherThread([window] { return PostMessageA(window, WM_APP + 2, 9, 10); }));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 3, 0, 0));
  DispatchWaiting(nullptr);
  ASSERT_EQ(received.size(), 2u);  // the thread message went to no procedure
  EXPECT_EQ(received[0].window, window);
  EXPECT_EQ(received[0].message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(received[0].wParam, 7u);
  EXPECT_EQ(received[0].lParam, 8);
  EXPECT_EQ(received[1].message, static_cast<UINT>(WM_APP + 2));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(WindowMessage, WindowFilterTakesOnlyThatWindowsMessages) {
  received.clear();
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 4, 0, 0));
  ASSERT_TRUE(PostMessageA(window, WM_APP + 5, 0, 0));
  DispatchWaiting(window);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, static_cast<UINT>(WM_APP + 5));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the thread message is still there
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 4));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(WindowMessage, DestroyedWindowTakesNoMoreAndOnlyItsThreadDestroysIt) {
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(OnOtherThread([window] { return DestroyWindow(window); }));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(PostMessageA(window, WM_APP + 6, 0, 0));
}

}  // namespace
