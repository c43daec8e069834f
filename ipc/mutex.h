// Mutex: one unnamed OS mutex, recursive and owned per thread. Lock waits without a time limit,
// LockWithin for a given time; Lock and Unlock do nothing when the mutex could not be made (and
// LockWithin then succeeds). MutexHold holds a Mutex for a scope, unless the mutex went with its
// owner meanwhile (Forget).
#ifndef KVSERIAL_IPC_MUTEX_H
#define KVSERIAL_IPC_MUTEX_H

#include <windows.h>

class Mutex {
 public:
  Mutex();
  ~Mutex();
  void Lock();
  // True once the calling thread holds the mutex; false when `milliseconds` ran out first.
  bool LockWithin(DWORD milliseconds);
  void Unlock();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  HANDLE handle;
};

class MutexHold {
 public:
  explicit MutexHold(Mutex& mutex) : held(mutex), owned(true) { held.Lock(); }
  // Takes over a lock that the calling thread already holds, such as one LockWithin got.
  enum AlreadyLocked { Adopt };
  MutexHold(Mutex& mutex, AlreadyLocked) : held(mutex), owned(true) {}
  ~MutexHold() {
    if (owned) held.Unlock();
  }
  // The mutex has been destroyed with the object it belonged to: nothing is left to unlock.
  void Forget() { owned = false; }

  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& held;
  bool owned;
};

#endif  // KVSERIAL_IPC_MUTEX_H
