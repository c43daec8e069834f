// Thread identifiers, the tick count, the error mode, and the layout of the message records that
// hosts and modules exchange.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "other_thread.h"

namespace {

TEST(ThreadId, IsNonZeroStableAndDifferentOnAnotherThread) {
  const DWORD self = GetCurrentThreadId();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(GetCurrentThreadId(), self);
  // The main thread is alive throughout, so no other thread can have been given its id.
  const DWORD other = OnOtherThread([] { return GetCurrentThreadId(); });
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, self);
}

TEST(TickCount, AdvancesAndNeverGoesBackAcrossSleeps) {
  const DWORD start = GetTickCount();
  DWORD previous = start;
  // The count moves at least every few tens of milliseconds; give it far longer than that.
  for (int slept = 0; slept < 100 && previous == start; ++slept) {
    Sleep(10);
    const DWORD now = GetTickCount();
    // Unsigned difference: a wrap of the 32-bit count is still a step forward.
    EXPECT_LT(now - previous, 0x80000000u) << "went back from " << previous << " to " << now;
    previous = now;
  }
  EXPECT_NE(previous, start);
}

TEST(ErrorMode, SetErrorModeReturnsThePreviousMode) {
  const UINT original = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
            static_cast<UINT>(SEM_FAILCRITICALERRORS));
  EXPECT_EQ(SetErrorMode(original),
            static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(SetErrorMode(original), original);
}

// A host built against the Win32 declarations hands its MSG to the module as is.
TEST(RecordLayout, MsgAndPointHaveTheWin32LayoutOnI386) {
  EXPECT_EQ(sizeof(POINT), 8u);
  EXPECT_EQ(offsetof(POINT, x), 0u);
  EXPECT_EQ(offsetof(POINT, y), 4u);
  EXPECT_EQ(sizeof(MSG), 28u);
  EXPECT_EQ(offsetof(MSG, hwnd), 0u);
  EXPECT_EQ(offsetof(MSG, message), 4u);
  EXPECT_EQ(offsetof(MSG, wParam), 8u);
  EXPECT_EQ(offsetof(MSG, lParam), 12u);
  EXPECT_EQ(offsetof(MSG, time), 16u);
  EXPECT_EQ(offsetof(MSG, pt), 20u);
}

}  // namespace
