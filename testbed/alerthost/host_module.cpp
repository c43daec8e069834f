#include "host_module.h"

#include "default_module_path.h"
#include "escaped_text.h"
#include "host_ipc_library.h"
#include "load_error_text.h"
#include "module_file_check.h"

HostModule::~HostModule() {
  if (module_ != nullptr && !keepLoaded_) FreeLibrary(module_);
}

bool HostModule::Load(const std::string& path) {
  path_ = path;
  const alerthost::ModuleFile file = alerthost::FindModuleFile(path);
  std::string refusal;
  if (!alerthost::CheckModuleFile(file, &refusal)) {
    error_ = "cannot load module " + QuotedPath(file.path) + ": " + refusal;
    return false;
  }
  // The module imports the IPC library: where that is missing, the loader would say no more
  // than that some file is.
  if (!alerthost::LoadHostIpcLibrary(&libraryPath_, &refusal)) {
    error_ = "cannot load module " + QuotedPath(file.path) + ": " +
             (file.found ? refusal : file.missing);
    libraryMissing_ = file.found;
    return false;
  }
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module_ = LoadLibraryA(file.path.c_str());
  const DWORD loadError = GetLastError();
  SetErrorMode(previousMode);
  if (module_ == nullptr) {
    error_ = "cannot load module " + QuotedPath(file.path) +
             (file.found || loadError != ERROR_MOD_NOT_FOUND
                  ? " (" + alerthost::LoadErrorText(loadError) + ")"
                  : ": " + file.missing);
    return false;
  }
  loadedPath_ = ModuleFileName(module_);
  if (loadedPath_.empty()) loadedPath_ = file.path;
  const FARPROC proc = GetProcAddress(module_, AlertHandlerName);
  if (proc == nullptr) {
    error_ = QuotedPath(loadedPath_) + " exports no AlertHandler0 (error " +
             std::to_string(GetLastError()) + "): it is not an alert-action module";
    return false;
  }
  // A FARPROC converts to any function type through the catch-all void(*)(void).
  handler_ = reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
  return true;
}
