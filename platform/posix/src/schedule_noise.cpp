// The seeded schedule noise (schedule_noise.h). Each thread draws from a generator of its own,
// seeded from the run's seed and the order in which threads first reached a point, so that the
// same seed gives each thread the same run of choices whatever the others do. The seed is told on
// stderr once, when the layer loads, so that a failing run can be repeated; a value that is not
// understood ends the process there with exit status 2 rather than run without the noise asked
// for.
#include "schedule_noise.h"

#include <windows.h>

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace win32posix {

bool scheduleNoiseOn = false;

namespace {

const char Variable[] = "KV_SCHEDULE_NOISE";
const unsigned LongestPauseMicroseconds = 20;

uint32_t noiseSeed = 0;
uint32_t noisePercent = 0;
std::atomic<uint32_t> threadsSeen{0};

struct ThreadNoise {
  bool seeded = false;
  uint64_t state = 0;
  DWORD taken = 0;  // points at which this thread yielded or slept
};

thread_local ThreadNoise threadNoise;

// splitmix64: small, fast, and every seed gives a generator of full quality.
uint32_t Next(ThreadNoise& noise) {
  uint64_t z = (noise.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Reads a whole decimal number no larger than `largest`; false for anything else.
bool ReadNumber(const char* begin, const char* end, uint64_t largest, uint64_t* value) {
  if (begin == end) return false;
  uint64_t number = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(*c - '0');
    if (number > largest) return false;
  }
  *value = number;
  return true;
}

bool ReadSetting(const char* text, uint32_t* seed, uint32_t* percent) {
  const char* colon = text;
  while (*colon != '\0' && *colon != ':') ++colon;
  if (*colon != ':') return false;
  const char* end = colon + 1;
  while (*end != '\0') ++end;
  uint64_t seedValue = 0, percentValue = 0;
  if (!ReadNumber(text, colon, 0xFFFFFFFFull, &seedValue)) return false;
  if (!ReadNumber(colon + 1, end, 100, &percentValue) || percentValue == 0) return false;
  *seed = static_cast<uint32_t>(seedValue);
  *percent = static_cast<uint32_t>(percentValue);
  return true;
}

__attribute__((constructor)) void ReadScheduleNoiseSetting() {
  const char* text = getenv(Variable);
  if (text == nullptr) return;
  if (!ReadSetting(text, &noiseSeed, &noisePercent)) {
    fprintf(stderr,
            "win32posix: %s='%s' is not <seed>:<percent> (seed 0 to 4294967295, percent 1 to "
            "100)\n",
            Variable, text);
    _exit(2);
  }
  fprintf(stderr, "win32posix: schedule noise on, seed %u, %u%% of points (%s=%u:%u)\n",
          static_cast<unsigned>(noiseSeed), static_cast<unsigned>(noisePercent), Variable,
          static_cast<unsigned>(noiseSeed), static_cast<unsigned>(noisePercent));
  fflush(stderr);
  scheduleNoiseOn = true;
}

}  // namespace

void MakeScheduleNoise() {
  ThreadNoise& noise = threadNoise;
  if (!noise.seeded) {
    const uint32_t order = threadsSeen.fetch_add(1, std::memory_order_relaxed);
    noise.state = (static_cast<uint64_t>(noiseSeed) << 32) ^ order;
    noise.seeded = true;
  }
  if (Next(noise) % 100u >= noisePercent) return;
  ++noise.taken;
  const uint32_t how = Next(noise);
  if ((how & 1u) == 0) {
    sched_yield();
    return;
  }
  const long microseconds = 1 + static_cast<long>((how >> 1) % LongestPauseMicroseconds);
  timespec pause{0, microseconds * 1000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace win32posix

extern "C" {

void WINAPI KvScheduleNoise(void) { win32posix::ScheduleNoise(); }

DWORD WINAPI KvScheduleNoiseTaken(void) { return win32posix::threadNoise.taken; }

}  // extern "C"
