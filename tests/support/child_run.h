// Runs the test executable again as a child process, for checks that need a fresh process each
// time (the first use of a library in a process) or that must survive a crash of what they test.
//
// The child is told where to write its report, a text whose form is the caller's. The parent sees
// how the child ended (its exit status, or that it ran past the time allowed and was ended) and
// what the report held when it ended.
#ifndef KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H
#define KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H

#include <string>
#include <vector>

struct ChildRun {
  bool started = false;
  bool timedOut = false;       // ended by the parent once the time allowed ran out
  unsigned long exitCode = 0;  // the exit code; on POSIX a signal shows as 128 + its number
  std::string ending;          // how it ended, in words: "exit 0", "exception 0xc0000005", ...
  std::string report;          // the report file's text, empty when it wrote none
};

// Starts this executable with `arguments`, then the report file's path as the last argument,
// waits at most `timeoutMs` for it to end and reads its report.
ChildRun RunThisExecutable(const std::vector<std::string>& arguments, unsigned timeoutMs);

// A path in the system's folder for temporary files, new in this process: "<prefix>-<process
// id>-<n>.<extension>", with n counting the calls.
std::string TemporaryFilePath(const char* prefix, const char* extension);

#endif  // KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H
