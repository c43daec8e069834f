// The queue's event counters, each advanced on its own without a lock.
#ifndef KVSERIAL_TESTBED_WKVIPC_QUEUE_COUNTERS_H
#define KVSERIAL_TESTBED_WKVIPC_QUEUE_COUNTERS_H

#include <windows.h>

#include <atomic>

namespace wkvipc {

struct QueueCounters {
  std::atomic<DWORD> failedAllocations{0};
  std::atomic<DWORD> enqueued{0};
  std::atomic<DWORD> refused{0};
  std::atomic<DWORD> invalid{0};
  std::atomic<DWORD> delivered{0};
  std::atomic<DWORD> unknownReceivers{0};
  std::atomic<DWORD> dropped{0};
  std::atomic<DWORD> delayed{0};
  std::atomic<DWORD> duplicated{0};
  std::atomic<DWORD> discarded{0};
  std::atomic<DWORD> ticks{0};
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_QUEUE_COUNTERS_H
