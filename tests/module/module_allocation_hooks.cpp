/*
 * Redirects a loaded module's C runtime allocator imports to counting functions by overwriting
 * slots in its import address table. HookModuleAllocators first checks that each import is either
 * hooked or listed, then saves the old pointers in the shared HookState and patches the slots.
 * From then on an allocation asks CountAllocation whether it must fail, calls the saved real
 * function and enters the block in the live map. Arming resets the counters and disarming returns
 * them, while the live map and the foreign-free count run on regardless. One lock guards the
 * counters and the map.
 */
#include "module_allocation_hooks.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <unordered_map>

namespace {

// Imports that hand the module no memory it must give back through its import table: kernel
// objects, locks, the loader, string functions and the few stdio calls of the C runtime's own
// start-up and abort paths. What they allocate inside the runtime or the system is theirs to give
// back and out of the hooks' reach. A new import is judged before it goes on this list: if it
// hands out memory, it needs a hook instead; thread, exception and locale machinery has no place
// in the module at all.
const char* const KernelImportsWithoutMemory[] = {"CloseHandle",
                                                  "CreateEventA",
                                                  "CreateMutexA",
                                                  "CreateSemaphoreA",
                                                  "DeleteCriticalSection",
                                                  "EnterCriticalSection",
                                                  "FreeLibrary",
                                                  "GetCurrentProcessId",
                                                  "GetCurrentThreadId",
                                                  "GetLastError",
                                                  "GetModuleHandleA",
                                                  "GetProcAddress",
                                                  "GetTickCount",
                                                  "GetTickCount64",
                                                  "InitializeCriticalSection",
                                                  "InterlockedCompareExchange",
                                                  "InterlockedDecrement",
                                                  "InterlockedExchange",
                                                  "InterlockedIncrement",
                                                  "LeaveCriticalSection",
                                                  "LoadLibraryA",
                                                  "ReleaseMutex",
                                                  "ReleaseSemaphore",
                                                  "ResetEvent",
                                                  "SetErrorMode",
                                                  "SetEvent",
                                                  "SetLastError",
                                                  "Sleep",
                                                  "TlsGetValue",
                                                  "TryEnterCriticalSection",
                                                  "VirtualProtect",
                                                  "VirtualQuery",
                                                  "WaitForMultipleObjects",
                                                  "WaitForSingleObject"};
const char* const RuntimeImportsWithoutMemory[] = {
    "_amsg_exit", "_errno", "_initterm", "_iob",   "_lock",   "_unlock",
    "abort",      "fwrite", "memchr",    "memcmp", "memcpy",  "memmove",
    "memset",     "strchr", "strcmp",    "strlen", "strncmp", "vfprintf"};
const char* const UserImportsWithoutMemory[] = {
    "DispatchMessageA", "GetMessageA",        "LoadStringA",     "PeekMessageA",
    "PostQuitMessage",  "PostThreadMessageA", "TranslateMessage"};

// The two block exports of the IPC library, imported by ordinal: blocks are on the queue's own
// account, which the tests read.
const WORD BlockOrdinals[] = {5, 6};

// Windows treats library names without regard to case, so they compare that way here; function
// names are case-sensitive and are compared exactly.
bool SameName(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

template <size_t Count>
bool Listed(const char* const (&names)[Count], const std::string& name) {
  for (const char* listed : names)
    if (name == listed) return true;
  return false;
}

// ---- The account -------------------------------------------------------------------------

struct HookState {
  HookState() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  HMODULE module = nullptr;
  // Atomic because CountAllocation reads it before taking the lock, so calls made while disarmed
  // skip the counters cheaply.
  std::atomic<bool> armed{false};
  DWORD armingThread = 0;
  unsigned failAt = 0;
  AllocationCount count{};
  // Blocks handed out through the hooks and not yet freed, keyed by address with the requested
  // size. Arming does not clear it, so a block may be allocated in one armed run and freed after
  // it.
  std::unordered_map<void*, size_t> live;
  long foreignFrees = 0;

  // The pointers found in the module's slots before patching. One stays null when the module does
  // not import that function, and then no slot leads to its hook.
  void* (*realMalloc)(size_t) = nullptr;
  void* (*realCalloc)(size_t, size_t) = nullptr;
  void* (*realRealloc)(void*, size_t) = nullptr;
  void (*realFree)(void*) = nullptr;
  char* (*realStrdup)(const char*) = nullptr;
  size_t (*realMsize)(void*) = nullptr;
};

// Made once and never destroyed: the module frees through the hooks until the process ends.
HookState& State() {
  static HookState* const state = new HookState;
  return *state;
}

// Holds the lock for a scope, so each early return below releases it.
struct Hold {
  explicit Hold(HookState& s) : state(s) { EnterCriticalSection(&state.lock); }
  ~Hold() { LeaveCriticalSection(&state.lock); }
  HookState& state;
};

// Counts one allocation while armed; true when it is the one to fail.
bool CountAllocation(const char* function, size_t size, void* caller) {
  HookState& state = State();
  if (!state.armed.load()) return false;
  Hold hold(state);
  AllocationCount& count = state.count;
  // Counting starts at 1: with failAt 3, counted goes 1, 2, 3 and only the third call fails, since
  // the fourth compares 4 with 3. With failAt 0 the first call already compares 1, so none fails.
  const bool fail = ++count.counted == state.failAt;
  const bool otherThread = GetCurrentThreadId() != state.armingThread;
  if (otherThread) ++count.otherThreads;
  if (fail) {
    count.failed = true;
    count.failedSize = size;
    count.failedCaller = caller;
    count.failedElsewhere = otherThread;
    count.failedFunction = function;
  }
  // Only the first KeptAllocations calls are recorded one by one, while counted goes on. The
  // failed call has its own fields above, so it is known even when it comes after the record is
  // full.
  if (count.kept < KeptAllocations)
    count.first[count.kept++] = CountedAllocation{function, size, caller, otherThread, fail};
  return fail;
}

// A null from the real allocator gets no entry, although the call was counted. The map's own
// memory does not come through the module's patched slots, so entering a block does not lead back
// into the hooks.
void* Track(void* block, size_t size) {
  if (block != nullptr) {
    HookState& state = State();
    Hold hold(state);
    state.live[block] = size;
  }
  return block;
}

// Takes a block off the account; false when the hooks never handed it out.
bool Untrack(void* block) {
  // Freeing null is legal and does nothing, so it is not a foreign free.
  if (block == nullptr) return true;
  HookState& state = State();
  Hold hold(state);
  if (state.live.erase(block) != 0) return true;
  ++state.foreignFrees;
  return false;
}

void* Exhausted() {
  errno = ENOMEM;
  return nullptr;
}

// ---- The hooks ---------------------------------------------------------------------------

#define CALLER __builtin_return_address(0)

// CALLER is a macro so that it expands inside each hook, where the return address lies in the code
// that made the call; taken inside CountAllocation it would point into the hook. The count comes
// first, so a call chosen to fail never reaches the real allocator.
void* __cdecl HookMalloc(size_t size) {
  if (CountAllocation("malloc", size, CALLER)) return Exhausted();
  return Track(State().realMalloc(size), size);
}

void* __cdecl HookCalloc(size_t count, size_t size) {
  // The product is only the size put on record. The real calloc gets both factors, so refusing a
  // product that overflows is left to it, and Track then enters nothing.
  if (CountAllocation("calloc", count * size, CALLER)) return Exhausted();
  return Track(State().realCalloc(count, size), count * size);
}

void* __cdecl HookRealloc(void* block, size_t size) {
  // The runtime's realloc frees a block resized to zero, so this is not counted as an allocation
  // and cannot be chosen to fail.
  if (block != nullptr && size == 0) {  // a free
    Untrack(block);
    return State().realRealloc(block, 0);
  }
  if (CountAllocation("realloc", size, CALLER)) return Exhausted();  // the block stays as it was
  void* moved = State().realRealloc(block, size);
  // A realloc that really fails leaves the old block allocated, so its entry must stay.
  if (moved == nullptr) return nullptr;
  // The old entry goes before the new one is made, because the block may not have moved: growing
  // 16 bytes to 32 in place erases and re-enters the same address. The other way round, the new
  // entry would be lost.
  Untrack(block);
  return Track(moved, size);
}

void __cdecl HookFree(void* block) {
  // The entry goes before the block does. Once freed, the address may be handed to another thread
  // and tracked again, and a late erase would remove that thread's entry. A foreign block is
  // counted and still freed.
  Untrack(block);
  State().realFree(block);
}

char* __cdecl HookStrdup(const char* text) {
  // The size includes the terminator, so "abc" counts as 4 bytes; a null text counts as 0.
  if (CountAllocation("_strdup", text != nullptr ? strlen(text) + 1 : 0, CALLER))
    return static_cast<char*>(Exhausted());
  char* copy = State().realStrdup(text);
  return static_cast<char*>(Track(copy, copy != nullptr ? strlen(copy) + 1 : 0));
}

// Neither counts nor tracks. Blocks keep the address the runtime gave them, so it can be asked
// directly.
size_t __cdecl HookMsize(void* block) { return State().realMsize(block); }

struct Hook {
  const char* name;
  void* function;
  // Where the slot's old pointer is saved, a field of HookState.
  void** real;
};

// Both spellings of strdup share one hook and one saved pointer; if a module imports both, the one
// patched last is kept.
std::vector<Hook> AllocatorHooks() {
  HookState& state = State();
  return {
      {"malloc", reinterpret_cast<void*>(HookMalloc), reinterpret_cast<void**>(&state.realMalloc)},
      {"calloc", reinterpret_cast<void*>(HookCalloc), reinterpret_cast<void**>(&state.realCalloc)},
      {"realloc", reinterpret_cast<void*>(HookRealloc),
       reinterpret_cast<void**>(&state.realRealloc)},
      {"free", reinterpret_cast<void*>(HookFree), reinterpret_cast<void**>(&state.realFree)},
      {"_strdup", reinterpret_cast<void*>(HookStrdup), reinterpret_cast<void**>(&state.realStrdup)},
      {"strdup", reinterpret_cast<void*>(HookStrdup), reinterpret_cast<void**>(&state.realStrdup)},
      {"_msize", reinterpret_cast<void*>(HookMsize), reinterpret_cast<void**>(&state.realMsize)},
  };
}

bool IsRuntime(const std::string& library) {
  // The 15 characters compared are the whole prefix, so api-ms-win-crt-heap-l1-1-0.dll matches
  // whatever follows it.
  return SameName(library, "msvcrt.dll") || SameName(library, "ucrtbase.dll") ||
         _strnicmp(library.c_str(), "api-ms-win-crt-", 15) == 0;
}

// The result points into `hooks` and lasts only as long as that vector. An import by ordinal has
// an empty name and matches no hook.
const Hook* FindHook(const std::vector<Hook>& hooks, const ModuleImport& import) {
  if (!IsRuntime(import.library)) return nullptr;
  for (const Hook& hook : hooks)
    if (import.name == hook.name) return &hook;
  return nullptr;
}

bool WithoutMemory(const ModuleImport& import) {
  if (import.name.empty()) {
    if (!SameName(import.library, "WKVIPC32.DLL")) return false;
    for (WORD ordinal : BlockOrdinals)
      if (import.ordinal == ordinal) return true;
    return false;
  }
  if (SameName(import.library, "KERNEL32.dll"))
    return Listed(KernelImportsWithoutMemory, import.name);
  if (SameName(import.library, "USER32.dll")) return Listed(UserImportsWithoutMemory, import.name);
  if (IsRuntime(import.library)) return Listed(RuntimeImportsWithoutMemory, import.name);
  // An import from any other library is not vouched for, so it gets reported.
  return false;
}

void Patch(void** slot, void* function) {
  DWORD previous;
  // The import table may lie on a read-only page, where a plain write would fault, so the page is
  // made writable for the write and then given its old protection back.
  if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
    *slot = function;
    // VirtualProtect fails without a place for the old protection, so `previous` serves again.
    VirtualProtect(slot, sizeof *slot, previous, &previous);
  }
}

}  // namespace

