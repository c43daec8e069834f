/*
 * Once Set, the event lets every Wait through until Reset, because waiting does not clear the
 * signal.
 */
#include "event.h"

Event::Event() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Event::~Event() {
  if (handle != nullptr) CloseHandle(handle);
}

void Event::Set() {
  if (handle != nullptr) SetEvent(handle);
}

void Event::Reset() {
  if (handle != nullptr) ResetEvent(handle);
}

void Event::Wait() {
  if (handle != nullptr) WaitForSingleObject(handle, INFINITE);
}
