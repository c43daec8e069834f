// The process-wide sequence counter that pairs replies with their requests. It is seeded from
// GetTickCount by a static initialiser, before the module's library entry runs, and advanced
// atomically, since requests are built on any thread.
#ifndef KVSERIAL_IPC_SEQUENCE_COUNTER_H
#define KVSERIAL_IPC_SEQUENCE_COUNTER_H

#include <windows.h>

#include <atomic>

struct SequenceCounterRecord {
  std::atomic<DWORD> next;
};
static_assert(sizeof(std::atomic<DWORD>) == sizeof(DWORD), "the counter is one 32-bit value");

extern SequenceCounterRecord SequenceCounter;

// The counter's current value, which then advances by 1 modulo 2^32.
DWORD TakeSequenceNumber();

#endif  // KVSERIAL_IPC_SEQUENCE_COUNTER_H
