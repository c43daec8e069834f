#include "trace.h"

namespace wkvipc {

void Trace::SetSink(WkvipcTraceSink sink, void* context) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  sink_ = sink;
  context_ = context;
}

void Trace::Emit(const char* event, const void* block) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (sink_ != nullptr) sink_(context_, event, block);
}

void Trace::SetRegistrationSink(WkvipcRegistrationSink sink, void* context) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  registrationSink_ = sink;
  registrationContext_ = context;
}

void Trace::EmitRegistration(const char* event, const WkvipcRegistration& registration) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (registrationSink_ != nullptr) registrationSink_(registrationContext_, event, &registration);
}

}  // namespace wkvipc
