// The tick thread: calls its tick function once per period while the period is not 0. A change
// of period takes effect at once; a tick that would fall behind (a slow dispatcher) is skipped,
// not made up, since each node's tick carries the time that really passed. Between periods it
// also ticks single nodes on request, so that a tick can come while that node's delivery runs on
// another thread.
#ifndef KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
#define KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "wkvipc_control.h"
#include "worker_thread.h"

namespace wkvipc {

class TickClock {
 public:
  using TickNode = std::function<void(const std::string& node)>;

  TickClock(std::function<void()> tick, TickNode tickNode);

  void SetPeriod(DWORD milliseconds);

  // Asks the tick thread to tick `node` soon and waits until it has taken the request up, at
  // most `patienceMs` (the thread may be busy in a slow tick, or not running); true once it has.
  bool TickSoon(const std::string& node, DWORD patienceMs);

  // As for DeliveryQueue: Start unless running, Stop and join (not from the tick thread); the
  // caller serialises the two.
  bool Start() { return thread_.Start(); }
  void Stop();
  bool IsTickThread() const { return thread_.IsWorkerThread(); }

 private:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string node;
    bool takenUp = false;
  };

  void Run(std::unique_lock<std::mutex>& hold);

  std::function<void()> tick_;
  TickNode tickNode_;
  std::deque<std::shared_ptr<Request>> requests_;
  std::condition_variable takenUp_;
  std::mutex lock_;
  std::condition_variable wake_;
  DWORD period_ = WkvipcDefaultTickPeriod;
  bool periodChanged_ = false;
  WorkerThread thread_;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
