// What an allocation-failure injector counted between arming and disarming. Both injectors give
// this one account: operator new in the test executable (allocation_failures.h) and the import
// hooks of the built module (tests/module/module_allocation_hooks.h), so that one sweep reads
// either.
//
// It holds no heap memory: taking it, copying it and writing it down move no allocation count.
#ifndef KVSERIAL_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define KVSERIAL_TESTS_SUPPORT_ALLOCATION_COUNT_H

#include <stddef.h>

#include <functional>

// One allocation that was counted.
struct CountedAllocation {
  const char* function;  // how it was asked for: "operator new", "malloc", "_strdup", ...
  size_t size;
  const void* caller;  // the code that asked for it
  bool otherThread;    // made on a thread other than the arming one
  bool failed;         // the one that was made to fail
};

// How many of the first counted allocations an account keeps, in order.
const unsigned KeptAllocations = 64;

struct AllocationCount {
  unsigned counted;       // allocations seen while armed, the failed one included
  bool failed;            // whether the failAt-th came
  unsigned otherThreads;  // of those counted, the ones made on threads other than the arming one
  // The failed allocation, when one failed.
  size_t failedSize;
  const void* failedCaller;
  bool failedElsewhere;  // made on a thread other than the arming one
  const char* failedFunction;
  // The first min(counted, KeptAllocations) allocations counted.
  unsigned kept;
  CountedAllocation first[KeptAllocations];
};

// The one fault-simulation loop of the tests, for either injector: runs `run` with failAt 1, 2,
// 3, ... (arm failure failAt, run the operation, check what it left) while it answers true, that
// is, while the failure it armed came; a run that answers false has made every allocation the
// operation makes without reaching failAt, so each has had its turn. Stops after `limit` runs.
// Returns the failAt of the last run: limit + 1 when every run answered true.
inline unsigned FailEachAllocationInTurn(unsigned limit,
                                         const std::function<bool(unsigned failAt)>& run) {
  unsigned failAt = 1;
  while (failAt <= limit && run(failAt)) ++failAt;
  return failAt;
}

#endif  // KVSERIAL_TESTS_SUPPORT_ALLOCATION_COUNT_H
