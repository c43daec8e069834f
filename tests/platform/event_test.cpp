// Events: a manual-reset event stays signalled until it is reset and releases every waiter; an
// auto-reset event releases one wait and resets itself.
#include <windows.h>

#include <gtest/gtest.h>

#include "other_thread.h"

namespace {

// Owns one event for the length of a test.
struct EventHandle {
  // The event has no name, so each instance is a new one; with a name, CreateEventA could open an
  // existing event and ignore both flags.
  EventHandle(BOOL manualReset, BOOL initialState)
      : handle(CreateEventA(nullptr, manualReset, initialState, nullptr)) {}
  ~EventHandle() { CloseHandle(handle); }
  // A copy would close the same handle a second time.
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  const HANDLE handle;
};

// Two waits are made in a row, and the second shows whether the first one used up the signal.
struct InitialStateCase {
  const char* name;
  BOOL manualReset;
  BOOL initialState;
  DWORD firstWait;
  DWORD secondWait;
};

// An auto-reset event created signalled gives WAIT_OBJECT_0 once and is reset by that wait, so the
// second gives WAIT_TIMEOUT. A wait that times out changes nothing, so the unsignalled rows time
// out twice.
const InitialStateCase kInitialStates[] = {
    {"manual, signalled", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
    {"auto, signalled", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"manual, not signalled", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"auto, not signalled", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
};

TEST(Event, InitialStateDecidesTheFirstWaitAndAutoResetLetsOnlyOneWaitThrough) {
  for (const InitialStateCase& c : kInitialStates) {
    SCOPED_TRACE(c.name);
    EventHandle event(c.manualReset, c.initialState);
    ASSERT_NE(event.handle, nullptr);
    // A timeout of 0 tests the state without blocking.
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.secondWait);
  }
}

// After SetEvent: a manual-reset event stays signalled through every wait, an auto-reset one
// lets one wait through; ResetEvent unsignals both.
struct SetAndResetCase {
  const char* name;
  BOOL manualReset;
  DWORD secondWait;  // the second wait after SetEvent
};

const SetAndResetCase kSetAndReset[] = {
    {"manual reset stays signalled until ResetEvent", TRUE, WAIT_OBJECT_0},
    {"auto reset is reset by the wait it lets through", FALSE, WAIT_TIMEOUT},
};

TEST(Event, SetEventSignalsUntilTheResetOfItsKind) {
  for (const SetAndResetCase& c : kSetAndReset) {
    SCOPED_TRACE(c.name);
    // Created unsignalled, so the first wait can succeed only through SetEvent.
    EventHandle event(c.manualReset, FALSE);
    ASSERT_TRUE(SetEvent(event.handle));
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.secondWait);
    // The auto-reset event is already unsignalled here; without a second SetEvent, ResetEvent
    // would have nothing to clear in that row.
    ASSERT_TRUE(SetEvent(event.handle));
    ASSERT_TRUE(ResetEvent(event.handle));
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
  }
}

TEST(Event, WaitWithTimeOutOnAnUnsignalledEventTimesOut) {
  EventHandle event(TRUE, FALSE);
  EXPECT_EQ(WaitForSingleObject(event.handle, kShortWaitMs), WAIT_TIMEOUT);
}

TEST(Event, SetEventWakesAThreadWaitingOnAnAutoResetEvent) {
  EventHandle event(FALSE, FALSE);
  Signal waiting;
  auto waiter = StartOnOtherThread([&] {
    // Raised before the wait, since a blocked thread cannot report. SetEvent may therefore come
    // first, which does no harm: the event stays signalled until a wait takes it.
    waiting.Raise();
    return WaitForSingleObject(event.handle, kLongWaitMs);
  });
  ASSERT_TRUE(waiting.Wait());
  ASSERT_TRUE(SetEvent(event.handle));
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  // The waiter's wait consumed the signal.
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
}

TEST(Event, SetEventWakesEveryThreadWaitingOnAManualResetEvent) {
  EventHandle event(TRUE, FALSE);
  Signal firstWaiting;
  Signal secondWaiting;
  auto first = StartOnOtherThread([&] {
    firstWaiting.Raise();
    return WaitForSingleObject(event.handle, kLongWaitMs);
  });
  auto second = StartOnOtherThread([&] {
    secondWaiting.Raise();
    return WaitForSingleObject(event.handle, kLongWaitMs);
  });
  ASSERT_TRUE(firstWaiting.Wait());
  ASSERT_TRUE(secondWaiting.Wait());
  // One SetEvent has to satisfy both waits; an auto-reset event would let one through and leave
  // the other to time out after kLongWaitMs.
  ASSERT_TRUE(SetEvent(event.handle));
  EXPECT_EQ(first.get(), WAIT_OBJECT_0);
  EXPECT_EQ(second.get(), WAIT_OBJECT_0);
}

TEST(Event, WaitOnAClosedHandleFails) {
  // Created signalled, so the wait would return WAIT_OBJECT_0 if the handle were still open.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
