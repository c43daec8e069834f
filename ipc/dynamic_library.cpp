/*
 * Wraps a Windows module loaded from a private copy of its path. The constructor loads at once and
 * shows failure only as a null module, for which Lookup returns null.
 */
#include "dynamic_library.h"

#include <string.h>

#include <new>

DynamicLibrary::DynamicLibrary(const char* libraryPath)
    : module(nullptr), path(nullptr), ownsModule(0), loadCount(0) {
  if (libraryPath == nullptr) return;
  const size_t size = strlen(libraryPath) + 1;
  path = new (std::nothrow) char[size];
  if (path == nullptr) return;  // no copy, no load: the caller sees an unloaded wrapper
  memcpy(path, libraryPath, size);
  Load();
}

DynamicLibrary::~DynamicLibrary() {
  delete[] path;
  if (module != nullptr && ownsModule) FreeLibrary(module);
}

int DynamicLibrary::Load() {
  // A repeated call only raises loadCount; the destructor still frees the module once.
  if (module != nullptr) {
    ++loadCount;
    return 1;
  }
  if (path == nullptr) return 0;
  // The error mode is process-wide, so it is restored straight after the load, whether that
  // succeeded or not.
  const UINT previousMode = SetErrorMode(QuietLoadErrorMode);
  HMODULE loaded = LoadLibraryA(path);
  SetErrorMode(previousMode);
  if (loaded == nullptr) {
    loadCount = 0;
    ownsModule = 0;
    return 0;
  }
  module = loaded;
  ownsModule = 1;
  loadCount = 1;
  return 1;
}

FARPROC DynamicLibrary::Lookup(const char* exportName) const {
  if (module == nullptr) return nullptr;
  return GetProcAddress(module, exportName);
}
