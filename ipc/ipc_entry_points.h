// IpcEntryPoints: the process-wide table of the IPC library's named entry points. Everything is
// null until BindIpcLibrary succeeds; a successful binding lasts until the process ends.
#ifndef KVSERIAL_IPC_IPC_ENTRY_POINTS_H
#define KVSERIAL_IPC_IPC_ENTRY_POINTS_H

#include "dynamic_library.h"
#include "ipc_library.h"

// The library's file name, a bare name that the system's library search resolves.
extern const char IpcLibraryName[];

struct IpcEntryPointsRecord {
  DynamicLibrary* ipcLibrary;  // owned; set only while bound (and during an attempt)
  InitApplicationProc InitApplication;
  TermApplicationProc TermApplication;
  AllocateMessageProc AllocateMessage;
  FreeMessageProc FreeMessage;
  EnqueueMessageProc EnqueueMessage;
  SvcNodeExistsProc SvcNodeExists;
  CreateSvcNodeProc CreateSvcNode;
  DeleteSvcNodeProc DeleteSvcNode;
  GetGlobalTimeoutProc GetGlobalTimeout;
  SetGlobalTimeoutProc SetGlobalTimeout;
  SetLocalSysNameProc SetLocalSysName;
  LocalSysNameProc LocalSysName;
  EnqueueMessage2Proc EnqueueMessage2;
  Queue32LocalMACAddrProc Queue32LocalMACAddr;
  KVLocalUniqueIDProc KVLocalUniqueID;
  KVUseInputDesktopProc KVUseInputDesktop;
  Queue32SetFeatureFlagsProc Queue32SetFeatureFlags;
  Queue32GetFeatureFlagsProc Queue32GetFeatureFlags;
  IpcDispatcher dispatcher;  // Dispatch once bound
};

extern IpcEntryPointsRecord IpcEntryPoints;

#endif  // KVSERIAL_IPC_IPC_ENTRY_POINTS_H
