// The exit statuses of alerthost: one for each way a run ends, so that a script tells them apart
// without reading the messages. A status keeps its meaning in every release; new ones may come.
// With --format json the same number is the "exitStatus" key of the object on stdout.
#ifndef KVSERIAL_TESTBED_ALERTHOST_EXIT_STATUS_H
#define KVSERIAL_TESTBED_ALERTHOST_EXIT_STATUS_H

#include "command_line_rules.h"

namespace alerthost {

// Done as asked: the module described itself, or AlertHandler0 returned 1 for every alert.
constexpr int ExitSuccess = 0;
// Not forwarded: a service answered an alert with a failure, or the queue refused a request.
constexpr int ExitNotForwarded = 1;
// The command line is wrong (the same in every program of the testbed).
constexpr int ExitUsage = command_line::ExitUsage;
// The module does not load: its file is refused, LoadLibraryA fails, or it exports no
// AlertHandler0.
constexpr int ExitModuleNotLoaded = 3;
// The IPC library (WKVIPC32.DLL) cannot be found or loaded.
constexpr int ExitLibraryMissing = 4;
// Not forwarded because a service gave no reply in time: every alert that failed timed out.
constexpr int ExitTimedOut = 5;
// The module broke the host's contract: it answered describe with 0, or wrote past the route
// buffer.
constexpr int ExitModuleFault = 6;
// alerthost would not stand in: a service name of its own stand-ins ("SvcMgr", "SerialBase") is
// already on the queue, or the stand-ins cannot be registered.
constexpr int ExitNameTaken = 7;
// The output could not be written (a full disk, a closed pipe).
constexpr int ExitOutputFailed = 8;
// A file named on the command line cannot be used: the --connections file cannot be read or
// has a line that is wrong.
constexpr int ExitFileUnusable = 9;
// Ended by Ctrl-C (SIGINT), as a shell reports a command ended by it.
constexpr int ExitInterrupted = command_line::ExitInterrupted;

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_EXIT_STATUS_H
