#include "bind_ipc_library.h"

#include <windows.h>

#include <new>

#include "ipc_entry_points.h"

namespace {

template <typename Proc>
void Resolve(const DynamicLibrary& library, const char* name, Proc* entry) {
  *entry = reinterpret_cast<Proc>(reinterpret_cast<void*>(library.Lookup(name)));
}

void ResolveAll(const DynamicLibrary& library, IpcEntryPointsRecord& table) {
  Resolve(library, "InitApplication", &table.InitApplication);
  Resolve(library, "TermApplication", &table.TermApplication);
  Resolve(library, "AllocateMessage", &table.AllocateMessage);
  Resolve(library, "FreeMessage", &table.FreeMessage);
  Resolve(library, "EnqueueMessage", &table.EnqueueMessage);
  Resolve(library, "SvcNodeExists", &table.SvcNodeExists);
  Resolve(library, "CreateSvcNode", &table.CreateSvcNode);
  Resolve(library, "DeleteSvcNode", &table.DeleteSvcNode);
  Resolve(library, "GetGlobalTimeout", &table.GetGlobalTimeout);
  Resolve(library, "SetGlobalTimeout", &table.SetGlobalTimeout);
  Resolve(library, "SetLocalSysName", &table.SetLocalSysName);
  Resolve(library, "LocalSysName", &table.LocalSysName);
  Resolve(library, "EnqueueMessage2", &table.EnqueueMessage2);
  Resolve(library, "Queue32LocalMACAddr", &table.Queue32LocalMACAddr);
  Resolve(library, "KVLocalUniqueID", &table.KVLocalUniqueID);
  Resolve(library, "KVUseInputDesktop", &table.KVUseInputDesktop);
  Resolve(library, "Queue32SetFeatureFlags", &table.Queue32SetFeatureFlags);
  Resolve(library, "Queue32GetFeatureFlags", &table.Queue32GetFeatureFlags);
}

// The binding lock, an unnamed OS mutex made with the other static objects when the code is
// loaded, before any caller can race for it, as the sequence counter is; a lock made on first use
// would need the runtime's guarded initialisation, which allocates and can fail where no caller
// could see it. Like the binding it lasts until the process ends: it is never closed, so no exit
// handler is registered for it.
const HANDLE BindingLock = CreateMutexA(nullptr, FALSE, nullptr);

class BindingHold {
 public:
  BindingHold() { WaitForSingleObject(BindingLock, INFINITE); }
  ~BindingHold() { ReleaseMutex(BindingLock); }

  BindingHold(const BindingHold&) = delete;
  BindingHold& operator=(const BindingHold&) = delete;
};

bool HasRequiredEntries(const IpcEntryPointsRecord& table) {
  return table.InitApplication && table.TermApplication && table.AllocateMessage &&
         table.FreeMessage && table.EnqueueMessage && table.SvcNodeExists && table.CreateSvcNode &&
         table.DeleteSvcNode;
}

// Frees the library of a failed attempt and forgets every address that pointed into it.
int FailBinding(IpcEntryPointsRecord& table) {
  delete table.ipcLibrary;
  table = IpcEntryPointsRecord{};
  return 0;
}

}  // namespace

int BindIpcLibrary(IpcDispatcher dispatcher) {
  // Without its lock two threads could both bind: refuse rather than race.
  if (BindingLock == nullptr) return 0;
  BindingHold hold;
  IpcEntryPointsRecord& table = IpcEntryPoints;
  if (table.ipcLibrary != nullptr) return table.ipcLibrary->module != nullptr ? 1 : 0;

  table.ipcLibrary = new (std::nothrow) DynamicLibrary(IpcLibraryName);
  if (table.ipcLibrary == nullptr || table.ipcLibrary->module == nullptr) return FailBinding(table);
  ResolveAll(*table.ipcLibrary, table);
  if (!HasRequiredEntries(table)) return FailBinding(table);

  table.dispatcher = dispatcher;
  if (table.KVUseInputDesktop != nullptr) table.KVUseInputDesktop(0);
  table.InitApplication();
  return 1;
}
