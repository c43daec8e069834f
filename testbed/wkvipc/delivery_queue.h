// The blocks accepted for delivery and the delivery thread that hands them over one at a time,
// in the order of acceptance; a delayed block waits aside until it is due, and blocks accepted
// after it may pass it. The queue also knows when it is idle: nothing waiting and no delivery
// running, whether on the delivery thread or directly on a sender's thread.
#ifndef KVSERIAL_TESTBED_WKVIPC_DELIVERY_QUEUE_H
#define KVSERIAL_TESTBED_WKVIPC_DELIVERY_QUEUE_H

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "worker_thread.h"

namespace wkvipc {

struct QueuedBlock {
  void* block;
  std::string receiver;
  // The thread the block comes from: the one that enqueued a request, the one that enqueued the
  // request that a reply answers (where known). Registrations kept apart by thread go by it.
  std::thread::id origin;
};

class DeliveryQueue {
 public:
  using Deliver = std::function<void(QueuedBlock&)>;

  // `deliver` is called for each block, on the delivery thread.
  explicit DeliveryQueue(Deliver deliver);

  void Push(QueuedBlock item, DWORD delayMs);

  // Starts the delivery thread unless it runs; false when it cannot be started. Start and Stop
  // are serialised by the caller.
  bool Start() { return thread_.Start(); }
  // Stops and joins the delivery thread (not from that thread) and gives back the blocks that
  // were still waiting.
  std::vector<QueuedBlock> Stop();
  bool IsDeliveryThread() const { return thread_.IsWorkerThread(); }

  // Brackets a delivery made on a sender's thread, so that the queue is not idle meanwhile.
  class DirectDelivery {
   public:
    explicit DirectDelivery(DeliveryQueue& queue);
    ~DirectDelivery();
    DirectDelivery(const DirectDelivery&) = delete;
    DirectDelivery& operator=(const DirectDelivery&) = delete;

   private:
    DeliveryQueue& queue_;
  };

  // True once the queue is idle, false when `timeoutMs` ran out first.
  bool WaitIdle(DWORD timeoutMs);

 private:
  using Clock = std::chrono::steady_clock;

  void Run(std::unique_lock<std::mutex>& hold);
  bool IdleLocked() const;
  void EndDeliveryLocked();

  Deliver deliver_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<QueuedBlock> ready_;
  std::multimap<Clock::time_point, QueuedBlock> delayed_;
  DWORD running_ = 0;  // deliveries in progress
  WorkerThread thread_;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_DELIVERY_QUEUE_H
