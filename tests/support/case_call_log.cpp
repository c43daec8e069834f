/*
 * Reads the queue's process-wide call log from a movable mark, so a case sees only the calls
 * logged after it. The searches fetch the log anew each time, so they also fail the case on an
 * overflow.
 */
#include "case_call_log.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<DWORD> callLogStart{0};

}  // namespace

void StartCaseCallLog() { callLogStart = WkvipcCallCount(); }

DWORD CaseCallLogStart() { return callLogStart; }

std::vector<std::string> CallLog() {
  std::vector<std::string> lines;
  const DWORD count = WkvipcCallCount();
  if (count > WkvipcCallLogLimit) {
    ADD_FAILURE() << "the queue's call log is full (" << WkvipcCallLogLimit
                  << " calls): this case needs a process with fewer cases before it";
  }
  // A mark at or past the limit yields no lines.
  for (DWORD i = callLogStart; i < count && i < WkvipcCallLogLimit; ++i) {
    char line[256];
    WkvipcGetCall(i, line, sizeof line);
    lines.emplace_back(line);
  }
  return lines;
}

bool CallLogHas(const std::string& line) {
  for (const std::string& logged : CallLog())
    if (logged == line) return true;
  return false;
}

bool CallLogHasPrefix(const std::string& prefix) {
  for (const std::string& logged : CallLog())
    if (logged.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Room is measured from the mark, so `calls` must include those the case has already made.
bool CallLogHasRoom(DWORD calls) { return callLogStart + calls <= WkvipcCallLogLimit; }

const char CallLogFullNote[] =
    "the queue's call log is full: an earlier case of this process filled it; run this case in a "
    "process of its own (as ctest does)";
