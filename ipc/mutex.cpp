#include "mutex.h"

Mutex::Mutex() : handle(CreateMutexA(nullptr, FALSE, nullptr)) {}

Mutex::~Mutex() {
  if (handle != nullptr) CloseHandle(handle);
}

// The owning thread may lock again, but each successful Lock needs its own Unlock.
void Mutex::Lock() {
  if (handle != nullptr) WaitForSingleObject(handle, INFINITE);
}

void Mutex::Unlock() {
  if (handle != nullptr) ReleaseMutex(handle);
}
