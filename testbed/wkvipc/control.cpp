// The control interface for tests and the testbed (wkvipc_control.h).
#include <stdio.h>
#include <string.h>

#include <string>

#include "block_description.h"
#include "escaped_text.h"
#include "ipc_queue.h"
#include "wkvipc_control.h"

using wkvipc::IpcQueue;

namespace {

// Reaching the queue creates it, so these controls can be set before InitApplication has started
// any thread.
IpcQueue& Queue() { return IpcQueue::Instance(); }

// Copies `text` into a caller's buffer, NUL-terminated and cut to `capacity`; returns its full
// length.
DWORD CopyOut(const std::string& text, char* buffer, DWORD capacity) {
  // With a null buffer or no capacity nothing is written and `capacity - 1` is never computed from
  // 0, so such a call just asks for the length.
  if (buffer != nullptr && capacity != 0) {
    // One byte is kept for the terminator: at a capacity of 4, "abcdef" is stored as "abc" and 6
    // is returned. A result equal to the capacity or above it therefore means that the text was
    // cut.
    const size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" {

void IPCAPI WkvipcGetCounters(WkvipcCounters* counters) {
  if (counters != nullptr) Queue().Snapshot(counters);
}

DWORD IPCAPI WkvipcWaitIdle(DWORD timeoutMs) {
  // Ticks do not count as activity here, only waiting blocks and running deliveries.
  return Queue().deliveries.WaitIdle(timeoutMs) ? 1 : 0;
}

DWORD IPCAPI WkvipcCallCount(void) { return Queue().calls.Count(); }

DWORD IPCAPI WkvipcGetCall(DWORD index, char* buffer, DWORD capacity) {
  std::string line;
  if (!Queue().calls.At(index, &line)) {
    // The buffer is emptied so that a caller who ignores the 0 does not read the line of an
    // earlier call.
    CopyOut(std::string(), buffer, capacity);
    return 0;
  }
  return CopyOut(line, buffer, capacity);
}

void IPCAPI WkvipcSetGlobalTimeoutAnswer(DWORD timeout) {
  // From now on the answer is `timeout` whatever the caller of GetGlobalTimeout passes, until
  // WkvipcPassGlobalTimeout is called.
  Queue().AnswerGlobalTimeout(false, timeout);
}

void IPCAPI WkvipcPassGlobalTimeout(void) { Queue().AnswerGlobalTimeout(true, 0); }

void IPCAPI WkvipcSetTickPeriod(DWORD milliseconds) { Queue().ticks.SetPeriod(milliseconds); }

DWORD IPCAPI WkvipcTick(const char* node, DWORD elapsed) { return Queue().Tick(node, elapsed); }

void IPCAPI WkvipcSetSynchronousDelivery(DWORD synchronous) {
  Queue().SetSynchronousDelivery(synchronous != 0);
}

void IPCAPI WkvipcSetTickDuringDelivery(DWORD how) { Queue().SetTickDuringDelivery(how); }

DWORD IPCAPI WkvipcApplyPlans(const char* plans) {
  std::string error;
  // The text that names a wrong plan is dropped and the caller sees only the 0. A null or empty
  // list succeeds and changes nothing.
  return Queue().ApplyPlans(plans, &error) ? 1 : 0;
}

void IPCAPI WkvipcSetDeleteWaitsForDispatches(DWORD waits) {
  Queue().nodes.SetDeleteWaits(waits != 0);
}

void IPCAPI WkvipcSetNoWaitDeleteGrace(DWORD ms) { Queue().nodes.SetNoWaitGrace(ms); }

DWORD IPCAPI WkvipcSetDuplicateNames(DWORD rule) {
  return Queue().nodes.SetDuplicateNames(rule) ? 1 : 0;
}

// Shares its count and delay with WkvipcRefuseEnqueuesLate: the later call of the two replaces the
// earlier one, and a count of 0 cancels both.
void IPCAPI WkvipcRefuseEnqueues(DWORD count) { Queue().faults.RefuseEnqueues(count, 0); }

void IPCAPI WkvipcRefuseEnqueuesLate(DWORD count, DWORD delayMs) {
  Queue().faults.RefuseEnqueues(count, delayMs);
}

void IPCAPI WkvipcEndHeldRefusals(void) { Queue().faults.EndHeldRefusals(); }

void IPCAPI WkvipcFailAllocations(DWORD count) { Queue().faults.FailAllocations(count); }

void IPCAPI WkvipcFaultReplies(DWORD fault, DWORD count, DWORD delayMs) {
  Queue().faults.FaultReplies(fault, count, delayMs);
}

DWORD IPCAPI WkvipcSetRandomFaults(const WkvipcRandomFaults* faults) {
  return Queue().faults.SetRandom(faults) ? 1 : 0;
}

void IPCAPI WkvipcSetTraceSink(WkvipcTraceSink sink, void* context) {
  Queue().trace.SetSink(sink, context);
}

void IPCAPI WkvipcWriteTraceLine(void* context, const char* event, const void* block) {
  FILE* file = static_cast<FILE*>(context);
  if (file == nullptr || event == nullptr) return;
  fprintf(file, "wkvipc %-16s %s\n", event, wkvipc::DescribeBlock(block).c_str());
  // Flushed line by line, so the trace is complete up to the last event even if the process ends
  // without closing the file.
  fflush(file);
}

void IPCAPI WkvipcSetRegistrationSink(WkvipcRegistrationSink sink, void* context) {
  Queue().trace.SetRegistrationSink(sink, context);
}

void IPCAPI WkvipcWriteRegistrationLine(void* context, const char* event,
                                        const WkvipcRegistration* registration) {
  FILE* file = static_cast<FILE*>(context);
  if (file == nullptr || event == nullptr || registration == nullptr) return;
  const std::string name =
      EscapedText(registration->name == nullptr ? "" : registration->name, LongestTextShown, "\\");
  fprintf(file, "wkvipc %-16s %s #%lu by thread %lu (%lu registered)\n", event, name.c_str(),
          static_cast<unsigned long>(registration->number),
          static_cast<unsigned long>(registration->thread),
          static_cast<unsigned long>(registration->registered));
  fflush(file);
}

DWORD IPCAPI WkvipcDescribeBlock(const void* block, char* buffer, DWORD capacity) {
  return CopyOut(wkvipc::DescribeBlock(block), buffer, capacity);
}

}  // extern "C"
