// The log of calls to the library's named entry points, in the order in which they were made,
// each as one line: the entry point's name and its arguments, "GetGlobalTimeout(SvcMgr, 10000)".
// Every call is counted; the first WkvipcCallLogLimit are kept. A call beyond the limit is not
// written out at all, so a long run pays for the count alone.
#ifndef KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H
#define KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace wkvipc {

// An argument as the log writes it: a name as it is ("null" for none), a number in decimal, an
// address in hexadecimal.
std::string LogArgument(const char* name);
std::string LogArgument(DWORD number);
std::string LogArgument(const void* address);

class CallLog {
 public:
  // Logs one call with its arguments, each written as LogArgument writes it.
  template <typename... Arguments>
  void Record(const char* entryPoint, const Arguments&... arguments) {
    if (!CountCall()) return;
    std::string line(entryPoint);
    line += '(';
    const char* separator = "";
    // Each argument in order, separated by ", ".
    int unused[] = {0, (line += separator, line += LogArgument(arguments), separator = ", ", 0)...};
    (void)unused;
    (void)separator;
    line += ')';
    Keep(std::move(line));
  }

  DWORD Count();

  // Copies call `index` into `line`; false when there is no such call.
  bool At(DWORD index, std::string* line);

 private:
  // Counts one call; true when it is one that the log keeps.
  bool CountCall();
  void Keep(std::string line);

  std::mutex lock_;
  std::vector<std::string> calls_;
  DWORD count_ = 0;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H
