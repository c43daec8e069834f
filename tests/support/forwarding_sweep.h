// One forwarding with each of its allocations failing in turn, each run in a child process of its
// own: for the first forwarding of a process (the IPC library's binding included) and for a later
// one, and for allocations that kill the process instead of failing cleanly.
//
// The test executable's main hands child runs to its own function (SweepMain); the parent side
// (SweepInChildProcesses) runs failAt 0 (none fails), then 1, 2, ... until a run counts fewer
// allocations than failAt, and holds for each run: it came to its end; the forwarding gave 0, or
// 1 with the alert delivered whole; nothing broken reached the serial service; the host's alert
// is as it was; the queue came to rest with every block released once; the allocations live
// afterwards are those of a clean run (what the binding keeps for the life of the process); and a
// forwarding right after succeeds. On failure it shows a table of every run.
#ifndef KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H
#define KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H

#include <windows.h>

#include <string>
#include <vector>

// What every run forwards: a 40-byte alert to this connection, with this route text.
inline constexpr char SweepConnection[] = "COM-Sweep";
inline constexpr char SweepHostRoute[] = "a::b";
inline constexpr char SweepForwardedRoute[] = "a::b::serbase";
std::vector<BYTE> SweepAlert();

class SvcMessage;
// Whether a request that reached the serial service is that alert forwarded whole: the connection
// record, the alert's bytes and the extended route, nothing else.
bool IsWholeSweepForwarding(const SvcMessage& request);

// The settings a child run is given.
inline constexpr char FirstForwarding[] = "first";  // the forwarding under test is the first
inline constexpr char LaterForwarding[] = "later";  // it follows one that went through

// A child run: writes its report through SweepReport and returns 0 once it came to its end.
typedef int (*SweepChild)(const std::string& setting, unsigned failAt);

// The child's report, written at once line by line: a crash that follows keeps what came before.
// The keys a run writes: "whole-before", "live-before", "counted", "failed", "other-threads"
// (allocations counted on threads other than the forwarding's), "failure" (the failed
// allocation, in words), "result", "idle", "route", "alert-unchanged", "whole", "live-after",
// "retry-result", "retry-whole", "broken", "live-after-retry", "blocks-outstanding",
// "refused-releases", where a host can tell them "foreign-frees" (frees of blocks that the
// allocations it counts never handed out) and, last, "done" = 1; "crash" or "error" when it could
// not go on.
void SweepReport(const std::string& key, const std::string& value);
void SweepReport(const std::string& key, unsigned long value);
// The keys of the forwarding under test once the queue came to rest, from "result" to
// "live-after", and those of the forwarding right after it, from "retry-result" to
// "live-after-retry". `whole` and `broken` are what the serial service has received so far,
// `live` the allocations live now.
void SweepReportForwarding(DWORD result, DWORD idle, const std::string& route, bool alertUnchanged,
                           unsigned long whole, long live);
void SweepReportRetry(DWORD result, unsigned long whole, unsigned long broken, long live);
// Lets the stand-in queue come to rest, then writes its account: "blocks-outstanding" and
// "refused-releases".
void SweepReportQueueAccount();

// main() of a sweep's test executable: a child run when the arguments say so, GoogleTest
// otherwise.
int SweepMain(int argc, char** argv, SweepChild child);

// Runs the sweep for one setting, with GoogleTest assertions.
void SweepInChildProcesses(const char* setting);

#endif  // KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H
