// The stand-in queue's two ways of delivering, as both exchange benchmarks switch between them:
// on its delivery thread, or synchronously inside the sender's enqueue call.
#ifndef KVSERIAL_BENCH_DELIVERY_MODE_H
#define KVSERIAL_BENCH_DELIVERY_MODE_H

#include <windows.h>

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

#endif  // KVSERIAL_BENCH_DELIVERY_MODE_H
