// The IPC library in alerthost's own process. The module imports WKVIPC32.DLL's block exports
// (ordinals 5 and 6), so it does not load where the library is missing; alerthost must still
// start there, show its help and its version, and say what is missing. So alerthost imports
// nothing of the library: before it loads a module it loads the library itself, from where the
// module's loader would take it, and binds the two block exports that its own stand-in services
// need by number (by name on ELF, which has no ordinals). The module's import then binds to the
// library already in the process. The library stays loaded until the process ends, as the
// module's binding of it does.
#ifndef KVSERIAL_TESTBED_ALERTHOST_HOST_IPC_LIBRARY_H
#define KVSERIAL_TESTBED_ALERTHOST_HOST_IPC_LIBRARY_H

#include <string>

namespace alerthost {

// Loads the library and binds its block exports, once per process. False, with *error saying
// what is missing and where it was looked for ("no 'C:\AlertManager\WKVIPC32.DLL', and none on
// the loader's search path"), when there is none, it cannot be loaded, or it lacks a block
// export. On success *loadedPath is the library's full path.
bool LoadHostIpcLibrary(std::string* loadedPath, std::string* error);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_HOST_IPC_LIBRARY_H
