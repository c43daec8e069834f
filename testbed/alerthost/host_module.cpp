/*
 * Turns a module path into a callable handler in three steps: the file check, the load and the
 * export lookup. The first step that fails leaves its reason in the error text and ends Load with
 * false. The destructor later drops the module unless it was told to stay loaded.
 */
#include "host_module.h"

#include "default_module_path.h"
#include "escaped_text.h"
#include "module_file_check.h"
#include "system_error_text.h"

namespace {

// What the loader's error codes that a person meets here mean, in their words.
std::string LoadErrorText(DWORD error) {
  std::string text = "error " + std::to_string(error);
  switch (error) {
    case ERROR_MOD_NOT_FOUND:
      return text + ": the file, or a library it needs, is not there";
    case ERROR_BAD_EXE_FORMAT:
      return text +
             ": not a valid module for this system: cut short, damaged, or built for "
             "another one";
    default: {
      const std::string words = Win32ErrorText(error);
      return words.empty() ? text : text + ": " + words;
    }
  }
}

}  // namespace

HostModule::~HostModule() {
  if (module_ != nullptr && !keepLoaded_) FreeLibrary(module_);
}

bool HostModule::Load(const std::string& path) {
  path_ = path;
  std::string refusal;
  if (!CheckModuleFile(path, &refusal)) {
    error_ = "cannot load module " + QuotedPath(path) + ": " + refusal;
    return false;
  }
  // The error mode belongs to the whole process, so the earlier one is put back whether or not the
  // load succeeds.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module_ = LoadLibraryA(path.c_str());
  // Read before SetErrorMode runs again, since a later system call may overwrite the loader's
  // code.
  const DWORD loadError = GetLastError();
  SetErrorMode(previousMode);
  if (module_ == nullptr) {
    error_ = "cannot load module " + QuotedPath(path) + " (" + LoadErrorText(loadError) + ")";
    return false;
  }
  loadedPath_ = ModuleFileName(module_);
  if (loadedPath_.empty()) loadedPath_ = path;
  const FARPROC proc = GetProcAddress(module_, AlertHandlerName);
  if (proc == nullptr) {
    error_ = QuotedPath(loadedPath_) + " exports no AlertHandler0 (error " +
             std::to_string(GetLastError()) + "): it is not an alert-action module";
    // The module stays loaded here with a null handler; the destructor frees it.
    return false;
  }
  // A FARPROC converts to any function type through the catch-all void(*)(void).
  handler_ = reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
  return true;
}
