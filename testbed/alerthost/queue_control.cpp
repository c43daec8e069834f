/*
 * Looks up the queue's optional exports once, at construction, and keeps them as function
 * pointers. Every later call tests its pointer first, so a library without an export yields false,
 * Unknown or the caller's own value instead of a call through null.
 */
#include "queue_control.h"

namespace {

// A FARPROC converts to any function type through the catch-all void(*)(void).
template <typename Proc>
void Find(const DynamicLibrary& library, const char* name, Proc* proc) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(library.Lookup(name)));
}

}  // namespace

const char QueueControl::TraceExportName[] = "WkvipcSetTraceSink";

QueueControl::QueueControl() : library_(IpcLibraryName) {
  // Uses the same constant that callers can show in a message, so the name reported is the name
  // looked up.
  Find(library_, TraceExportName, &setTraceSink_);
  Find(library_, "WkvipcWaitIdle", &waitIdle_);
  Find(library_, "WkvipcGetCounters", &getCounters_);
  Find(library_, "WkvipcSetTickPeriod", &setTickPeriod_);
  Find(library_, "WkvipcSetGlobalTimeoutAnswer", &setGlobalTimeoutAnswer_);
  Find(library_, "SvcNodeExists", &svcNodeExists_);
  Find(library_, "GetGlobalTimeout", &getGlobalTimeout_);
}

bool QueueControl::SetTraceSink(WkvipcTraceSink sink, void* context) const {
  if (setTraceSink_ == nullptr) return false;
  setTraceSink_(sink, context);
  return true;
}

bool QueueControl::WaitIdle(DWORD timeoutMs) const {
  // False has two meanings here: the export is missing, or the library's wait returned zero.
  return waitIdle_ != nullptr && waitIdle_(timeoutMs) != 0;
}

bool QueueControl::GetCounters(WkvipcCounters* counters) const {
  // On false the caller's counters are left untouched.
  if (getCounters_ == nullptr) return false;
  getCounters_(counters);
  return true;
}

bool QueueControl::SetTickPeriod(DWORD milliseconds) const {
  if (setTickPeriod_ == nullptr) return false;
  setTickPeriod_(milliseconds);
  return true;
}

bool QueueControl::SetGlobalTimeoutAnswer(DWORD timeoutMs) const {
  if (setGlobalTimeoutAnswer_ == nullptr) return false;
  setGlobalTimeoutAnswer_(timeoutMs);
  return true;
}

QueueControl::Presence QueueControl::NodeExists(const char* name) const {
  if (svcNodeExists_ == nullptr) return Presence::Unknown;
  return svcNodeExists_(name) != 0 ? Presence::Present : Presence::Absent;
}

DWORD QueueControl::TimeoutFor(const char* receiver, DWORD proposedMs) const {
  // Without the export the proposal comes back unchanged: 10000 proposed gives 10000.
  return getGlobalTimeout_ != nullptr ? getGlobalTimeout_(receiver, proposedMs) : proposedMs;
}
