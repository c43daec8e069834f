// The interface of the message-queue IPC service library, WKVIPC32.DLL, as this module uses it.
//
// Two exports are bound by the system loader when the module loads: ordinal 5 allocates a
// message block and ordinal 6 releases one. ELF has no ordinals, so on POSIX they are bound by
// the names WkvipcOrdinal5 and WkvipcOrdinal6, which the PE32 library also exports at ordinals 5
// and 6. Eighteen further entry points are looked up by name at run time (IpcEntryPoints); the
// library calls the registered dispatcher for each block addressed to a node and, with a null
// block, for each periodic tick.
//
// The library documents no calling convention; IPCAPI names the one assumed, in one place.
#ifndef KVSERIAL_IPC_IPC_LIBRARY_H
#define KVSERIAL_IPC_IPC_LIBRARY_H

#include <windows.h>

#define IPCAPI WINAPI

// The dispatcher: the node given at registration, a block (now the dispatcher's) or null for a
// tick, and the milliseconds since the previous tick (with a block, a value passed along).
// Returns 0.
typedef DWORD(IPCAPI* IpcDispatcher)(void* node, void* block, DWORD param);

// Named entry points, in the order in which binding resolves them.
typedef DWORD(IPCAPI* InitApplicationProc)(void);
typedef DWORD(IPCAPI* TermApplicationProc)(void);
typedef void*(IPCAPI* AllocateMessageProc)(DWORD size);
typedef DWORD(IPCAPI* FreeMessageProc)(void* block);
typedef DWORD(IPCAPI* EnqueueMessageProc)(void* block);
typedef DWORD(IPCAPI* SvcNodeExistsProc)(const char* name);
typedef DWORD(IPCAPI* CreateSvcNodeProc)(const char* name, void* node, IpcDispatcher dispatcher);
typedef DWORD(IPCAPI* DeleteSvcNodeProc)(const char* name);
typedef DWORD(IPCAPI* GetGlobalTimeoutProc)(const char* receiver, DWORD timeout);
typedef DWORD(IPCAPI* SetGlobalTimeoutProc)(const char* receiver, DWORD timeout);
typedef DWORD(IPCAPI* SetLocalSysNameProc)(const char* name);
typedef const char*(IPCAPI* LocalSysNameProc)(void);
typedef DWORD(IPCAPI* EnqueueMessage2Proc)(void* block, DWORD flag);
typedef DWORD(IPCAPI* Queue32LocalMACAddrProc)(BYTE* address);
typedef DWORD(IPCAPI* KVLocalUniqueIDProc)(void);
typedef DWORD(IPCAPI* KVUseInputDesktopProc)(DWORD use);
typedef DWORD(IPCAPI* Queue32SetFeatureFlagsProc)(DWORD flags);
typedef DWORD(IPCAPI* Queue32GetFeatureFlagsProc)(void);

// EnqueueMessage2's second argument. The library leaves its meaning open; this module always
// passes 1, meaning "deliver the block as EnqueueMessage would", and the stand-in queue delivers it
// so.
const DWORD EnqueueLikeEnqueueMessage = 1;

#ifdef __cplusplus
extern "C" {
#endif

// Bound at load: ordinal 5 and ordinal 6 of WKVIPC32.DLL.
void* IPCAPI WkvipcOrdinal5(DWORD size);
DWORD IPCAPI WkvipcOrdinal6(void* block);

#ifdef __cplusplus
}
#endif

#endif  // KVSERIAL_IPC_IPC_LIBRARY_H
