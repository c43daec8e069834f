// The tick thread: calls its tick function once per period while the period is not 0. A change
// of period takes effect at once; a tick that would fall behind (a slow dispatcher) is skipped,
// not made up, since each node's tick carries the time that really passed.
#ifndef KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
#define KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "wkvipc_control.h"

namespace wkvipc {

class TickClock {
 public:
  explicit TickClock(std::function<void()> tick);

  void SetPeriod(DWORD milliseconds);

  // As for DeliveryQueue: Start unless running, Stop and join (not from the tick thread); the
  // caller serialises the two.
  bool Start();
  void Stop();
  bool IsTickThread() const;

 private:
  using Clock = std::chrono::steady_clock;

  void Run();

  std::function<void()> tick_;
  std::mutex lock_;
  std::condition_variable wake_;
  DWORD period_ = WkvipcDefaultTickPeriod;
  bool periodChanged_ = false;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::condition_variable started_;  // the thread has stored its id
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_TICK_CLOCK_H
