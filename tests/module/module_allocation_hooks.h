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

#include "allocation_count.h"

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

void ArmModuleAllocationFailures(unsigned failAt);  // 0: count, fail none
// Stops counting and tells what was counted (allocation_count.h): the allocations' functions are
// the C runtime's ("malloc", "calloc", ...).
AllocationCount DisarmModuleAllocationFailures();

// Blocks allocated through the hooks and not freed yet.
long ModuleLiveBlocks();

// Frees of blocks the hooks never handed out (made before the hooks or by another allocator).
long ModuleForeignFrees();

#endif  // KVSERIAL_TESTS_MODULE_MODULE_ALLOCATION_HOOKS_H
