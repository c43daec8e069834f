// One forwarding with each of its allocations failing in turn, in the way of a fault-simulation
// loop: arm failure k, forward, check what must hold, then k + 1, until a forwarding completes
// without reaching the failure that was armed. One loop serves both injectors (operator new in the
// test executable, the import hooks of the built module) and both ways of running: each run in a
// child process of its own (the first forwarding of a process, the IPC library's binding
// included, and allocations that kill the process instead of failing cleanly), or every run in
// the test's own process, one forwarding after another.
//
// A run holds when: it came to its end; with no failure left to inject the forwarding gave 1;
// otherwise it gave 0 with no alert delivered, or 1 with the alert delivered whole and its route
// extended; nothing broken reached the serial service; the host's alert is as it was; the queue
// came to rest with every block released once; the allocations that the forwarding left live are
// none or those of the clean run (what the binding keeps for the life of the process); and a
// forwarding right after succeeds and leaves no more than after a clean run. On failure the sweep
// shows a table of every run.
#ifndef KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H
#define KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "echo_service.h"
#include "route_room.h"

// What every run forwards: a 40-byte alert to this connection, with this route text.
inline constexpr char SweepConnection[] = "COM-Sweep";
inline constexpr char SweepHostRoute[] = "a::b";
inline constexpr char SweepForwardedRoute[] = "a::b::serbase";
std::vector<BYTE> SweepAlert();

class SvcMessage;
// Whether a request that reached the serial service is that alert forwarded whole: the connection
// record, the alert's bytes and the extended route, nothing else.
bool IsWholeSweepForwarding(const SvcMessage& request);

// The host's side of one forwarding: the alert, the route in a buffer of the host's room (filled
// past its end, so a write beyond the text shows) and the action's one parameter.
struct SweepHostCall {
  SweepHostCall();
  std::vector<BYTE> alert = SweepAlert();
  char route[RouteBufferSize];
  const char* parameters[1] = {SweepConnection};
};

// The report of one run. It holds no heap memory, so that filling it in and writing it down move
// no allocation count that it reports. A child writes it whole at each stage, so a crash that
// follows keeps what came before; WriteSweepReport and ReadSweepReport are the one pair that
// writes and reads it.
struct SweepReport {
  // How far the run came.
  bool done;
  char error[160];      // why it could not go on
  char crash[160];      // what ended it, as its crash handler saw it
  char unvouched[400];  // imports of the module that no hook covers and no list vouches for
  // The forwarding under test, with the failure armed.
  unsigned counted;       // allocations counted, the failed one included
  bool failed;            // whether the armed failure came
  unsigned otherThreads;  // allocations counted on threads other than the forwarding's
  char failure[160];      // the failed allocation, in words
  long wholeBefore;       // whole forwardings that the serial service had received before
  long liveBefore;        // allocations live before
  // Once the queue came to rest after it.
  DWORD result;
  bool idle;
  char route[RouteBufferSize];
  bool alertUnchanged;
  long whole;
  long liveAfter;
  // The forwarding right after it.
  DWORD retryResult;
  long retryWhole;
  long broken;  // broken forwardings that the serial service received in all
  long liveAfterRetry;
  // The accounts at the end: the queue's blocks, and frees of blocks that the allocations the
  // injector counts never handed out (made before the hooks, or by another allocator).
  long blocksOutstanding;
  long refusedReleases;
  long foreignFrees;
  // The clean run's first allocations, in words.
  unsigned kept;
  char allocations[KeptAllocations][96];
};

bool WriteSweepReport(const char* path, const SweepReport& report);
SweepReport ReadSweepReport(const std::string& text);

// What reached the serial service, whole or broken.
struct SweepDeliveries {
  std::atomic<long> whole{0}, broken{0};
  // How the serial service answers: with the items it got, once it has judged the request.
  EchoOptions SerialAnswer();
};

// What a sweep's test executable supplies: the injector, the two services and the forwarding.
class SweepTarget {
 public:
  virtual ~SweepTarget() = default;
  // Readies the process for its runs; false, with the reason in the report, when it cannot.
  virtual bool Prepare(SweepReport& report) = 0;
  // Starts "SvcMgr" and "SerialBase", both answering with the items they got, the serial service
  // as `deliveries.SerialAnswer()` says; null when they could not register. They run until the
  // owner goes.
  virtual std::shared_ptr<void> StartServices(SweepDeliveries& deliveries) = 0;
  virtual DWORD Forward(SweepHostCall& call) = 0;
  // The injector.
  virtual void Arm(unsigned failAt) = 0;  // 0: count, fail none
  virtual AllocationCount Disarm() = 0;
  virtual long LiveAllocations() = 0;
  virtual long ForeignFrees() { return 0; }
};

// The settings of a sweep.
inline constexpr char FirstForwarding[] = "first";  // the forwarding under test is the first
inline constexpr char LaterForwarding[] = "later";  // it follows one that went through

// One run in a child process: readies the process, starts the services, forwards once first for
// LaterForwarding, then forwards with failure `failAt` armed and once more, writing its report
// to `reportPath` at each stage. Returns 0 once it came to its end.
int RunSweepChild(SweepTarget& target, const char* setting, unsigned failAt,
                  const char* reportPath);

// Tells the running child's report how the process is ending, from a crash handler.
void ReportSweepCrash(const std::string& what);
// "KVSERIAL.alt+0x1234" for an address inside a loaded module, for such a report.
std::string PlaceOfCode(const void* address);

// main() of a sweep's test executable: a child run when the arguments say so, GoogleTest
// otherwise.
int SweepMain(int argc, char** argv, SweepTarget& target);

// The sweep with one child process per run, with GoogleTest assertions.
void SweepInChildProcesses(const char* setting);

// The sweep in this process, every run a later forwarding: the services stay, and the first
// forwarding before the sweep binds the IPC library. Returns the clean run's report.
SweepReport SweepInThisProcess(SweepTarget& target);

#endif  // KVSERIAL_TESTS_SUPPORT_FORWARDING_SWEEP_H
