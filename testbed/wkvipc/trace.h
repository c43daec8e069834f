// The trace of the queue's events, handed to the sink that a test or the host simulator
// installed. Calls to the sink are serialised (a recursive lock, so that a sink may call into
// the library), and replacing the sink waits for a call in progress. Registrations and deletions
// of nodes go to a sink of their own, under the same lock.
#ifndef KVSERIAL_TESTBED_WKVIPC_TRACE_H
#define KVSERIAL_TESTBED_WKVIPC_TRACE_H

#include <mutex>

#include "wkvipc_control.h"

namespace wkvipc {

class Trace {
 public:
  void SetSink(WkvipcTraceSink sink, void* context);
  void Emit(const char* event, const void* block);
  void SetRegistrationSink(WkvipcRegistrationSink sink, void* context);
  void EmitRegistration(const char* event, const WkvipcRegistration& registration);

 private:
  std::recursive_mutex lock_;
  WkvipcTraceSink sink_ = nullptr;
  void* context_ = nullptr;
  WkvipcRegistrationSink registrationSink_ = nullptr;
  void* registrationContext_ = nullptr;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_TRACE_H
