// BindIpcLibrary: brings the IPC library into the process once, on demand. It loads
// WKVIPC32.DLL, resolves its eighteen named entry points into IpcEntryPoints, requires eight of
// them, installs the dispatcher it is handed (the node's Dispatch), calls KVUseInputDesktop(0)
// where present and then InitApplication. A failed attempt leaves nothing loaded and nothing
// resolved, and the next call tries again. Threads that bind at the same time are serialised by a
// lock made when the code is loaded; when that lock could not be made, binding fails.
#ifndef KVSERIAL_IPC_BIND_IPC_LIBRARY_H
#define KVSERIAL_IPC_BIND_IPC_LIBRARY_H

#include "ipc_library.h"

// 1 when the library is bound and started, 0 when binding failed. `dispatcher` is installed by
// the call that binds; later calls keep the one installed first.
int BindIpcLibrary(IpcDispatcher dispatcher);

#endif  // KVSERIAL_IPC_BIND_IPC_LIBRARY_H
