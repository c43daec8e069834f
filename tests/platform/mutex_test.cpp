// Mutexes are owned by one thread at a time, recursively, and only their owner can release them.
#include <windows.h>

#include <gtest/gtest.h>

#include "other_thread.h"

namespace {

// GoogleTest builds a new fixture for each test, so every case starts with its own mutex, which no
// thread owns yet.
class MutexTest : public ::testing::Test {
 protected:
  ~MutexTest() override { CloseHandle(mutex); }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
};

// Two waits on one thread bring the lock count to 2 and two releases bring it back to 0, so the
// third release fails.
TEST_F(MutexTest, OwnerMayLockAgainAndReleasesAsOftenAsItLocked) {
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(MutexTest, ReleaseOfAMutexNobodyOwnsFails) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(MutexTest, ReleaseByAThreadThatDoesNotOwnItFails) {
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // The last error is kept per thread, so it has to be read on the thread whose release failed and
  // handed back as the result.
  const DWORD otherError = OnOtherThread([this] {
    SetLastError(ERROR_SUCCESS);
    return ReleaseMutex(mutex) ? ERROR_SUCCESS : GetLastError();
  });
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);
  // The failed release left the mutex with its owner.
  EXPECT_EQ(OnOtherThread([this] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(MutexTest, WaitWithTimeOutWhileAnotherThreadOwnsItTimesOut) {
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // The wait needs another thread, because the owner's own wait would succeed at once as a
  // recursive lock.
  EXPECT_EQ(OnOtherThread([this] { return WaitForSingleObject(mutex, kShortWaitMs); }),
            WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(MutexTest, WaiterGetsTheMutexOnceTheOwnerReleasedItAsOftenAsItLocked) {
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  Signal waiting;
  auto waiter = StartOnOtherThread([this, &waiting] {
    waiting.Raise();
    const DWORD result = WaitForSingleObject(mutex, kLongWaitMs);
    // The waiter owns the mutex now: the owner before it cannot release it any more.
    if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
    return result;
  });
  ASSERT_TRUE(waiting.Wait());
  // Lowers the lock count from 2 to 1, so the waiter must stay blocked until the second release.
  ASSERT_TRUE(ReleaseMutex(mutex));
  // A timed-out wait_for leaves the future usable, so get() can still fetch the result below.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(kShortWaitMs)), std::future_status::timeout)
      << "the waiter got the mutex while its owner still held it once";
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  // The count of this thread is back at 0, so it has nothing left to release.
  EXPECT_FALSE(ReleaseMutex(mutex));
}

TEST(MutexCreation, InitialOwnerIsTheCreatingThread) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  // Asked from another thread, as the creating thread could lock the mutex again whether or not it
  // already owned it.
  EXPECT_EQ(OnOtherThread([mutex] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
  // Initial ownership counts as one lock, so one release gives the mutex up and the next one
  // fails.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

}  // namespace
