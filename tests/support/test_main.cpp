// The main function of every test executable: GoogleTest's, and a watchdog for the process's end.
//
// A test process that has run its cases and then does not end (a thread that the exit waits for,
// a lock held by a thread the exit has ended, a destructor that blocks) would otherwise only
// show as a time-out, with nothing said. Once the cases have run, a watchdog thread waits: if
// the process is still there after KV_EXIT_WATCHDOG_SECONDS (10 unless set; 0 switches it off),
// it writes every thread of the process that is left on stderr, where it stands (on Windows the
// module and offset of its instruction pointer and of the return addresses above it, for
// addr2line; on POSIX the thread's name, state and kernel wait), and ends the process with exit
// status 3. On Windows the watchdog sees a hang until ExitProcess ends the other threads; a hang
// after that, in a DLL's detach, ends with the watchdog and needs KV_WINEDEBUG=+seh,+thread,
// +process,+loaddll (cmake/wine-run.in).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "exit_note.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace {

const int HungAtExit = 3;

#ifdef _WIN32
void WriteAddress(const char* what, DWORD address) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = "?";
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(address), &module))
    GetModuleFileNameA(module, path, sizeof path);
  const char* name = strrchr(path, '\\');
  fprintf(stderr, "    %s 0x%08lx %s+0x%lx\n", what, static_cast<unsigned long>(address),
          name != nullptr ? name + 1 : path,
          static_cast<unsigned long>(address - reinterpret_cast<DWORD>(module)));
}

bool Readable(DWORD address, DWORD size) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) == 0) return false;
  const DWORD readable =
      PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
  return info.State == MEM_COMMIT && (info.Protect & readable) != 0 &&
         address + size <= reinterpret_cast<DWORD>(info.BaseAddress) + info.RegionSize;
}

void WriteThreadsLeft() {
  const DWORD self = GetCurrentThreadId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == self) continue;
    fprintf(stderr, "  thread %lu\n", static_cast<unsigned long>(entry.th32ThreadID));
    HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      CONTEXT context = {};
      context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
      if (GetThreadContext(thread, &context)) {
        WriteAddress("at", context.Eip);
        // The frame chain, as far as it reads as one.
        DWORD frame = context.Ebp;
        for (int depth = 0; depth < 12 && frame != 0 && Readable(frame, 8); ++depth) {
          const DWORD* words = reinterpret_cast<const DWORD*>(frame);
          if (words[1] == 0) break;
          WriteAddress("from", words[1]);
          if (words[0] <= frame) break;
          frame = words[0];
        }
      }
      ResumeThread(thread);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
}
#else
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

void WriteThreadsLeft() {
  const std::string self = std::to_string(static_cast<long>(gettid()));
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* task = readdir(tasks)) {
    const std::string id = task->d_name;
    if (id == "." || id == ".." || id == self) continue;
    const std::string folder = "/proc/self/task/" + id + "/";
    const std::string stat = FirstLine(folder + "stat");
    const size_t afterName = stat.rfind(')');
    const std::string state = afterName == std::string::npos ? "?" : stat.substr(afterName + 2, 1);
    fprintf(stderr, "  thread %s \"%s\" state %s waiting in %s\n", id.c_str(),
            FirstLine(folder + "comm").c_str(), state.c_str(), FirstLine(folder + "wchan").c_str());
  }
  closedir(tasks);
}
#endif

void StartExitWatchdog() {
  const char* setting = getenv("KV_EXIT_WATCHDOG_SECONDS");
  const int seconds = setting != nullptr ? atoi(setting) : 10;
  if (seconds <= 0) return;
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    fprintf(stderr,
            "test host: the process has not ended %d s after its last case; threads left:\n",
            seconds);
    WriteThreadsLeft();
    fflush(stderr);
    _exit(HungAtExit);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  TakeExitNote();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  StartExitWatchdog();
  return NoteExitStatus(status);
}
