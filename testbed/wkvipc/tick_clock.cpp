#include "tick_clock.h"

#include <system_error>
#include <utility>

namespace wkvipc {

TickClock::TickClock(std::function<void()> tick) : tick_(std::move(tick)) {}

void TickClock::SetPeriod(DWORD milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  period_ = milliseconds;
  periodChanged_ = true;
  wake_.notify_one();
}

bool TickClock::Start() {
  std::unique_lock<std::mutex> hold(lock_);
  if (thread_.joinable()) return true;
  stopping_ = false;
  try {
    thread_ = std::thread(&TickClock::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  // Return only once the thread runs: a process that ends right after starting the queue must
  // not end while the runtime is still setting a thread up (the Windows lane crashes then).
  started_.wait(hold, [this] { return threadId_.load() != std::thread::id(); });
  return true;
}

void TickClock::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    wake_.notify_one();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool TickClock::IsTickThread() const { return threadId_.load() == std::this_thread::get_id(); }

void TickClock::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  threadId_.store(std::this_thread::get_id());
  started_.notify_all();
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(period_);
  while (!stopping_) {
    if (periodChanged_) {
      periodChanged_ = false;
      next = Clock::now() + std::chrono::milliseconds(period_);
    }
    if (period_ == 0) {
      wake_.wait(hold);
    } else if (Clock::now() < next) {
      wake_.wait_until(hold, next);
    } else {
      hold.unlock();
      tick_();
      hold.lock();
      const Clock::time_point now = Clock::now();
      next += std::chrono::milliseconds(period_);
      if (next <= now) next = now + std::chrono::milliseconds(period_);
    }
  }
  threadId_.store(std::thread::id());
}

}  // namespace wkvipc
