/*
 * Runs blocks through one delivery function on a single thread. Push files each block as ready or
 * under its due time and wakes Run, which moves due blocks to the ready list and calls the
 * function with the lock released. One mutex guards both lists and the running count, which
 * deliveries on other threads raise through DirectDelivery; WaitIdle waits on all three.
 */
#include "delivery_queue.h"

#include <utility>

namespace wkvipc {

DeliveryQueue::DeliveryQueue(Deliver deliver)
    : deliver_(std::move(deliver)),
      thread_(lock_, wake_, [this](std::unique_lock<std::mutex>& hold) { Run(hold); }) {}

void DeliveryQueue::Push(QueuedBlock item, DWORD delayMs) {
  std::lock_guard<std::mutex> hold(lock_);
  if (delayMs == 0)
    ready_.push_back(std::move(item));
  else
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(item));
  wake_.notify_one();
}

std::vector<QueuedBlock> DeliveryQueue::Stop() {
  // Joined before the lock is taken, because Run must take it again to finish a delivery under
  // way.
  thread_.Stop();
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<QueuedBlock> left(std::make_move_iterator(ready_.begin()),
                                std::make_move_iterator(ready_.end()));
  for (auto& entry : delayed_) left.push_back(std::move(entry.second));
  ready_.clear();
  delayed_.clear();
  idle_.notify_all();
  return left;
}

void DeliveryQueue::Run(std::unique_lock<std::mutex>& hold) {
  while (!thread_.Stopping()) {
    const Clock::time_point now = Clock::now();
    // Due blocks join behind those already ready, earliest due time first.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      QueuedBlock item = std::move(ready_.front());
      ready_.pop_front();
      // Counted before the lock is dropped: the item is in neither list now, and WaitIdle would
      // otherwise report an idle queue in mid-delivery.
      ++running_;
      hold.unlock();
      deliver_(item);
      hold.lock();
      EndDeliveryLocked();
    } else if (delayed_.empty()) {
      wake_.wait(hold);
    } else {
      wake_.wait_until(hold, delayed_.begin()->first);
    }
  }
}

bool DeliveryQueue::IdleLocked() const {
  return ready_.empty() && delayed_.empty() && running_ == 0;
}

void DeliveryQueue::EndDeliveryLocked() {
  --running_;
  if (IdleLocked()) idle_.notify_all();
}

bool DeliveryQueue::WaitIdle(DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return idle_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                        [this] { return IdleLocked(); });
}

DeliveryQueue::DirectDelivery::DirectDelivery(DeliveryQueue& queue) : queue_(queue) {
  std::lock_guard<std::mutex> hold(queue_.lock_);
  ++queue_.running_;
}

DeliveryQueue::DirectDelivery::~DirectDelivery() {
  std::lock_guard<std::mutex> hold(queue_.lock_);
  queue_.EndDeliveryLocked();
}

}  // namespace wkvipc
