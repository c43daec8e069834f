/*
 * Starts the running executable again and collects how it ended and what it wrote to a temporary
 * report file. RunThisExecutable picks the path and passes it as the last argument; the platform's
 * Run then starts the child, waits, ends it if it is late and fills in the result. The report is
 * read only after that, when the child can no longer write to it.
 */
#include "child_run.h"

#include <stdio.h>

#include <atomic>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;
#endif

std::string TemporaryFilePath(const char* prefix, const char* extension) {
  // Atomic, so calls from several threads still get different numbers.
  static std::atomic<unsigned> calls{0};
  std::ostringstream path;
#ifdef _WIN32
  char folder[MAX_PATH];
  // The result is 0 on failure and the size needed when the buffer is too small; both fall back to
  // the current folder.
  const DWORD length = GetTempPathA(sizeof folder, folder);
  path << (length != 0 && length < sizeof folder ? folder : ".\\") << prefix << "-"
       << GetCurrentProcessId();
#else
  path << "/tmp/" << prefix << "-" << getpid();
#endif
  path << "-" << ++calls << "." << extension;
  return path.str();
}

namespace {

std::string ReportPath() { return TemporaryFilePath("kv-child", "txt"); }

std::string ReadReport(const std::string& path) {
  // A file that can't be opened gives an empty text.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

#ifdef _WIN32
std::string Hex(unsigned long value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// Runs the child and fills in how it ended.
void Run(const std::vector<std::string>& arguments, unsigned timeoutMs, ChildRun& run) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // A truncated path returns the full buffer size. Returning early leaves started false, which the
  // caller reports.
  if (length == 0 || length >= sizeof self) return;
  std::string commandLine = std::string("\"") + self + "\"";
  // Quotes keep an argument with spaces in one piece, since Windows passes a single command line.
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return;
  run.started = true;
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    run.timedOut = true;
    TerminateProcess(process.hProcess, 1);
    // Termination is asynchronous; without this wait the exit code could still read as that of a
    // running process.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  run.exitCode = code;
  // Codes with the two top bits set are the exception that ended the process.
  run.ending = (code & 0xC0000000u) == 0xC0000000u ? "exception " + Hex(code)
                                                   : "exit " + std::to_string(code);
}
#else
void Run(const std::vector<std::string>& arguments, unsigned timeoutMs, ChildRun& run) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  // readlink adds no terminator, hence the byte held back above.
  self[length] = '\0';
  std::vector<char*> argv;
  argv.push_back(self);
  // These pointers borrow the caller's strings, which outlive the spawn.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawn(&child, self, nullptr, nullptr, argv.data(), environ) != 0) return;
  run.started = true;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // WNOHANG returns 0 while the child runs, so this polls every 5 ms until it ends or the deadline
  // passes.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(child, SIGKILL);
      // Reaps the killed child and sets status, so a timed-out run normally shows signal 9 and
      // exit code 137.
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) {
    run.exitCode = 128 + WTERMSIG(status);
    run.ending = "signal " + std::to_string(WTERMSIG(status));
  } else {
    run.exitCode = WEXITSTATUS(status);
    run.ending = "exit " + std::to_string(run.exitCode);
  }
}
#endif

}  // namespace

ChildRun RunThisExecutable(const std::vector<std::string>& arguments, unsigned timeoutMs) {
  const std::string path = ReportPath();
  // A file left by an earlier process with the same id would otherwise pass for this child's
  // report.
  remove(path.c_str());
  std::vector<std::string> withReport = arguments;
  withReport.push_back(path);
  ChildRun run;
  Run(withReport, timeoutMs, run);
  if (!run.started) run.ending = "not started";
  // Keeps the forced ending in brackets, as in "ran out of time (signal 9)".
  if (run.timedOut) run.ending = "ran out of time (" + run.ending + ")";
  run.report = ReadReport(path);
  remove(path.c_str());
  return run;
}
