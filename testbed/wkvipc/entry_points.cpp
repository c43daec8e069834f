// The library's exports that the module binds: ordinals 5 and 6 (by their fixed names on ELF)
// and the eighteen named entry points. Each named call is logged with its arguments first.
#include <string.h>

#include <type_traits>

#include "ipc_queue.h"
#include "wkvipc32.h"

using wkvipc::IpcQueue;

namespace {

// What the entry points without a behaviour of their own answer.
const char LocalSystemName[] = "LOCAL";
const DWORD LocalUniqueId = 1;
const BYTE LocalMacAddress[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};  // locally administered

IpcQueue& Queue() { return IpcQueue::Instance(); }

}  // namespace

// Every export has exactly the type under which the module looks it up.
static_assert(std::is_same<decltype(&InitApplication), InitApplicationProc>::value, "");
static_assert(std::is_same<decltype(&TermApplication), TermApplicationProc>::value, "");
static_assert(std::is_same<decltype(&AllocateMessage), AllocateMessageProc>::value, "");
static_assert(std::is_same<decltype(&FreeMessage), FreeMessageProc>::value, "");
static_assert(std::is_same<decltype(&EnqueueMessage), EnqueueMessageProc>::value, "");
static_assert(std::is_same<decltype(&SvcNodeExists), SvcNodeExistsProc>::value, "");
static_assert(std::is_same<decltype(&CreateSvcNode), CreateSvcNodeProc>::value, "");
static_assert(std::is_same<decltype(&DeleteSvcNode), DeleteSvcNodeProc>::value, "");
static_assert(std::is_same<decltype(&GetGlobalTimeout), GetGlobalTimeoutProc>::value, "");
static_assert(std::is_same<decltype(&SetGlobalTimeout), SetGlobalTimeoutProc>::value, "");
static_assert(std::is_same<decltype(&SetLocalSysName), SetLocalSysNameProc>::value, "");
static_assert(std::is_same<decltype(&LocalSysName), LocalSysNameProc>::value, "");
static_assert(std::is_same<decltype(&EnqueueMessage2), EnqueueMessage2Proc>::value, "");
static_assert(std::is_same<decltype(&Queue32LocalMACAddr), Queue32LocalMACAddrProc>::value, "");
static_assert(std::is_same<decltype(&KVLocalUniqueID), KVLocalUniqueIDProc>::value, "");
static_assert(std::is_same<decltype(&KVUseInputDesktop), KVUseInputDesktopProc>::value, "");
static_assert(std::is_same<decltype(&Queue32SetFeatureFlags), Queue32SetFeatureFlagsProc>::value,
              "");
static_assert(std::is_same<decltype(&Queue32GetFeatureFlags), Queue32GetFeatureFlagsProc>::value,
              "");

extern "C" {

// The two ordinals do the same work as AllocateMessage and FreeMessage but leave no line in the
// call log, so a test that counts calls sees only the named route.
void* IPCAPI WkvipcOrdinal5(DWORD size) { return Queue().Allocate(size); }

DWORD IPCAPI WkvipcOrdinal6(void* block) { return Queue().Release(block); }

DWORD IPCAPI InitApplication(void) {
  Queue().calls.Record("InitApplication");
  return Queue().Start();
}

DWORD IPCAPI TermApplication(void) {
  Queue().calls.Record("TermApplication");
  // Only the threads and the waiting blocks are dealt with: registered nodes and the settings made
  // through the control interface stay for a later InitApplication.
  return Queue().Stop();
}

void* IPCAPI AllocateMessage(DWORD size) {
  Queue().calls.Record("AllocateMessage", size);
  // Null also when a test has asked for failing allocations; that case is counted like a real
  // failure.
  return Queue().Allocate(size);
}

DWORD IPCAPI FreeMessage(void* block) {
  Queue().calls.Record("FreeMessage", block);
  // Called from inside a dispatch, this may first tick the receiving node on the same thread, so
  // the caller must be ready for its dispatcher to be entered again before the block is released.
  return Queue().Release(block);
}

DWORD IPCAPI EnqueueMessage(void* block) {
  Queue().calls.Record("EnqueueMessage", block);
  // A 1 means accepted, not delivered: the block may still be dropped, delayed or find no
  // receiver. With synchronous delivery the receiver's dispatcher can run on this thread before
  // the call returns, so the caller must not touch the block after a 1.
  return Queue().Enqueue(block);
}

DWORD IPCAPI SvcNodeExists(const char* name) {
  Queue().calls.Record("SvcNodeExists", name);
  return Queue().nodes.Exists(name) ? 1 : 0;
}

DWORD IPCAPI CreateSvcNode(const char* name, void* node, IpcDispatcher dispatcher) {
  Queue().calls.Record("CreateSvcNode", name);
  return Queue().Register(name, node, dispatcher);
}

DWORD IPCAPI DeleteSvcNode(const char* name) {
  Queue().calls.Record("DeleteSvcNode", name);
  return Queue().Unregister(name);
}

DWORD IPCAPI GetGlobalTimeout(const char* receiver, DWORD timeout) {
  Queue().calls.Record("GetGlobalTimeout", receiver, timeout);
  // The receiver is only logged: one setting answers for all receivers.
  return Queue().GlobalTimeout(timeout);
}

DWORD IPCAPI SetGlobalTimeout(const char* receiver, DWORD timeout) {
  Queue().calls.Record("SetGlobalTimeout", receiver, timeout);
  // Logged but not stored, so it has no effect on what GetGlobalTimeout answers.
  return 1;
}

DWORD IPCAPI SetLocalSysName(const char* name) {
  Queue().calls.Record("SetLocalSysName", name);
  // The name is not kept; LocalSysName goes on answering its constant.
  return 1;
}

const char* IPCAPI LocalSysName(void) {
  Queue().calls.Record("LocalSysName");
  // Points to static storage, so it stays valid and the caller must not free it.
  return LocalSystemName;
}

DWORD IPCAPI EnqueueMessage2(void* block, DWORD flag) {
  Queue().calls.Record("EnqueueMessage2", block, flag);
  // The flag goes to the log alone; the block is handled just as by EnqueueMessage.
  return Queue().Enqueue(block);
}

DWORD IPCAPI Queue32LocalMACAddr(BYTE* address) {
  Queue().calls.Record("Queue32LocalMACAddr", address);
  if (address == nullptr) return 0;
  // Writes six bytes, so the caller's buffer must hold at least that many.
  memcpy(address, LocalMacAddress, sizeof LocalMacAddress);
  return 1;
}

DWORD IPCAPI KVLocalUniqueID(void) {
  Queue().calls.Record("KVLocalUniqueID");
  return LocalUniqueId;
}

DWORD IPCAPI KVUseInputDesktop(DWORD use) {
  Queue().calls.Record("KVUseInputDesktop", use);
  return 1;
}

DWORD IPCAPI Queue32SetFeatureFlags(DWORD flags) {
  Queue().calls.Record("Queue32SetFeatureFlags", flags);
  // The flags are logged and not kept, which is why Queue32GetFeatureFlags answers 0 even after
  // this call.
  return 1;
}

DWORD IPCAPI Queue32GetFeatureFlags(void) {
  Queue().calls.Record("Queue32GetFeatureFlags");
  return 0;
}

}  // extern "C"
