// Thread identifiers, the tick count, sleeping and the last-error value.
#include <windows.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "last_error.h"
#include "schedule_noise.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

namespace win32posix {

void StoreLastError(DWORD error) { lastError = error; }

}  // namespace win32posix

extern "C" {

DWORD WINAPI GetCurrentThreadId(void) {
  // The kernel's thread id is unique among live threads and never 0, as a Win32 thread id is.
  thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

DWORD WINAPI GetTickCount(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps after 49.7 days, as on Windows
}

void WINAPI Sleep(DWORD milliseconds) {
  win32posix::ScheduleNoise();
  timespec pause{static_cast<time_t>(milliseconds / 1000u),
                 static_cast<long>(milliseconds % 1000u) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

DWORD WINAPI GetLastError(void) { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

}  // extern "C"
