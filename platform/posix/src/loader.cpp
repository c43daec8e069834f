// The module loader. LoadLibraryA of a bare name returns a module already loaded under that
// name, else searches the folder of the executable, then the current folder; a name with a
// slash is loaded as given. A module new to the process gets DllMain(DLL_PROCESS_ATTACH) after
// its static initialisers have run, and DllMain(DLL_PROCESS_DETACH) when its last reference is
// freed. GetProcAddress finds only the module's own exports, never those of its dependencies.
// A file is checked before it is mapped (elf_image.h): one that is no module of this process's
// kind, or is cut short, fails with ERROR_BAD_EXE_FORMAT, as on Windows.
#include <windows.h>

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "elf_image.h"
#include "last_error.h"
#include "loaded_module.h"

struct Win32PosixModule {
  void* library = nullptr;
  std::string path;      // as the dynamic linker names the object
  std::string fullPath;  // the file that was mapped, from the root: what GetModuleFileNameA gives
  std::string baseName;  // file name without folders
  unsigned references = 0;
};

namespace {

typedef BOOL(WINAPI* DllEntry)(HINSTANCE, DWORD, LPVOID);

struct ModuleList {
  std::recursive_mutex guard;  // the loader lock: DllMain may load further modules
  std::list<Win32PosixModule> modules;
  Win32PosixModule executable;
};

ModuleList& Modules() {
  static ModuleList* list = new ModuleList;  // outlives every static destructor
  return *list;
}

std::atomic<UINT> errorMode{0};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ObjectPath(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return std::string();
  return map->l_name;
}

// As Windows names a loaded module: by its full path, however it was named to LoadLibraryA.
std::string FullPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  const std::string full(resolved);
  free(resolved);
  return full;
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  buffer[length] = '\0';
  std::string path(buffer);
  return path.substr(0, path.find_last_of('/'));
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Win32PosixModule* FindByName(ModuleList& list, const std::string& baseName) {
  for (Win32PosixModule& module : list.modules)
    if (strcasecmp(module.baseName.c_str(), baseName.c_str()) == 0) return &module;
  return nullptr;
}

Win32PosixModule* FindByLibrary(ModuleList& list, void* library) {
  for (Win32PosixModule& module : list.modules)
    if (module.library == library) return &module;
  return nullptr;
}

// The object's own definition of a symbol, or null when the name is only found in one of its
// dependencies (dlsym searches those too, GetProcAddress must not).
void* OwnSymbol(Win32PosixModule* module, const char* name) {
  void* symbol = dlsym(module->library, name);
  if (symbol == nullptr || module == &Modules().executable) return symbol;
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  return module->path == info.dli_fname ? symbol : nullptr;
}

// Null on failure, with the Win32 error in *error.
HMODULE Open(ModuleList& list, const std::string& path, int extraFlags, DWORD* error) {
  *error = ERROR_MOD_NOT_FOUND;
  if ((extraFlags & RTLD_NOLOAD) == 0) {
    // A file that dlopen would map: only one that fits its own headers.
    const win32posix::ElfImage image = win32posix::CheckElfImage(path);
    if (image != win32posix::ElfImage::Fits) {
      if (image == win32posix::ElfImage::BadFormat) *error = ERROR_BAD_EXE_FORMAT;
      return nullptr;
    }
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
  if (library == nullptr) return nullptr;
  if (Win32PosixModule* known = FindByLibrary(list, library)) {
    dlclose(library);  // the same object under another name: one more reference to it
    ++known->references;
    return known;
  }
  list.modules.emplace_back();
  Win32PosixModule* module = &list.modules.back();
  module->library = library;
  module->path = ObjectPath(library);
  module->fullPath = FullPath(module->path.empty() ? path : module->path);
  module->baseName = BaseName(module->path.empty() ? path : module->path);
  module->references = 1;
  if (DllEntry entry = reinterpret_cast<DllEntry>(OwnSymbol(module, "DllMain"))) {
    if (!entry(module, DLL_PROCESS_ATTACH, nullptr)) {
      entry(module, DLL_PROCESS_DETACH, nullptr);
      dlclose(library);
      list.modules.pop_back();
      return nullptr;
    }
  }
  return module;
}

}  // namespace

namespace win32posix {

void* ModuleSymbol(HMODULE module, const char* name) {
  ModuleList& list = Modules();
  std::lock_guard<std::recursive_mutex> hold(list.guard);
  if (module == nullptr) module = GetModuleHandleA(nullptr);
  return OwnSymbol(module, name);
}

}  // namespace win32posix

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    win32posix::StoreLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ModuleList& list = Modules();
  std::lock_guard<std::recursive_mutex> hold(list.guard);
  const std::string name(fileName);
  HMODULE module = nullptr;
  DWORD error = ERROR_MOD_NOT_FOUND;
  if (name.find('/') != std::string::npos) {
    module = Open(list, name, 0, &error);
  } else if (Win32PosixModule* known = FindByName(list, name)) {
    ++known->references;
    module = known;
  } else if ((module = Open(list, name, RTLD_NOLOAD, &error)) == nullptr) {
    // Not in the process yet (not even as another module's dependency): search the folders.
    for (const std::string& folder : {ExecutableFolder(), CurrentFolder()}) {
      const std::string candidate = folder + "/" + name;
      if (!folder.empty() && FileExists(candidate)) {
        module = Open(list, candidate, 0, &error);
        break;
      }
    }
  }
  if (module == nullptr) win32posix::StoreLastError(error);
  return module;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  ModuleList& list = Modules();
  std::lock_guard<std::recursive_mutex> hold(list.guard);
  for (auto it = list.modules.begin(); it != list.modules.end(); ++it) {
    if (&*it != module) continue;
    if (--it->references == 0) {
      if (DllEntry entry = reinterpret_cast<DllEntry>(OwnSymbol(&*it, "DllMain")))
        entry(&*it, DLL_PROCESS_DETACH, nullptr);
      dlclose(it->library);
      list.modules.erase(it);
    }
    return TRUE;
  }
  win32posix::StoreLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (reinterpret_cast<uintptr_t>(procName) <= 0xFFFF) {
    win32posix::StoreLastError(ERROR_PROC_NOT_FOUND);  // ELF has no ordinals
    return nullptr;
  }
  void* symbol = win32posix::ModuleSymbol(module, procName);
  if (symbol == nullptr) win32posix::StoreLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  ModuleList& list = Modules();
  std::lock_guard<std::recursive_mutex> hold(list.guard);
  if (moduleName == nullptr) {
    if (list.executable.library == nullptr) {
      list.executable.library = dlopen(nullptr, RTLD_NOW);
      char buffer[PATH_MAX];
      const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      list.executable.path = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
      list.executable.fullPath = list.executable.path;
      list.executable.baseName = BaseName(list.executable.path);
      list.executable.references = 1;
    }
    return &list.executable;
  }
  HMODULE module = FindByName(list, BaseName(moduleName));
  if (module == nullptr) win32posix::StoreLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (size == 0) return 0;
  ModuleList& list = Modules();
  std::lock_guard<std::recursive_mutex> hold(list.guard);
  if (module == nullptr) module = GetModuleHandleA(nullptr);
  const std::string& path = module->fullPath;
  if (path.size() < size) {
    memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Cut to the buffer: the caller tells a cut name by a result equal to the buffer's size.
  memcpy(fileName, path.data(), size - 1);
  fileName[size - 1] = '\0';
  win32posix::StoreLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

UINT WINAPI SetErrorMode(UINT mode) { return errorMode.exchange(mode); }

}  // extern "C"
