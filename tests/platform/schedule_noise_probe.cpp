// Reaches the layer's schedule points a fixed number of times on the main thread and then on a
// second one, and prints how often each was yielded or slept, so that a test can see whether the
// noise is on, how often it acts, and whether a seed gives each thread the same choices again.
#include <windows.h>

#include <stdio.h>

#include <thread>

namespace {

const DWORD Points = 1000;

// Every kind of call that carries a schedule point, in turn.
DWORD ReachPoints() {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  const DWORD before = KvScheduleNoiseTaken();
  for (DWORD i = 0; i < Points / 10; ++i) {
    KvScheduleNoise();
    WaitForSingleObject(mutex, INFINITE);  // two points: before and after the wait
    ReleaseMutex(mutex);
    SetEvent(event);
    ResetEvent(event);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    GetMessageA(&msg, nullptr, 0, 0);  // two points
    Sleep(0);
  }
  const DWORD taken = KvScheduleNoiseTaken() - before;
  CloseHandle(event);
  CloseHandle(mutex);
  return taken;
}

}  // namespace

int main() {
  const DWORD first = ReachPoints();
  DWORD second = 0;
  std::thread other([&second] { second = ReachPoints(); });
  other.join();
  printf("main thread: %lu of %lu points taken\n", static_cast<unsigned long>(first),
         static_cast<unsigned long>(Points));
  printf("second thread: %lu of %lu points taken\n", static_cast<unsigned long>(second),
         static_cast<unsigned long>(Points));
  return 0;
}
