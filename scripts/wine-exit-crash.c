// Shows that under Wine 8.0 a process that has started a second thread now and then dies of
// SIGSEGV in Wine's own teardown after its program has returned 0. Nothing but the C runtime and
// kernel32 runs here. Build and run it a few hundred times, 15 at a time:
//   i686-w64-mingw32-gcc-posix -O2 -o wine-exit-crash.exe scripts/wine-exit-crash.c
//   for i in $(seq 40); do for j in $(seq 15); do wine wine-exit-crash.exe & done; wait; done
// Some runs end with status 139 (seen: 4 to 7 of 600 on a loaded 15-core machine), where the same
// program without the thread never does (0 of 450).
#include <windows.h>

static DWORD WINAPI Sleeper(void* unused) {
  (void)unused;
  Sleep(INFINITE);
  return 0;
}

int main(void) {
  CloseHandle(CreateThread(NULL, 0, Sleeper, NULL, 0, NULL));
  return 0;
}
