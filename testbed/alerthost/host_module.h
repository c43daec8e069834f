// HostModule: an alert-action module loaded the way an alert manager loads one: LoadLibraryA by
// its full path (with the system's error boxes off), then GetProcAddress("AlertHandler0");
// before that, a name that names no module file of this platform is refused
// (module_file_check.h), and the IPC library that the module imports is loaded
// (host_ipc_library.h), so that a missing library is named as such. It frees the
// module when it goes, so whatever the module handed out must be used before that; unless told
// to keep it loaded: a module that has forwarded an alert holds its binding of the IPC library
// for the rest of the process (it never releases it), so it must not be unloaded under it.
#ifndef KVSERIAL_TESTBED_ALERTHOST_HOST_MODULE_H
#define KVSERIAL_TESTBED_ALERTHOST_HOST_MODULE_H

#include <windows.h>

#include <string>

#include "action_records.h"

class HostModule {
 public:
  HostModule() = default;
  ~HostModule();
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  // Loads the module and finds its handler. On failure, false, and error() says why.
  bool Load(const std::string& path);

  // The name it was given, and the full path of the file that the loader took for it.
  const std::string& path() const { return path_; }
  const std::string& loadedPath() const { return loadedPath_; }
  // The full path of the IPC library in the process, once Load got that far.
  const std::string& libraryPath() const { return libraryPath_; }
  AlertHandlerProc handler() const { return handler_; }
  const std::string& error() const { return error_; }
  // After a failed Load: whether it was the IPC library that was missing, not the module.
  bool LibraryMissing() const { return libraryMissing_; }

  // From now on the module stays loaded until the process ends.
  void KeepLoaded() { keepLoaded_ = true; }

 private:
  std::string path_;
  std::string loadedPath_;
  std::string libraryPath_;
  HMODULE module_ = nullptr;
  AlertHandlerProc handler_ = nullptr;
  bool keepLoaded_ = false;
  bool libraryMissing_ = false;
  std::string error_;
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_HOST_MODULE_H
