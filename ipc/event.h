// Event: one OS event handle, manual-reset, made unsignalled by whoever waits on it. Set, Reset
// and Wait (without a time limit) do nothing when the event could not be made.
#ifndef KVSERIAL_IPC_EVENT_H
#define KVSERIAL_IPC_EVENT_H

#include <windows.h>

class Event {
 public:
  Event();
  ~Event();
  void Set();
  void Reset();
  void Wait();

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  HANDLE handle;
};

#endif  // KVSERIAL_IPC_EVENT_H
