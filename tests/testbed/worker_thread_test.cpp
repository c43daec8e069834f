// The thread behind the stand-in queue's deliveries and ticks: Start returns once the body runs
// on its own thread, a second Start starts nothing, Stop joins, and the thread starts again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "worker_thread.h"

namespace {

using wkvipc::WorkerThread;

// An owner whose body counts its runs and waits for the stop request.
struct Owner {
  std::mutex lock;
  std::condition_variable wake;
  int began = 0;
  int ended = 0;
  bool onWorkerThread = false;
  WorkerThread thread{lock, wake, [this](std::unique_lock<std::mutex>& hold) {
                        ++began;
                        onWorkerThread = thread.IsWorkerThread();
                        while (!thread.Stopping()) wake.wait(hold);
                        ++ended;
                      }};

  int Began() {
    std::lock_guard<std::mutex> hold(lock);
    return began;
  }
};

TEST(WorkerThread, StartReturnsOnceTheBodyRunsOnTheWorkerThread) {
  Owner owner;
  ASSERT_TRUE(owner.thread.Start());
  {
    std::lock_guard<std::mutex> hold(owner.lock);
    EXPECT_EQ(owner.began, 1);
    EXPECT_TRUE(owner.onWorkerThread);
    EXPECT_EQ(owner.ended, 0);
  }
  EXPECT_FALSE(owner.thread.IsWorkerThread());
  owner.thread.Stop();
}

TEST(WorkerThread, SecondStartStartsNoSecondThread) {
  Owner owner;
  ASSERT_TRUE(owner.thread.Start());
  ASSERT_TRUE(owner.thread.Start());
  owner.thread.Stop();
  EXPECT_EQ(owner.began, 1);
  EXPECT_EQ(owner.ended, 1);
}

TEST(WorkerThread, StopJoinsAndTheThreadStartsAgain) {
  Owner owner;
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(owner.thread.Start());
    EXPECT_EQ(owner.Began(), run);
    owner.thread.Stop();
    // Joined: the body has returned and nothing of it runs any more.
    EXPECT_EQ(owner.ended, run);
    EXPECT_FALSE(owner.thread.IsWorkerThread());
  }
}

TEST(WorkerThread, StopBeforeAnyStartIsHarmless) {
  Owner owner;
  owner.thread.Stop();
  EXPECT_EQ(owner.began, 0);
  ASSERT_TRUE(owner.thread.Start());
  EXPECT_EQ(owner.Began(), 1);
  owner.thread.Stop();
  EXPECT_EQ(owner.ended, 1);
}

}  // namespace
