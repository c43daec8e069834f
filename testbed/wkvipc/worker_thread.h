// The thread behind the delivery queue and the tick clock: started on demand, stopped and joined
// on request. Its owner keeps the lock and the condition variable that guard the owner's state;
// the body runs with that lock held, waits on that condition variable while it has nothing to do,
// and returns once Stopping() says so. Stop() sets the flag under the lock and notifies the
// condition variable, so a body that tests the flag before each wait never misses it.
#ifndef KVSERIAL_TESTBED_WKVIPC_WORKER_THREAD_H
#define KVSERIAL_TESTBED_WKVIPC_WORKER_THREAD_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace wkvipc {

class WorkerThread {
 public:
  using Body = std::function<void(std::unique_lock<std::mutex>& hold)>;

  WorkerThread(std::mutex& lock, std::condition_variable& wake, Body body);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread unless it runs and returns once it runs; false when it cannot be started.
  // The caller serialises Start and Stop and holds the lock for neither.
  bool Start();
  // Asks the body to return, wakes it and joins the thread; not from the thread itself.
  void Stop();
  bool IsWorkerThread() const;
  // With the lock held: whether the body should return.
  bool Stopping() const { return stopping_; }

 private:
  void Run();

  std::mutex& lock_;
  std::condition_variable& wake_;
  Body body_;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::condition_variable started_;  // the thread has stored its id
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_WORKER_THREAD_H
