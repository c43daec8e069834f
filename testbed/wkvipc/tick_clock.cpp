#include "tick_clock.h"

#include <utility>

namespace wkvipc {

TickClock::TickClock(std::function<void()> tick)
    : tick_(std::move(tick)),
      thread_(lock_, wake_, [this](std::unique_lock<std::mutex>& hold) { Run(hold); }) {}

void TickClock::SetPeriod(DWORD milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  period_ = milliseconds;
  periodChanged_ = true;
  wake_.notify_one();
}

void TickClock::Run(std::unique_lock<std::mutex>& hold) {
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(period_);
  while (!thread_.Stopping()) {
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
}

}  // namespace wkvipc
