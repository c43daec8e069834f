// The module's own operator new and delete, linked into this executable as into the module:
// every form gives writable memory with the alignment asked for, and a request that cannot be
// met gives null, whatever the form, without throwing or ending the process.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// A request the heap cannot meet is answered with null, as the C runtime's malloc does on
// Windows, instead of a report that ends the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

enum class Form { Plain, Array, Nothrow, NothrowArray };

struct FormCase {
  const char* name;
  Form form;
};

const FormCase Forms[] = {
    {"plain", Form::Plain},
    {"array", Form::Array},
    {"nothrow", Form::Nothrow},
    {"nothrow array", Form::NothrowArray},
};

// The result passes through a volatile so that the compiler cannot take it as non-null.
void* New(Form form, size_t size) {
  void* volatile memory = nullptr;
  switch (form) {
    case Form::Plain:
      memory = ::operator new(size);
      break;
    case Form::Array:
      memory = ::operator new[](size);
      break;
    case Form::Nothrow:
      memory = ::operator new(size, std::nothrow);
      break;
    case Form::NothrowArray:
      memory = ::operator new[](size, std::nothrow);
      break;
  }
  return memory;
}

void Delete(Form form, void* memory, size_t size) {
  switch (form) {
    case Form::Plain:
      ::operator delete(memory, size);
      break;
    case Form::Array:
      ::operator delete[](memory);
      break;
    case Form::Nothrow:
      ::operator delete(memory, std::nothrow);
      break;
    case Form::NothrowArray:
      ::operator delete[](memory, size);
      break;
  }
}

void* NewAligned(Form form, size_t size, std::align_val_t alignment) {
  void* volatile memory = nullptr;
  switch (form) {
    case Form::Plain:
      memory = ::operator new(size, alignment);
      break;
    case Form::Array:
      memory = ::operator new[](size, alignment);
      break;
    case Form::Nothrow:
      memory = ::operator new(size, alignment, std::nothrow);
      break;
    case Form::NothrowArray:
      memory = ::operator new[](size, alignment, std::nothrow);
      break;
  }
  return memory;
}

void DeleteAligned(Form form, void* memory, size_t size, std::align_val_t alignment) {
  switch (form) {
    case Form::Plain:
      ::operator delete(memory, size, alignment);
      break;
    case Form::Array:
      ::operator delete[](memory, alignment);
      break;
    case Form::Nothrow:
      ::operator delete(memory, alignment, std::nothrow);
      break;
    case Form::NothrowArray:
      ::operator delete[](memory, size, alignment);
      break;
  }
}

const size_t Sizes[] = {0, 1, 7, 100, 4096};
const size_t Alignments[] = {alignof(max_align_t), 32, 64, 256, 4096};

TEST(ModuleHeap, EveryFormGivesWritableMemory) {
  for (const FormCase& f : Forms) {
    for (size_t size : Sizes) {
      SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(size) + " bytes");
      void* memory = New(f.form, size);
      ASSERT_NE(memory, nullptr);
      memset(memory, 0xA5, size);
      Delete(f.form, memory, size);
    }
  }
}

TEST(ModuleHeap, ZeroBytesGiveDistinctBlocks) {
  for (const FormCase& f : Forms) {
    SCOPED_TRACE(f.name);
    void* first = New(f.form, 0);
    void* second = New(f.form, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    Delete(f.form, first, 0);
    Delete(f.form, second, 0);
    // Null is given back like a block, by every form.
    Delete(f.form, nullptr, 0);
    DeleteAligned(f.form, nullptr, 0, static_cast<std::align_val_t>(64));
  }
}

TEST(ModuleHeap, AlignedFormsKeepTheAlignment) {
  for (const FormCase& f : Forms) {
    for (size_t align : Alignments) {
      for (size_t size : Sizes) {
        SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(size) + " bytes aligned to " +
                     std::to_string(align));
        const std::align_val_t alignment = static_cast<std::align_val_t>(align);
        void* memory = NewAligned(f.form, size, alignment);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % align, 0u);
        memset(memory, 0x5A, size);
        DeleteAligned(f.form, memory, size, alignment);
      }
    }
  }
}

// Sizes the heap cannot give: the largest, and those that overflow once the aligned forms add
// their room for the alignment.
const size_t Impossible[] = {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 8, SIZE_MAX - 4096};

TEST(ModuleHeap, ARequestThatCannotBeMetGivesNull) {
  for (const FormCase& f : Forms) {
    for (size_t size : Impossible) {
      SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(size) + " bytes");
      EXPECT_EQ(New(f.form, size), nullptr);
      for (size_t align : Alignments) {
        SCOPED_TRACE("aligned to " + std::to_string(align));
        EXPECT_EQ(NewAligned(f.form, size, static_cast<std::align_val_t>(align)), nullptr);
      }
    }
  }
}

}  // namespace
