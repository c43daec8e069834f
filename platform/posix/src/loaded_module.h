// What the rest of the layer may ask of the loader.
#ifndef WIN32POSIX_LOADED_MODULE_H
#define WIN32POSIX_LOADED_MODULE_H

#include <windows.h>

namespace win32posix {

// The address of a symbol that the module itself defines (null module: the executable), or
// null.
void* ModuleSymbol(HMODULE module, const char* name);

}  // namespace win32posix

#endif
