// Schedule noise for test builds: at each call of the layer that hands work between threads (a
// mutex, an event, a wait, a thread message, Sleep) and at the marked points of the callers
// (KvScheduleNoise), a seeded choice per thread lets the thread go on, yields it, or sleeps it a
// few microseconds, so that a test run tries interleavings that a quiet machine rarely shows.
// KV_SCHEDULE_NOISE=<seed>:<percent> in the environment switches it on when the layer loads;
// without it every point is one test of a flag that never changes.
#ifndef WIN32POSIX_SCHEDULE_NOISE_H
#define WIN32POSIX_SCHEDULE_NOISE_H

namespace win32posix {

// Written once while the layer loads, before any thread of the process can call it.
extern bool scheduleNoiseOn;

void MakeScheduleNoise();

inline void ScheduleNoise() {
  if (scheduleNoiseOn) MakeScheduleNoise();
}

}  // namespace win32posix

#endif
