// The entry points of the stand-in WKVIPC32.DLL, declared with the interface that the module
// binds (ipc_library.h). entry_points.cpp checks each definition against the interface's
// typedef, so the two cannot drift apart. Tests and the testbed's programs call them directly.
//
// Behaviour in short: CreateSvcNode registers a name (0 for a null or empty name, a null
// dispatcher, or a name already registered); DeleteSvcNode unregisters it and returns once no
// dispatch for it runs on another thread; EnqueueMessage and EnqueueMessage2 take a block of this
// library whose header, receiver name and totalLength are sound, and deliver it to the
// receiver's dispatcher with param 0; blocks for unknown receivers are released and counted.
// InitApplication starts the delivery and tick threads, TermApplication stops them. The other
// entry points answer constants.
#ifndef KVSERIAL_TESTBED_WKVIPC_WKVIPC32_H
#define KVSERIAL_TESTBED_WKVIPC_WKVIPC32_H

#include "ipc_library.h"

#ifdef __cplusplus
extern "C" {
#endif

DWORD IPCAPI InitApplication(void);
DWORD IPCAPI TermApplication(void);
void* IPCAPI AllocateMessage(DWORD size);
DWORD IPCAPI FreeMessage(void* block);
DWORD IPCAPI EnqueueMessage(void* block);
DWORD IPCAPI SvcNodeExists(const char* name);
DWORD IPCAPI CreateSvcNode(const char* name, void* node, IpcDispatcher dispatcher);
DWORD IPCAPI DeleteSvcNode(const char* name);
DWORD IPCAPI GetGlobalTimeout(const char* receiver, DWORD timeout);
DWORD IPCAPI SetGlobalTimeout(const char* receiver, DWORD timeout);
DWORD IPCAPI SetLocalSysName(const char* name);
const char* IPCAPI LocalSysName(void);
DWORD IPCAPI EnqueueMessage2(void* block, DWORD flag);
DWORD IPCAPI Queue32LocalMACAddr(BYTE* address);
DWORD IPCAPI KVLocalUniqueID(void);
DWORD IPCAPI KVUseInputDesktop(DWORD use);
DWORD IPCAPI Queue32SetFeatureFlags(DWORD flags);
DWORD IPCAPI Queue32GetFeatureFlags(void);

#ifdef __cplusplus
}
#endif

#endif  // KVSERIAL_TESTBED_WKVIPC_WKVIPC32_H
