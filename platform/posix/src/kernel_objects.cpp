// Mutexes and events behind HANDLEs. A mutex is owned by one thread at a time, recursively;
// only its owner can release it. An event is manual-reset or auto-reset. Handles are checked
// against the table of live objects, so a stale or foreign handle fails instead of crashing.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "last_error.h"
#include "schedule_noise.h"

namespace {

enum class ObjectType { Mutex, Event };

struct KernelObject {
  explicit KernelObject(ObjectType t) : type(t) {}
  const ObjectType type;
  std::mutex guard;
  std::condition_variable changed;
  // Mutex state.
  DWORD owner = 0;
  DWORD recursion = 0;
  // Event state.
  bool manualReset = false;
  bool signalled = false;
};

struct HandleTable {
  std::mutex guard;
  std::map<HANDLE, std::shared_ptr<KernelObject>> objects;
  uintptr_t nextHandle = 0x100;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor
  return *table;
}

HANDLE Insert(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.guard);
  table.nextHandle += 4;  // Win32 handles are multiples of four
  HANDLE handle = reinterpret_cast<HANDLE>(table.nextHandle);
  table.objects.emplace(handle, std::move(object));
  return handle;
}

// The live object behind `handle`, if it is of the kind asked for (any kind without one); else
// null, with ERROR_INVALID_HANDLE as the thread's last error, as Windows answers a closed, stale
// or foreign handle.
std::shared_ptr<KernelObject> Find(HANDLE handle, std::optional<ObjectType> type = std::nullopt) {
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> hold(table.guard);
    auto found = table.objects.find(handle);
    if (found != table.objects.end() && (!type || found->second->type == *type)) {
      object = found->second;
    }
  }
  if (!object) win32posix::StoreLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Waits on the object's condition until ready() holds or the time runs out.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, KernelObject& object, DWORD milliseconds,
               Ready ready) {
  if (milliseconds == INFINITE) {
    object.changed.wait(lock, ready);
    return true;
  }
  return object.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

DWORD WaitForObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<KernelObject> object = Find(handle);
  if (!object) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(object->guard);
  if (object->type == ObjectType::Mutex) {
    const DWORD self = GetCurrentThreadId();
    const bool got = WaitUntil(lock, *object, milliseconds,
                               [&] { return object->recursion == 0 || object->owner == self; });
    if (!got) return WAIT_TIMEOUT;
    object->owner = self;
    ++object->recursion;
    return WAIT_OBJECT_0;
  }
  const bool got = WaitUntil(lock, *object, milliseconds, [&] { return object->signalled; });
  if (!got) return WAIT_TIMEOUT;
  if (!object->manualReset) object->signalled = false;
  return WAIT_OBJECT_0;
}

// SetEvent and ResetEvent: a waiter is woken only by the event becoming signalled.
BOOL SetSignalled(HANDLE event, bool signalled) {
  std::shared_ptr<KernelObject> object = Find(event, ObjectType::Event);
  if (!object) return FALSE;
  {
    std::lock_guard<std::mutex> hold(object->guard);
    object->signalled = signalled;
    if (signalled) object->changed.notify_all();
  }
  win32posix::ScheduleNoise();
  return TRUE;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) {
  win32posix::ScheduleNoise();
  auto object = std::make_shared<KernelObject>(ObjectType::Mutex);
  if (initialOwner) {
    object->owner = GetCurrentThreadId();
    object->recursion = 1;
  }
  return Insert(std::move(object));
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  std::shared_ptr<KernelObject> object = Find(mutex, ObjectType::Mutex);
  if (!object) return FALSE;
  {
    std::lock_guard<std::mutex> hold(object->guard);
    if (object->recursion == 0 || object->owner != GetCurrentThreadId()) {
      win32posix::StoreLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--object->recursion == 0) {
      object->owner = 0;
      object->changed.notify_all();
    }
  }
  // After a hand-off the noise lets the thread that was waiting for it run first.
  win32posix::ScheduleNoise();
  return TRUE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  auto object = std::make_shared<KernelObject>(ObjectType::Event);
  object->manualReset = manualReset != FALSE;
  object->signalled = initialState != FALSE;
  return Insert(std::move(object));
}

BOOL WINAPI SetEvent(HANDLE event) { return SetSignalled(event, true); }

BOOL WINAPI ResetEvent(HANDLE event) { return SetSignalled(event, false); }

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  win32posix::ScheduleNoise();
  const DWORD result = WaitForObject(handle, milliseconds);
  // A thread that has just got a mutex or seen an event may be slow to go on with it.
  win32posix::ScheduleNoise();
  return result;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.guard);
  if (table.objects.erase(handle) == 0) {
    win32posix::StoreLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
