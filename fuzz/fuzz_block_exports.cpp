// The two block exports for the fuzzing programs, which run without WKVIPC32.DLL: blocks come
// from malloc at exactly the size asked for, so that the sanitizers see a read past the end.
#include <stdlib.h>

#include "ipc_library.h"

extern "C" void* IPCAPI WkvipcOrdinal5(DWORD size) { return malloc(size != 0 ? size : 1); }

extern "C" DWORD IPCAPI WkvipcOrdinal6(void* block) {
  free(block);
  return 1;
}
