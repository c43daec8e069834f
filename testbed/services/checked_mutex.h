// CheckedMutex and CheckedHold: a std::mutex and its scoped holder, annotated as a lock and its
// holder (lock_annotations.h), so that the compiler checks the fields that a service guards with
// one. libstdc++'s own std::mutex and std::lock_guard carry no annotations.
#ifndef KVSERIAL_TESTBED_SERVICES_CHECKED_MUTEX_H
#define KVSERIAL_TESTBED_SERVICES_CHECKED_MUTEX_H

#include <mutex>

#include "lock_annotations.h"

namespace services {

class CAPABILITY("mutex") CheckedMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY CheckedHold {
 public:
  explicit CheckedHold(CheckedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~CheckedHold() RELEASE() { mutex_.unlock(); }

  CheckedHold(const CheckedHold&) = delete;
  CheckedHold& operator=(const CheckedHold&) = delete;

 private:
  CheckedMutex& mutex_;
};

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_CHECKED_MUTEX_H
