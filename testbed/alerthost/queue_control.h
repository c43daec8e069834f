// QueueControl: what alerthost asks of the IPC library in its process beside what the module
// asks. The stand-in WKVIPC32.DLL offers a control interface (wkvipc_control.h): a trace of every
// block, counters, wait-until-idle, the time-out answer and the tick period. Another IPC library,
// the one installed beside a real alert manager among them, has none of it. So nothing of that
// interface is linked: each export is looked up by name with GetProcAddress, alerthost starts
// against any WKVIPC32.DLL, and whatever is missing is simply not available. SvcNodeExists, an
// entry point of every IPC library, is looked up the same way, and so is GetGlobalTimeout.
#ifndef KVSERIAL_TESTBED_ALERTHOST_QUEUE_CONTROL_H
#define KVSERIAL_TESTBED_ALERTHOST_QUEUE_CONTROL_H

#include <windows.h>

#include "dynamic_library.h"
#include "ipc_entry_points.h"
#include "ipc_library.h"
#include "wkvipc_control.h"

class QueueControl {
 public:
  // Finds WKVIPC32.DLL in the process (alerthost imports its block exports, so it is there) and
  // looks up the names. Its own reference to the library is released on destruction.
  QueueControl();

  // The trace: false when the library offers none.
  bool HasTrace() const { return setTraceSink_ != nullptr; }
  // Whether the library is the stand-in: it offers the whole control interface.
  bool IsStandIn() const {
    return setTraceSink_ != nullptr && waitIdle_ != nullptr && getCounters_ != nullptr &&
           setTickPeriod_ != nullptr && setGlobalTimeoutAnswer_ != nullptr;
  }
  bool SetTraceSink(WkvipcTraceSink sink, void* context) const;

  // Each of these does nothing and returns false when the library does not offer it.
  bool WaitIdle(DWORD timeoutMs) const;
  bool GetCounters(WkvipcCounters* counters) const;
  bool SetTickPeriod(DWORD milliseconds) const;
  bool SetGlobalTimeoutAnswer(DWORD timeoutMs) const;

  // Whether a node of that name is registered on the queue; Unknown when the library exports no
  // SvcNodeExists. alerthost asks before it registers its stand-ins, and after a forwarding.
  enum class Presence { Absent, Present, Unknown };
  Presence NodeExists(const char* name) const;

  // How long a request to `receiver` waits for its reply, as the library answers a node that
  // asks with `proposedMs` (GetGlobalTimeout, which the module asks before each exchange);
  // `proposedMs` when the library exports no GetGlobalTimeout.
  DWORD TimeoutFor(const char* receiver, DWORD proposedMs) const;

  // The name of the export that the trace needs, for the message that says it is missing.
  static const char TraceExportName[];

 private:
  DynamicLibrary library_;
  decltype(&WkvipcSetTraceSink) setTraceSink_ = nullptr;
  decltype(&WkvipcWaitIdle) waitIdle_ = nullptr;
  decltype(&WkvipcGetCounters) getCounters_ = nullptr;
  decltype(&WkvipcSetTickPeriod) setTickPeriod_ = nullptr;
  decltype(&WkvipcSetGlobalTimeoutAnswer) setGlobalTimeoutAnswer_ = nullptr;
  SvcNodeExistsProc svcNodeExists_ = nullptr;
  GetGlobalTimeoutProc getGlobalTimeout_ = nullptr;
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_QUEUE_CONTROL_H
