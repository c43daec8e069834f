/*
 * Turns call arguments into text and stores the finished lines under a lock. CountCall decides
 * whether a line is built and kept, so the count goes on rising after the stored lines stop.
 */
#include "call_log.h"

#include <stdint.h>

#include "wkvipc_control.h"

namespace wkvipc {

std::string LogArgument(const char* name) { return name == nullptr ? "null" : name; }

std::string LogArgument(DWORD number) { return std::to_string(number); }

std::string LogArgument(const void* address) {
  static const char digits[] = "0123456789abcdef";
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  std::string text;
  // Digits come lowest first and go in at the front; the loop runs at least once, so a null
  // address gives "0x0".
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

bool CallLog::CountCall() {
  std::lock_guard<std::mutex> hold(lock_);
  return ++count_ <= WkvipcCallLogLimit;
}

void CallLog::Keep(std::string line) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(line));
}

DWORD CallLog::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

bool CallLog::At(DWORD index, std::string* line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index >= calls_.size()) return false;
  *line = calls_[index];
  return true;
}

}  // namespace wkvipc
