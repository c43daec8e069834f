#include "host_ipc_library.h"

#include <windows.h>

#include <atomic>

#include "default_module_path.h"
#include "dynamic_library.h"
#include "escaped_text.h"
#include "ipc_entry_points.h"
#include "ipc_library.h"
#include "load_error_text.h"
#include "outside_file.h"

namespace alerthost {
namespace {

typedef void*(IPCAPI* AllocateBlockProc)(DWORD size);
typedef DWORD(IPCAPI* ReleaseBlockProc)(void* block);

// Bound before any node is made, read by every thread that handles a block afterwards.
std::atomic<AllocateBlockProc> allocateBlock{nullptr};
std::atomic<ReleaseBlockProc> releaseBlock{nullptr};

struct BlockExport {
  int ordinal;
  const char* name;  // what ELF, without ordinals, calls it
};
const BlockExport AllocateExport = {5, "WkvipcOrdinal5"};
const BlockExport ReleaseExport = {6, "WkvipcOrdinal6"};

FARPROC FindBlockExport(HMODULE library, const BlockExport& wanted) {
#ifdef _WIN32
  return GetProcAddress(library, MAKEINTRESOURCEA(wanted.ordinal));
#else
  return GetProcAddress(library, wanted.name);
#endif
}

// A FARPROC converts to any function type through the catch-all void(*)(void).
template <typename Proc>
Proc As(FARPROC proc) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(proc));
}

std::string MissingExport(const std::string& path, const BlockExport& missing) {
  return "the IPC library " + QuotedPath(path) + " has no block export " +
         std::to_string(missing.ordinal) + " (" + missing.name +
         "), which the module imports: it is not the alert manager's WKVIPC32.DLL";
}

}  // namespace

bool LoadHostIpcLibrary(std::string* loadedPath, std::string* error) {
  static HMODULE library = nullptr;  // loaded once, never freed
  if (library == nullptr) {
    const UINT previousMode = SetErrorMode(QuietLoadErrorMode);
    library = LoadLibraryA(IpcLibraryName);
    const DWORD loadError = GetLastError();
    SetErrorMode(previousMode);
    if (library == nullptr) {
      const std::string beside = ExecutableFolder() + IpcLibraryName;
      std::string reason;
      if (LookAtPath(beside, &reason) == FileKind::Missing) {
        *error = "the IPC library that it imports is not there: no " + QuotedPath(beside) +
                 ", and none on the loader's search path";
      } else {
        *error = "cannot load the IPC library " + QuotedPath(beside) + " that it imports (" +
                 LoadErrorText(loadError) + ")";
      }
      return false;
    }
  }
  *loadedPath = ModuleFileName(library);
  const FARPROC allocate = FindBlockExport(library, AllocateExport);
  const FARPROC release = FindBlockExport(library, ReleaseExport);
  if (allocate == nullptr || release == nullptr) {
    *error = MissingExport(*loadedPath, allocate == nullptr ? AllocateExport : ReleaseExport);
    return false;
  }
  allocateBlock = As<AllocateBlockProc>(allocate);
  releaseBlock = As<ReleaseBlockProc>(release);
  return true;
}

}  // namespace alerthost

// The block exports that alerthost's own IPC client calls (ipc_library.h): the library's,
// bound at run time. Before the library is bound there is no queue to hand a block to.
extern "C" void* IPCAPI WkvipcOrdinal5(DWORD size) {
  const alerthost::AllocateBlockProc allocate = alerthost::allocateBlock;
  return allocate != nullptr ? allocate(size) : nullptr;
}

extern "C" DWORD IPCAPI WkvipcOrdinal6(void* block) {
  const alerthost::ReleaseBlockProc release = alerthost::releaseBlock;
  return release != nullptr ? release(block) : 0;
}
