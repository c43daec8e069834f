#include "worker_thread.h"

#include <system_error>
#include <utility>

namespace wkvipc {

WorkerThread::WorkerThread(std::mutex& lock, std::condition_variable& wake, Body body)
    : lock_(lock), wake_(wake), body_(std::move(body)) {}

bool WorkerThread::Start() {
  std::unique_lock<std::mutex> hold(lock_);
  if (thread_.joinable()) return true;
  stopping_ = false;
  try {
    thread_ = std::thread(&WorkerThread::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  // Return only once the thread runs: a process that ends right after starting the queue must
  // not end while the runtime is still setting a thread up (the Windows lane crashes then).
  started_.wait(hold, [this] { return threadId_.load() != std::thread::id(); });
  return true;
}

void WorkerThread::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    wake_.notify_all();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool WorkerThread::IsWorkerThread() const { return threadId_.load() == std::this_thread::get_id(); }

void WorkerThread::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  threadId_.store(std::this_thread::get_id());
  started_.notify_all();
  body_(hold);
  threadId_.store(std::thread::id());
}

}  // namespace wkvipc
