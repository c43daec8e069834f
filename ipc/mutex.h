// Mutex: one unnamed OS mutex, recursive and owned per thread. Lock waits without a time limit;
// Lock and Unlock do nothing when the mutex could not be made. MutexHold holds a Mutex for a
// scope.
#ifndef KVSERIAL_IPC_MUTEX_H
#define KVSERIAL_IPC_MUTEX_H

#include <windows.h>

class Mutex {
 public:
  Mutex();
  ~Mutex();
  void Lock();
  void Unlock();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  HANDLE handle;
};

class MutexHold {
 public:
  explicit MutexHold(Mutex& mutex) : held(mutex) { held.Lock(); }
  ~MutexHold() { held.Unlock(); }

  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& held;
};

#endif  // KVSERIAL_IPC_MUTEX_H
