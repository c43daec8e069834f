// Mutex: one unnamed OS mutex, recursive and owned per thread. Lock waits without a time limit;
// Lock and Unlock do nothing when the mutex could not be made. MutexHold holds a Mutex for a
// scope, unless the mutex went with its owner meanwhile (Forget). Both are annotated as a lock and
// its holder (lock_annotations.h), so that the compiler checks the fields and functions that name
// a Mutex as their guard.
#ifndef KVSERIAL_IPC_MUTEX_H
#define KVSERIAL_IPC_MUTEX_H

#include <windows.h>

#include "lock_annotations.h"

class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  void Lock() ACQUIRE();
  void Unlock() RELEASE();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  HANDLE handle;
};

class SCOPED_CAPABILITY MutexHold {
 public:
  explicit MutexHold(Mutex& mutex) ACQUIRE(mutex) : held(mutex), owned(true) { held.Lock(); }
  ~MutexHold() RELEASE() {
    if (owned) held.Unlock();
  }
  // The mutex has been destroyed with the object it belonged to: nothing is left to unlock, and
  // nothing that it guarded may be touched any more.
  void Forget() RELEASE() { owned = false; }

  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& held;
  bool owned;
};

#endif  // KVSERIAL_IPC_MUTEX_H
