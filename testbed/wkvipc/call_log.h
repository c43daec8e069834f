// The log of calls to the library's named entry points, in the order in which they were made,
// each as one line: the entry point's name and its arguments, "GetGlobalTimeout(SvcMgr, 10000)".
#ifndef KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H
#define KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H

#include <windows.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace wkvipc {

// An argument as the log writes it: a name as it is ("null" for none), a number in decimal, an
// address in hexadecimal.
std::string LogArgument(const char* name);
std::string LogArgument(DWORD number);
std::string LogArgument(const void* address);

class CallLog {
 public:
  // Logs one call; calls beyond the log's limit are counted but not kept.
  void Record(const char* entryPoint, std::initializer_list<std::string> arguments);

  DWORD Count();

  // Copies call `index` into `line`; false when there is no such call.
  bool At(DWORD index, std::string* line);

 private:
  std::mutex lock_;
  std::vector<std::string> calls_;
  DWORD count_ = 0;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_CALL_LOG_H
