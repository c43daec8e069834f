// DynamicLibrary: one library loaded at run time. It keeps its own copy of the path, loads the
// library when constructed with a path, and frees it once on destruction if its own load
// succeeded. The system's error boxes are suppressed around the load.
#ifndef KVSERIAL_IPC_DYNAMIC_LIBRARY_H
#define KVSERIAL_IPC_DYNAMIC_LIBRARY_H

#include <windows.h>

// No critical-error box (0x0001) and no open-file error box (0x8000) during a load.
const UINT QuietLoadErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

class DynamicLibrary {
 public:
  // Copies a non-null path and loads it; a null path leaves the wrapper empty.
  explicit DynamicLibrary(const char* libraryPath);
  // Frees the path copy, and the library once if this wrapper's own load succeeded.
  ~DynamicLibrary();

  // 1 when the library is loaded afterwards, 0 when not. A second Load only counts.
  int Load();
  // The export's address, or null when nothing is loaded or the library lacks the name.
  FARPROC Lookup(const char* exportName) const;

  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  HMODULE module;
  char* path;
  DWORD ownsModule;
  DWORD loadCount;
};

#endif  // KVSERIAL_IPC_DYNAMIC_LIBRARY_H
