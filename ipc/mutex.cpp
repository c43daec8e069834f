#include "mutex.h"

Mutex::Mutex() : handle(CreateMutexA(nullptr, FALSE, nullptr)) {}

Mutex::~Mutex() {
  if (handle != nullptr) CloseHandle(handle);
}

// The owning thread may lock again, but each successful Lock needs its own Unlock.
void Mutex::Lock() {
  if (handle != nullptr) WaitForSingleObject(handle, INFINITE);
}

bool Mutex::LockWithin(DWORD milliseconds) {
  if (handle == nullptr) return true;
  const DWORD result = WaitForSingleObject(handle, milliseconds);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void Mutex::Unlock() {
  if (handle != nullptr) ReleaseMutex(handle);
}
