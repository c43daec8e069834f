#include "delivery_queue.h"

#include <system_error>
#include <utility>

namespace wkvipc {

DeliveryQueue::DeliveryQueue(Deliver deliver) : deliver_(std::move(deliver)) {}

void DeliveryQueue::Push(QueuedBlock item, DWORD delayMs) {
  std::lock_guard<std::mutex> hold(lock_);
  if (delayMs == 0)
    ready_.push_back(std::move(item));
  else
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(item));
  wake_.notify_one();
}

bool DeliveryQueue::Start() {
  std::unique_lock<std::mutex> hold(lock_);
  if (thread_.joinable()) return true;
  stopping_ = false;
  try {
    thread_ = std::thread(&DeliveryQueue::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  // Return only once the thread runs: a process that ends right after starting the queue must
  // not end while the runtime is still setting a thread up (the Windows lane crashes then).
  started_.wait(hold, [this] { return threadId_.load() != std::thread::id(); });
  return true;
}

std::vector<QueuedBlock> DeliveryQueue::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    wake_.notify_one();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<QueuedBlock> left(std::make_move_iterator(ready_.begin()),
                                std::make_move_iterator(ready_.end()));
  for (auto& entry : delayed_) left.push_back(std::move(entry.second));
  ready_.clear();
  delayed_.clear();
  idle_.notify_all();
  return left;
}

bool DeliveryQueue::IsDeliveryThread() const {
  return threadId_.load() == std::this_thread::get_id();
}

void DeliveryQueue::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  threadId_.store(std::this_thread::get_id());
  started_.notify_all();
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      QueuedBlock item = std::move(ready_.front());
      ready_.pop_front();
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
  threadId_.store(std::thread::id());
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
