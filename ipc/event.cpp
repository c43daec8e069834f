#include "event.h"

#include "schedule_point.h"

Event::Event() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Event::~Event() {
  if (handle != nullptr) CloseHandle(handle);
}

void Event::Set() {
  // A hand-off: a test build may let the thread that waits for this event, or for what the
  // setter published before it, run first, so that a setter that published too early is seen.
  SchedulePoint();
  if (handle != nullptr) SetEvent(handle);
}

void Event::Reset() {
  if (handle != nullptr) ResetEvent(handle);
}

void Event::Wait() {
  if (handle != nullptr) WaitForSingleObject(handle, INFINITE);
}
