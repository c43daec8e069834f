// On POSIX one operator new serves the whole process: ask the dynamic linker which object holds
// the caller.
#include "caller_module.h"

#include <dlfcn.h>

bool CallerIsInExecutable(const void* address) {
  static void* const executableBase = [] {
    Dl_info self{};
    return dladdr(reinterpret_cast<void*>(&CallerIsInExecutable), &self) ? self.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fbase == executableBase;
}
