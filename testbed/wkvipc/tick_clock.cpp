/*
 * Runs one loop on a worker thread that fires the periodic tick and serves requests for single
 * nodes, with the lock released during both callbacks. SetPeriod and TickSoon change the state
 * under that lock and notify wake_, and the loop looks at all of it again before it waits. Queued
 * requests go before a periodic tick that is due.
 */
#include "tick_clock.h"

#include <utility>

namespace wkvipc {

TickClock::TickClock(std::function<void()> tick, TickNode tickNode)
    : tick_(std::move(tick)),
      tickNode_(std::move(tickNode)),
      thread_(lock_, wake_, [this](std::unique_lock<std::mutex>& hold) { Run(hold); }) {}

void TickClock::SetPeriod(DWORD milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  period_ = milliseconds;
  periodChanged_ = true;
  wake_.notify_one();
}

void TickClock::Stop() {
  thread_.Stop();
  std::lock_guard<std::mutex> hold(lock_);
  requests_.clear();  // a later start does not tick for deliveries long over
}

bool TickClock::TickSoon(const std::string& node, DWORD patienceMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // Shared with the queue, so a caller that gives up leaves a valid request behind.
  const auto request = std::make_shared<Request>();
  request->node = node;
  requests_.push_back(request);
  wake_.notify_one();
  return takenUp_.wait_for(hold, std::chrono::milliseconds(patienceMs),
                           [&] { return request->takenUp; });
}

void TickClock::Run(std::unique_lock<std::mutex>& hold) {
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(period_);
  while (!thread_.Stopping()) {
    if (!requests_.empty()) {
      const std::shared_ptr<Request> request = requests_.front();
      requests_.pop_front();
      // Set before the tick runs, so TickSoon can return while the node's dispatcher is still
      // busy.
      request->takenUp = true;
      takenUp_.notify_all();
      hold.unlock();
      tickNode_(request->node);
      hold.lock();
      continue;
    }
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
      // With period 250, a tick due at 1000 that ends at 1600 moves next to 1250, then to 1850.
      if (next <= now) next = now + std::chrono::milliseconds(period_);
    }
  }
}

}  // namespace wkvipc
