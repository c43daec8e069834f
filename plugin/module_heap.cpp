// The module's own global operator new and operator delete, every form, over the C runtime's
// malloc and free. Only KVSERIAL.alt links this file: the host's process then gains no C++
// runtime allocator, and a failed allocation never throws. Every form returns null when the
// memory is not there, the plain ones included; the module's code asks through the nothrow forms
// and checks. On POSIX the version script keeps these definitions inside the module.
//
// Test executables link plugin_core without this file and bring their own replacement.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <new>

namespace std {
// The tag of the nothrow forms; defined here so that no object of the C++ runtime is linked in
// for it.
const nothrow_t nothrow{};
}  // namespace std

namespace {

void* Allocate(size_t size) { return malloc(size != 0 ? size : 1); }

// Aligned blocks are over-allocated, with the address that malloc gave in the word before the
// aligned start.
void* AllocateAligned(size_t size, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  if (size > SIZE_MAX - align - sizeof(void*)) return nullptr;
  void* memory = malloc(size + align + sizeof(void*));
  if (memory == nullptr) return nullptr;
  uintptr_t start =
      (reinterpret_cast<uintptr_t>(memory) + sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(start)[-1] = memory;
  return reinterpret_cast<void*>(start);
}

void ReleaseAligned(void* memory) {
  if (memory != nullptr) free(static_cast<void**>(memory)[-1]);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { ReleaseAligned(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(memory);
}