std::vector<ModuleImport> ReadModuleImports(HMODULE module) {
  std::vector<ModuleImport> imports;
  // A module handle is the address where the image is mapped, and the offsets in its headers count
  // from there.
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return imports;
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return imports;
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return imports;
  for (const IMAGE_IMPORT_DESCRIPTOR* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
    // The lookup table keeps the names; the address table beside it holds the bound addresses.
    const DWORD lookupStart = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                  : descriptor->FirstThunk;
    const IMAGE_THUNK_DATA32* lookup =
        reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + lookupStart);
    // Runs parallel to the lookup table: name i belongs to slot i, and a zero lookup entry ends
    // both.
    void** slots = reinterpret_cast<void**>(const_cast<BYTE*>(base) + descriptor->FirstThunk);
    for (size_t i = 0; lookup[i].u1.AddressOfData != 0; ++i) {
      ModuleImport import;
      import.library = library;
      import.slot = &slots[i];
      import.ordinal = 0;
      // The top bit marks an import by ordinal, with the number in the low 16 bits: 0x80000005 is
      // ordinal 5. Otherwise the entry is the offset of a hint and name.
      if (IMAGE_SNAP_BY_ORDINAL32(lookup[i].u1.Ordinal)) {
        import.ordinal = static_cast<WORD>(IMAGE_ORDINAL32(lookup[i].u1.Ordinal));
      } else {
        const IMAGE_IMPORT_BY_NAME* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup[i].u1.AddressOfData);
        import.name = reinterpret_cast<const char*>(byName->Name);
      }
      imports.push_back(import);
    }
  }
  return imports;
}

