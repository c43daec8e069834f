// Runs the test executable again as a child process, for checks that need a fresh process each
// time (the first use of a library in a process) or that must survive a crash of what they test.
//
// The child is told where to write its report: a text of "key=value" lines. The parent sees how
// the child ended (its exit status, or that it ran past the time allowed and was ended) and the
// keys it wrote before it ended.
#ifndef KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H
#define KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H

#include <map>
#include <string>
#include <vector>

struct ChildRun {
  bool started = false;
  bool timedOut = false;       // ended by the parent once the time allowed ran out
  unsigned long exitCode = 0;  // the exit code; on POSIX a signal shows as 128 + its number
  std::string ending;          // how it ended, in words: "exit 0", "exception 0xc0000005", ...
  std::map<std::string, std::string> report;
};

// Starts this executable with `arguments`, then the report file's path as the last argument,
// waits at most `timeoutMs` for it to end and reads its report.
ChildRun RunThisExecutable(const std::vector<std::string>& arguments, unsigned timeoutMs);

// A path in the system's folder for temporary files, new in this process: "<prefix>-<process
// id>-<n>.<extension>", with n counting the calls.
std::string TemporaryFilePath(const char* prefix, const char* extension);

// The child's side: appends "key=value" to the report file named by `path` at once, so that what
// was written survives a crash that follows.
void WriteChildReport(const char* path, const std::string& key, const std::string& value);

#endif  // KVSERIAL_TESTS_SUPPORT_CHILD_RUN_H
