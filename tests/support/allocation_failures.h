// Allocation failures on demand, for the executable that links this library: it replaces the
// global operator new and operator delete (every form: plain, array, nothrow, sized, aligned).
//
// While armed, allocations are counted, and the failAt-th counted one fails: the nothrow forms
// return null, the others throw std::bad_alloc (the system's code uses only the nothrow forms,
// so a throw from it shows an unchecked allocation). A test makes each allocation of one
// operation fail in turn by arming with failAt 1, 2, 3, ... until an operation counts fewer
// allocations than failAt:
//
//   for (unsigned failAt = 1;; ++failAt) {
//     SvcMessage message(7);
//     ArmAllocationFailures(failAt);
//     message.SetSource("PagerAction");
//     AllocationCount count = DisarmAllocationFailures();
//     if (!count.failed) break;  // every allocation has had its turn
//     ... check what the failure left ...
//   }
//
// Live allocations (made and not yet released) are counted at all times, so that a test can see
// that an operation which failed part-way released what it had taken, where no leak checker runs.
//
// On the Linux lane the executable's definitions take precedence over the sanitizer runtime's
// and over libstdc++'s; on the Windows lane they replace libstdc++'s in the static link. Either
// way only code linked into the executable (or, on Linux, bound to it at run time) is affected.
#ifndef KVSERIAL_TESTS_SUPPORT_ALLOCATION_FAILURES_H
#define KVSERIAL_TESTS_SUPPORT_ALLOCATION_FAILURES_H

#include <stddef.h>

#include "allocation_count.h"

enum class AllocationScope {
  CallingThread,  // count only the allocations of the thread that armed
  AnyThread,      // count the allocations of every thread
};

// Starts counting; the failAt-th counted allocation fails, 0: none fails.
void ArmAllocationFailures(unsigned failAt, AllocationScope scope = AllocationScope::CallingThread);

// Stops counting and tells what was counted (allocation_count.h); the allocations are all
// "operator new".
AllocationCount DisarmAllocationFailures();

// Allocations made through operator new and not yet given back, in the whole process.
long LiveAllocations();

// While one lives on a thread, that thread's allocations are neither counted nor failed: for the
// other side of an exchange (a service in the test's own code) that the operation under test
// waits for.
class AllocationExemption {
 public:
  AllocationExemption();
  ~AllocationExemption();
  AllocationExemption(const AllocationExemption&) = delete;
  AllocationExemption& operator=(const AllocationExemption&) = delete;
};

#endif  // KVSERIAL_TESTS_SUPPORT_ALLOCATION_FAILURES_H
