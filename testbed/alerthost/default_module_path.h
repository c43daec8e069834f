// Where alerthost looks for the module when none is named: KVSERIAL.alt in its own folder, as
// the module sits beside the alert manager; and the names of loaded modules, as the host shows
// which file it loaded.
#ifndef KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H
#define KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H

#include <windows.h>

#include <string>

extern const char DefaultModuleName[];  // "KVSERIAL.alt"

// The full path of a loaded module (null: the running executable), however long; "" when the
// system gives none.
std::string ModuleFileName(HMODULE module);

// The folder of the running executable, with its final separator; "" when it cannot be found.
std::string ExecutableFolder();

// The path of DefaultModuleName in the folder of the running executable; the bare name when
// that folder cannot be found.
std::string DefaultModulePath();

#endif  // KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H
