// SchedulePoint: a place in the node's hand-offs between threads where a test build may let
// another thread run first, so that the interleavings that matter are tried by the machine and
// not only by reading. In the shipped module, and in every build without KV_SCHEDULE_NOISE, it is
// nothing at all; with it, the Win32 layer decides from its seeded schedule noise whether the
// calling thread yields or sleeps for a few microseconds.
#ifndef KVSERIAL_IPC_SCHEDULE_POINT_H
#define KVSERIAL_IPC_SCHEDULE_POINT_H

#include <windows.h>

#if defined(KV_SCHEDULE_NOISE)
extern "C" void WINAPI KvScheduleNoise(void);
inline void SchedulePoint() { KvScheduleNoise(); }
#else
inline void SchedulePoint() {}
#endif

#endif  // KVSERIAL_IPC_SCHEDULE_POINT_H
