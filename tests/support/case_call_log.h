// The stand-in queue's call log (WkvipcCallCount, WkvipcGetCall) as one test case reads it. The
// log lasts as long as the process and keeps only its first WkvipcCallLogLimit calls, so a case
// marks where its own calls begin (the fixtures on the queue do it in SetUp) and reads from
// there: an earlier case's calls must not answer for this one's.
#ifndef KVSERIAL_TESTS_SUPPORT_CASE_CALL_LOG_H
#define KVSERIAL_TESTS_SUPPORT_CASE_CALL_LOG_H

#include <string>
#include <vector>

#include "wkvipc_control.h"

// Marks where the running case's calls begin.
void StartCaseCallLog();
// That mark: 0, the process's start, when no case has set one.
DWORD CaseCallLogStart();

// The running case's calls, one line each ("GetGlobalTimeout(SvcMgr, 10000)"). A log that has
// overflowed fails the case, since the calls it needs may not have been kept.
std::vector<std::string> CallLog();
bool CallLogHas(const std::string& line);
bool CallLogHasPrefix(const std::string& prefix);

// False when the log has no room left for `calls` more calls of the running case: an earlier
// case of the same process filled it, and only a process of its own can judge a case that reads
// them. Such a case skips itself with CallLogFullNote: it is not at fault, and ctest, which runs
// every case in a process of its own, judges it there.
bool CallLogHasRoom(DWORD calls);
extern const char CallLogFullNote[];

#endif  // KVSERIAL_TESTS_SUPPORT_CASE_CALL_LOG_H