std::vector<std::string> UnvouchedImports(HMODULE module) {
  const std::vector<Hook> hooks = AllocatorHooks();
  std::vector<std::string> unvouched;
  for (const ModuleImport& import : ReadModuleImports(module)) {
    if (FindHook(hooks, import) != nullptr || WithoutMemory(import)) continue;
    // An import by ordinal reads like "WKVIPC32.DLL!#7".
    unvouched.push_back(import.library + "!" +
                        (import.name.empty() ? "#" + std::to_string(import.ordinal) : import.name));
  }
  return unvouched;
}

std::vector<std::string> HookModuleAllocators(HMODULE module) {
  std::vector<std::string> unvouched = UnvouchedImports(module);
  if (!unvouched.empty()) return unvouched;
  HookState& state = State();
  Hold hold(state);
  // Patching again would save a hook as the real function, and the hook would then call itself
  // without end. A later call, for whichever module, changes nothing and returns an empty list.
  if (state.module != nullptr) return unvouched;
  state.module = module;
  const std::vector<Hook> hooks = AllocatorHooks();
  for (const ModuleImport& import : ReadModuleImports(module)) {
    const Hook* hook = FindHook(hooks, import);
    if (hook == nullptr) continue;
    *hook->real = *import.slot;
    // The real pointer is saved before the slot changes, because another thread may enter the hook
    // at once and needs it.
    Patch(import.slot, hook->function);
  }
  return unvouched;
}

void ArmModuleAllocationFailures(unsigned failAt) {
  HookState& state = State();
  {
    Hold hold(state);
    state.failAt = failAt;
    state.count = AllocationCount{};
    state.armingThread = GetCurrentThreadId();
  }
  // Set last, so a thread that sees it armed finds the new failAt and cleared counters.
  state.armed.store(true);
}

AllocationCount DisarmModuleAllocationFailures() {
  HookState& state = State();
  // Cleared first, so new calls stop counting. One already past the check may still count, but the
  // lock keeps the returned copy whole.
  state.armed.store(false);
  Hold hold(state);
  return state.count;
}

long ModuleLiveBlocks() {
  HookState& state = State();
  Hold hold(state);
  return static_cast<long>(state.live.size());
}

long ModuleForeignFrees() {
  HookState& state = State();
  Hold hold(state);
  // Adds up over the whole process, so a test that wants its own share compares values from before
  // and after.
  return state.foreignFrees;
}
