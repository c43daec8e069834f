/*
 * Starts a sibling program of the running executable, waits for it to end and hands back its exit
 * status and output. Output goes through temporary files instead of pipes, so a child that writes
 * a lot never blocks on a full pipe while the parent waits. Each platform has its own way to find
 * the folder and to start the child; the shared code at the end picks the paths, runs the child,
 * then reads the files and removes them. That order matters: the files are complete only once the
 * child has ended.
 */
#include "program_run.h"

#include "child_run.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

std::string ReadWhole(const std::string& path) {
  // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A Windows program's text streams end their lines with CR LF; the checks read LF.
std::string WithLineFeeds(std::string text) {
  // Only the CR of a CR LF pair goes, and the search resumes at the LF left in its place: "a\r\nb"
  // becomes "a\nb", while a lone CR stays.
  size_t at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
  return text;
}

std::string CapturePath(const char* stream) { return TemporaryFilePath("kv-run", stream); }

#ifdef _WIN32
std::string OwnFolder() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // A length equal to the buffer size means the path was cut off, so it counts as a failure.
  std::string path(self, length < sizeof self ? length : 0);
  // Keeps the trailing separator. With none found, npos + 1 wraps to 0 and the folder is empty.
  return path.substr(0, path.find_last_of("\\/") + 1);
}

HANDLE InheritableFile(const std::string& path, bool existing = false) {
  // The TRUE makes the handle inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     existing ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Quoted as the C runtime reads a command line back into argv.
std::string Argument(const std::string& word) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: a\b stays as it is, while one backslash before
    // a quote becomes three, two for itself and one to escape the quote.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

void Run(const std::string& path, const std::vector<std::string>& arguments,
         const std::string& outPath, const std::string& errPath, ProgramRun* run, bool outExists) {
  std::string commandLine = Argument(path);
  for (const std::string& argument : arguments) commandLine += " " + Argument(argument);
  HANDLE out = InheritableFile(outPath, outExists);
  HANDLE err = InheritableFile(errPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    run->started = true;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    run->status = static_cast<int>(code);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
}
#else
std::string OwnFolder() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminating null, so the length bounds the string.
  std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
  return path.substr(0, path.find_last_of('/') + 1);
}

void Run(const std::string& path, const std::vector<std::string>& arguments,
         const std::string& outPath, const std::string& errPath, ProgramRun* run, bool) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the files itself, so the parent has no descriptors to close. O_CREAT changes
  // nothing for a path that exists, which is why the last parameter is not needed here.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;
  run->started = true;
  int status = 0;
  // A child ended by a signal keeps the status at -1, with started already true.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run->status = WEXITSTATUS(status);
}
#endif

}  // namespace

#ifdef _WIN32
const char FullDevice[] = "Z:\\dev\\full";
#else
const char FullDevice[] = "/dev/full";
#endif

std::string BinPath(const std::string& name) { return OwnFolder() + name; }

ProgramRun RunProgramWithStdout(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& stdoutPath) {
#ifdef _WIN32
  const std::string path = BinPath(program + ".exe");
#else
  const std::string path = BinPath(program);
#endif
  // An empty path asks for capture. Otherwise out stays empty and the caller's file or device is
  // not removed.
  const bool caught = stdoutPath.empty();
  const std::string outPath = caught ? CapturePath("out") : stdoutPath;
  const std::string errPath = CapturePath("err");
  ProgramRun run;
  Run(path, arguments, outPath, errPath, &run, !caught);
  if (caught) {
    run.out = WithLineFeeds(ReadWhole(outPath));
    remove(outPath.c_str());
  }
  run.err = WithLineFeeds(ReadWhole(errPath));
  remove(errPath.c_str());
  return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  return RunProgramWithStdout(program, arguments, std::string());
}
