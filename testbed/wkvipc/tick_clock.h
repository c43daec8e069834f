// The tick thread: calls its tick function once per period while the period is not 0. A change
// of period takes effect at once; a tick that would fall behind (a slow dispatcher) is skipped,
// not made up, since each node's tick carries the time that really passed.
#ifndef KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
#define KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "wkvipc_control.h"
#include "worker_thread.h"

namespace wkvipc {

class TickClock {
 public:
  explicit TickClock(std::function<void()> tick);

  void SetPeriod(DWORD milliseconds);

  // As for DeliveryQueue: Start unless running, Stop and join (not from the tick thread); the
  // caller serialises the two.
  bool Start() { return thread_.Start(); }
  void Stop() { thread_.Stop(); }
  bool IsTickThread() const { return thread_.IsWorkerThread(); }

 private:
  using Clock = std::chrono::steady_clock;

  void Run(std::unique_lock<std::mutex>& hold);

  std::function<void()> tick_;
  std::mutex lock_;
  std::condition_variable wake_;
  DWORD period_ = WkvipcDefaultTickPeriod;
  bool periodChanged_ = false;
  WorkerThread thread_;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
