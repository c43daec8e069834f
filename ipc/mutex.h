// Mutex: one unnamed OS mutex, recursive and owned per thread. Lock waits without a time limit,
// LockWithin for a given time; Lock and Unlock do nothing when the mutex could not be made (and
// LockWithin then succeeds). MutexHold holds a Mutex for a scope, unless the mutex went with its
// owner meanwhile (Forget). Both are annotated as a lock and its holder (lock_annotations.h), so
// that the compiler checks the fields and functions that name a Mutex as their guard.
#ifndef KVSERIAL_IPC_MUTEX_H
#define KVSERIAL_IPC_MUTEX_H

#include <windows.h>

#include "lock_annotations.h"

class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  void Lock() ACQUIRE();
  // True once the calling thread holds the mutex; false when `milliseconds` ran out first.
  bool LockWithin(DWORD milliseconds) TRY_ACQUIRE(true);
  void Unlock() RELEASE();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  HANDLE handle;
};

class SCOPED_CAPABILITY MutexHold {
 public:
  explicit MutexHold(Mutex& mutex) ACQUIRE(mutex) : held(mutex), owned(true) { held.Lock(); }
  // Takes over a lock that the calling thread already holds, such as one LockWithin got.
  enum AlreadyLocked { Adopt };
  MutexHold(Mutex& mutex, AlreadyLocked) REQUIRES(mutex) : held(mutex), owned(true) {}
  ~MutexHold() RELEASE() {
    if (owned) held.Unlock();
  }
  // The mutex has been destroyed with the object it belonged to: nothing is left to unlock, and
  // nothing that it guarded may be touched any more. To the compiler's lock checks the hold still
  // holds until its scope ends, so that the paths with and without a Forget meet.
  void Forget() { owned = false; }

  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& held;
  bool owned;
};

#endif  // KVSERIAL_IPC_MUTEX_H
