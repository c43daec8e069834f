#include "allocation_failures.h"

#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

// The state is plain atomics and a thread_local flag, all constant-initialised, so operator new
// may run before any dynamic initialiser and on any thread.
std::atomic<bool> armedAnyThread{false};
thread_local bool armedThisThread = false;
std::atomic<unsigned> counted{0};
std::atomic<unsigned> failAtCount{0};
std::atomic<bool> failedOnce{false};
std::atomic<long> live{0};

// True when this allocation is the one to fail.
bool CountAllocation() {
  if (!armedThisThread && !armedAnyThread.load(std::memory_order_relaxed)) {
    return false;
  }
  unsigned number = counted.fetch_add(1) + 1;
  if (number == failAtCount.load()) {
    failedOnce.store(true);
    return true;
  }
  return false;
}

void* Allocate(size_t size) {
  if (CountAllocation()) {
    return nullptr;
  }
  void* memory = malloc(size != 0 ? size : 1);
  if (memory != nullptr) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  return memory;
}

void Release(void* memory) {
  if (memory != nullptr) {
    live.fetch_sub(1, std::memory_order_relaxed);
    free(memory);
  }
}

// Aligned blocks are over-allocated from malloc, with the address malloc gave stored in the word
// before the aligned start, so that the aligned forms of delete can find it.
void* AllocateAligned(size_t size, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void*)) {
    align = sizeof(void*);
  }
  if (CountAllocation()) {
    return nullptr;
  }
  void* memory = malloc(size + align + sizeof(void*));
  if (memory == nullptr) {
    return nullptr;
  }
  uintptr_t start =
      (reinterpret_cast<uintptr_t>(memory) + sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(start)[-1] = memory;
  live.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<void*>(start);
}

void ReleaseAligned(void* memory) {
  if (memory != nullptr) {
    live.fetch_sub(1, std::memory_order_relaxed);
    free(static_cast<void**>(memory)[-1]);
  }
}

void* AllocateOrThrow(size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

void* AllocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
  void* memory = AllocateAligned(size, alignment);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

}  // namespace

void ArmAllocationFailures(unsigned failAt, AllocationScope scope) {
  counted.store(0);
  failedOnce.store(false);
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
  return AllocationCount{counted.load(), failedOnce.load()};
}

long LiveAllocations() { return live.load(); }

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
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
