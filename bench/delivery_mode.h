// The stand-in queue's two ways of delivering, as both exchange benchmarks switch between them:
// on its delivery thread, or synchronously inside the sender's enqueue call; and the account that
// both read once their nodes are gone.
#ifndef KVSERIAL_BENCH_DELIVERY_MODE_H
#define KVSERIAL_BENCH_DELIVERY_MODE_H

#include <windows.h>

#include <stdio.h>

#include <string>

#include "wkvipc_control.h"

// How long a benchmark waits for the queue to settle before it measures or checks the account.
const DWORD IdleWaitMs = 10000;

inline std::string ModeName(DWORD synchronous) { return synchronous ? "synchronous" : "thread"; }

// Lets what is still on the queue go through, then switches the delivery mode.
inline void UseDelivery(DWORD synchronous) {
  WkvipcWaitIdle(IdleWaitMs);
  WkvipcSetSynchronousDelivery(synchronous);
}

// A benchmark program's exit code once its nodes are gone: 0 when the queue has every block back,
// each released once; otherwise 1, with the account on stderr.
inline int QueueAccountExitCode(const char* program) {
  WkvipcWaitIdle(IdleWaitMs);
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  if (counters.blocksOutstanding == 0 && counters.refusedReleases == 0) return 0;
  fprintf(stderr, "%s: %lu blocks outstanding, %lu refused releases\n", program,
          static_cast<unsigned long>(counters.blocksOutstanding),
          static_cast<unsigned long>(counters.refusedReleases));
  return 1;
}

#endif  // KVSERIAL_BENCH_DELIVERY_MODE_H
