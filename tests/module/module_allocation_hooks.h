// Allocation failures on demand inside a loaded PE module, at its import address table.
//
// Every allocator that the module imports by name from the C runtime is replaced in the module's
// own import slots by a counting one, so each allocation the module's code makes, on any thread,
// passes through here, and blocks it allocates and frees are accounted. Whatever else the module
// imports must be on the list of imports known to hand out no memory through the import table: an
// import that is on neither list (a heap function, a new C runtime allocator) is reported, so no
// allocator can slip past the sweep.
//
// While armed, allocations are counted, and the failAt-th fails as an exhausted heap would: the
// call yields null and errno is ENOMEM.
#ifndef KVSERIAL_TESTS_MODULE_MODULE_ALLOCATION_HOOKS_H
#define KVSERIAL_TESTS_MODULE_MODULE_ALLOCATION_HOOKS_H

#include <windows.h>

#include <stddef.h>

#include <string>
#include <vector>

struct ModuleImport {
  std::string library;  // as the import table names it
  std::string name;     // empty for an import by ordinal
  WORD ordinal;         // for an import by ordinal
  void** slot;          // the import address table entry
};

// The imports of a loaded module, read from its import descriptors in memory.
std::vector<ModuleImport> ReadModuleImports(HMODULE module);

// The imports of `module` that are neither hooked nor known to take no memory, one
// "LIBRARY!name" each.
std::vector<std::string> UnvouchedImports(HMODULE module);

// Patches the allocator slots of `module`, once per process. Returns the unvouched imports: when
// any are left, nothing is patched.
std::vector<std::string> HookModuleAllocators(HMODULE module);

// One allocation counted while armed.
struct CountedAllocation {
  const char* function;  // "malloc", "calloc", ...
  size_t size;
  DWORD callerOffset;  // the calling code's address less the module's base
  bool hostThread;     // made on the thread that armed
  bool failed;
};

void ArmModuleAllocationFailures(unsigned failAt);  // 0: count, fail none

struct ModuleAllocationCount {
  unsigned counted;                      // allocations seen while armed, the failed one included
  bool failed;                           // whether the failAt-th came
  std::vector<CountedAllocation> first;  // the first allocations counted, in order
};
ModuleAllocationCount DisarmModuleAllocationFailures();

// Blocks allocated through the hooks and not freed yet.
long ModuleLiveBlocks();

// Frees of blocks the hooks never handed out (made before the hooks or by another allocator).
long ModuleForeignFrees();

// "KVSERIAL.alt+0x1234 malloc(20) on another thread" for a report.
std::string DescribeAllocation(const CountedAllocation& allocation);

#endif  // KVSERIAL_TESTS_MODULE_MODULE_ALLOCATION_HOOKS_H
