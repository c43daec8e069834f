// On Windows every DLL brings its own C++ runtime and heap, so this executable's operator new is
// only ever called by the executable's own code.
#include "caller_module.h"

bool CallerIsInExecutable(const void*) { return true; }
