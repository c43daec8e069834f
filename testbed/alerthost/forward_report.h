// ForwardReport: what one run of alerthost forward found, whichever run it was (one alert with
// its trace, --count, --threads, --nested), as the one printer shows it (forward_printer.h): in
// lines for a person or as one JSON object for a script.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_REPORT_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_REPORT_H

#include <windows.h>

#include <string>
#include <vector>

#include "exchange_record.h"
#include "failure_count.h"
#include "latency_summary.h"

namespace alerthost {

// Whose SvcMgr and SerialBase answered the module's requests.
enum class AnsweringServices {
  StandIn,  // alerthost's own, inside its process
  Queue,    // the ones on the IPC library's queue
};

// How many alerts went which way.
struct AlertTally {
  DWORD alerts = 0;     // calls of AlertHandler0 made
  DWORD returned1 = 0;  // of those, the ones it answered with 1
  // Of those, the ones it answered with 1 although nothing was sent: the alert carried
  // DoNotForward (given, or set by the module for a route it cannot extend).
  DWORD notSent = 0;

  DWORD Forwarded() const { return returned1 - notSent; }
  DWORD Returned0() const { return alerts - returned1; }
};

// One host thread of --threads.
struct ThreadFigures {
  AlertTally tally;
  LatencySummary held;  // how long AlertHandler0 held this thread per alert
};

// The counts of alerthost's own stand-in services.
struct StandInCounts {
  DWORD svcMgrRequests = 0;
  DWORD svcMgrRefused = 0;
  DWORD serialDelivered = 0;
  DWORD serialRefused = 0;
  DWORD serialNoReply = 0;
};

struct ForwardReport {
  // What was forwarded, and to whom.
  std::string module;  // the full path of the module that was loaded
  AnsweringServices services = AnsweringServices::StandIn;
  // With the stand-ins: whether SerialBase writes to the serial lines of a connections file;
  // without one, it only shows each alert and nothing reaches a serial line.
  bool serialLines = false;
  std::string connection;
  DWORD count = 0;    // --count; 0 for one alert with its trace
  DWORD threads = 0;  // --threads; 0 for the host's one thread
  bool nested = false;

  // How it went.
  AlertTally tally;  // every alert of every thread; nested ones apart
  AlertTally nestedTally;
  DWORD nestedNotDispatched = 0;  // posted messages no wait of the module dispatched
  bool interrupted = false;
  double seconds = 0;
  LatencySummary held;
  std::vector<ThreadFigures> perThread;  // with --threads
  FailureCount failures;
  bool seen = false;  // whether the stand-ins or the queue's trace watched the exchanges

  // One alert: its result and, when it failed, why.
  DWORD result = 0;
  double heldMs = 0;
  FailureReason reason;
  bool traced = false;        // the exchange was shown as it went
  DWORD traceEvents = 0;      // the events the trace showed
  bool shortTimeOut = false;  // --no-reply, with the stand-in queue's short time-out

  // Afterwards (of the last alert).
  WORD flagsAfter = 0;
  std::string routeAfter;
  bool routeTerminated = true;
  bool routeRoomIntact = true;  // no alert's module call wrote past the route buffer

  bool hasBlocks = false;  // the queue counts its blocks
  DWORD blocksDelivered = 0;
  DWORD blocksOutstanding = 0;
  bool hasStandInCounts = false;
  StandInCounts standIn;
  // With the queue's services and a failure: the likely cause, as far as the queue can tell.
  std::string likelyCause;
};

// "alerthost's own stand-in SerialBase: nothing was written to a serial line", "the queue's
// SerialBase": whose SerialBase answered, and what that means for the serial line.
std::string AnsweredBy(const ForwardReport& report);

// The run's exit status (exit_status.h): interrupted, the module wrote past the route buffer,
// timed out, not forwarded, or success.
int ExitStatusOf(const ForwardReport& report);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_REPORT_H
