#include "allocation_failures.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "caller_module.h"

#include <atomic>
#include <new>

namespace {

// The state is plain atomics and a thread_local flag, all constant-initialised, so operator new
// may run before any dynamic initialiser and on any thread.
std::atomic<bool> armedAnyThread{false};
thread_local bool armedThisThread = false;
thread_local bool armingThread = false;
thread_local unsigned exemptions = 0;
std::atomic<unsigned> counted{0};
std::atomic<unsigned> countedElsewhere{0};
std::atomic<unsigned> failAtCount{0};
std::atomic<bool> failedOnce{false};
std::atomic<size_t> failedSize{0};
std::atomic<const void*> failedCaller{nullptr};
std::atomic<bool> failedElsewhere{false};
std::atomic<long> live{0};
// Each counted allocation writes its own slot, the n-th counted the n-th slot; they are read once
// the arming thread has disarmed.
CountedAllocation kept[KeptAllocations];

// True when this allocation is the one to fail.
bool CountAllocation(size_t size, const void* caller) {
  if (!armedThisThread && !armedAnyThread.load(std::memory_order_relaxed)) {
    return false;
  }
  if (exemptions != 0) return false;
  if (!armingThread) countedElsewhere.fetch_add(1);
  unsigned number = counted.fetch_add(1) + 1;
  const bool fail = number == failAtCount.load();
  if (number <= KeptAllocations)
    kept[number - 1] = CountedAllocation{"operator new", size, caller, !armingThread, fail};
  if (fail) {
    failedSize.store(size);
    failedCaller.store(caller);
    failedElsewhere.store(!armingThread);
    failedOnce.store(true);
    return true;
  }
  return false;
}

// Each block carries a prefix that tells whether the executable's own code asked for it: only
// those are counted, may fail, and are live allocations. Libraries that come with the process (the
// Win32 layer, the stand-in queue, the C++ runtime) have their own heap on Windows; on POSIX their
// allocations pass through here too, and are served as they come.
const size_t Prefix = alignof(max_align_t) > 2 * sizeof(void*) ? alignof(max_align_t)
                                                               : 2 * sizeof(void*);
const uintptr_t OursTag = 0x0A110C8D;

void* Allocate(size_t size, const void* caller) {
  const bool ours = CallerIsInExecutable(caller);
  if (ours && CountAllocation(size, caller)) {
    return nullptr;
  }
  unsigned char* memory = static_cast<unsigned char*>(malloc(Prefix + (size != 0 ? size : 1)));
  if (memory == nullptr) {
    return nullptr;
  }
  *reinterpret_cast<uintptr_t*>(memory) = ours ? OursTag : 0;
  if (ours) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  return memory + Prefix;
}

void Release(void* memory) {
  if (memory != nullptr) {
    unsigned char* start = static_cast<unsigned char*>(memory) - Prefix;
    if (*reinterpret_cast<uintptr_t*>(start) == OursTag) {
      live.fetch_sub(1, std::memory_order_relaxed);
    }
    free(start);
  }
}

// Aligned blocks are over-allocated from malloc, with the address malloc gave stored in the word
// before the aligned start and the tag in the word before that.
void* AllocateAligned(size_t size, std::align_val_t alignment, const void* caller) {
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void*)) {
    align = sizeof(void*);
  }
  const bool ours = CallerIsInExecutable(caller);
  if (ours && CountAllocation(size, caller)) {
    return nullptr;
  }
  void* memory = malloc(size + align + 2 * sizeof(void*));
  if (memory == nullptr) {
    return nullptr;
  }
  uintptr_t start =
      (reinterpret_cast<uintptr_t>(memory) + 2 * sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(start)[-1] = memory;
  reinterpret_cast<uintptr_t*>(start)[-2] = ours ? OursTag : 0;
  if (ours) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  return reinterpret_cast<void*>(start);
}

void ReleaseAligned(void* memory) {
  if (memory != nullptr) {
    if (static_cast<uintptr_t*>(memory)[-2] == OursTag) {
      live.fetch_sub(1, std::memory_order_relaxed);
    }
    free(static_cast<void**>(memory)[-1]);
  }
}

void* AllocateOrThrow(size_t size, const void* caller) {
  void* memory = Allocate(size, caller);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

void* AllocateAlignedOrThrow(size_t size, std::align_val_t alignment, const void* caller) {
  void* memory = AllocateAligned(size, alignment, caller);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

}  // namespace

void ArmAllocationFailures(unsigned failAt, AllocationScope scope) {
  counted.store(0);
  countedElsewhere.store(0);
  failedOnce.store(false);
  armingThread = true;
  failAtCount.store(failAt);
  if (scope == AllocationScope::AnyThread) {
    armedAnyThread.store(true);
  } else {
    armedThisThread = true;
  }
}

AllocationCount DisarmAllocationFailures() {
  armedThisThread = false;
  armedAnyThread.store(false);
  armingThread = false;
  AllocationCount count{};
  count.counted = counted.load();
  count.failed = failedOnce.load();
  count.otherThreads = countedElsewhere.load();
  if (count.failed) {
    count.failedSize = failedSize.load();
    count.failedCaller = failedCaller.load();
    count.failedElsewhere = failedElsewhere.load();
    count.failedFunction = "operator new";
  }
  count.kept = count.counted < KeptAllocations ? count.counted : KeptAllocations;
  for (unsigned i = 0; i < count.kept; ++i) count.first[i] = kept[i];
  return count;
}

AllocationExemption::AllocationExemption() { ++exemptions; }
AllocationExemption::~AllocationExemption() { --exemptions; }

long LiveAllocations() { return live.load(); }

// The address that an operator new returns to: the code that asked for the block.
#define CALLER __builtin_return_address(0)

void* operator new(size_t size) { return AllocateOrThrow(size, CALLER); }
void* operator new[](size_t size) { return AllocateOrThrow(size, CALLER); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, CALLER); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, CALLER); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment, CALLER);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment, CALLER);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment, CALLER);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment, CALLER);
}

void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete(void* memory, size_t) noexcept { Release(memory); }
void operator delete[](void* memory, size_t) noexcept { Release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(memory);
}
void operator delete(void* memory, size_t, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { ReleaseAligned(memory); }
