// Per-thread message queues. A thread gets its queue the first time it calls a message function
// (GetMessageA, PeekMessageA, PostQuitMessage); until then PostThreadMessageA to it fails, as on
// Windows. PostQuitMessage sets the thread's quit state, which GetMessageA and PeekMessageA report
// as WM_QUIT only once no posted message that passes the filter is waiting. Its windows are
// message-only ones: a window belongs to the thread that made it, PostMessageA puts a message
// for it on that thread's queue, and DispatchMessageA hands it to the procedure of the window's
// class; a thread message (no window) goes to no procedure. A window filter of GetMessageA or
// PeekMessageA takes only that window's messages.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "last_error.h"
#include "schedule_noise.h"

namespace {

struct MessageQueue {
  std::mutex guard;
  std::condition_variable posted;
  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
};

struct QueueTable {
  std::mutex guard;
  std::map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

QueueTable& Queues() {
  static QueueTable* table = new QueueTable;  // outlives every static destructor
  return *table;
}

// Removes the thread's queue when the thread ends, so its id can be reused without a stale queue.
struct QueueOwner {
  DWORD threadId = 0;
  std::shared_ptr<MessageQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    QueueTable& table = Queues();
    std::lock_guard<std::mutex> hold(table.guard);
    table.queues.erase(threadId);
  }
};

thread_local QueueOwner ownQueue;

MessageQueue& OwnQueue() {
  if (!ownQueue.queue) {
    ownQueue.threadId = GetCurrentThreadId();
    ownQueue.queue = std::make_shared<MessageQueue>();
    QueueTable& table = Queues();
    std::lock_guard<std::mutex> hold(table.guard);
    table.queues[ownQueue.threadId] = ownQueue.queue;
  }
  return *ownQueue.queue;
}

std::shared_ptr<MessageQueue> QueueOf(DWORD threadId) {
  QueueTable& table = Queues();
  std::lock_guard<std::mutex> hold(table.guard);
  auto found = table.queues.find(threadId);
  return found == table.queues.end() ? nullptr : found->second;
}

}  // namespace

struct Win32PosixWindow {
  DWORD threadId;
  WNDPROC procedure;
};

namespace {

struct WindowTable {
  std::mutex guard;
  std::map<std::string, WNDPROC> classes;
  std::set<HWND> windows;
};

WindowTable& Windows() {
  static WindowTable* table = new WindowTable;  // outlives every static destructor
  return *table;
}

// A copy of the window, while it lives; false for any other handle.
bool LookUpWindow(HWND window, Win32PosixWindow* copy) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> hold(table.guard);
  if (table.windows.count(window) == 0) return false;
  *copy = *window;
  return true;
}

BOOL Post(MessageQueue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool PassesFilter(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool PassesFilter(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window != nullptr && msg.hwnd != window) return false;
  return PassesFilter(msg.message, filterMin, filterMax);
}

// Takes (or, without remove, copies) the first waiting message that passes the filter, else the
// quit state. Called with the queue's guard held.
bool TakeMessage(MessageQueue& queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                 bool remove) {
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (it->message == WM_QUIT || PassesFilter(*it, window, filterMin, filterMax)) {
      *msg = *it;
      if (remove) queue.messages.erase(it);
      return true;
    }
  }
  if (queue.quit) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(queue.quitCode);
    msg->time = GetTickCount();
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  win32posix::ScheduleNoise();
  MessageQueue& queue = OwnQueue();
  {
    std::unique_lock<std::mutex> lock(queue.guard);
    queue.posted.wait(lock,
                      [&] { return TakeMessage(queue, msg, window, filterMin, filterMax, true); });
  }
  win32posix::ScheduleNoise();
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                         UINT removeMessage) {
  win32posix::ScheduleNoise();
  MessageQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> hold(queue.guard);
  return TakeMessage(queue, msg, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue = QueueOf(threadId);
  if (!queue) {
    win32posix::StoreLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return Post(*queue, nullptr, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue;
  Win32PosixWindow known;
  if (LookUpWindow(window, &known)) queue = QueueOf(known.threadId);
  if (!queue) {
    win32posix::StoreLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return Post(*queue, window, message, wParam, lParam);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr) {
    win32posix::StoreLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> hold(table.guard);
  if (!table.classes.emplace(windowClass->lpszClassName, windowClass->lpfnWndProc).second) {
    win32posix::StoreLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return static_cast<ATOM>(table.classes.size());
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID) {
  OwnQueue();  // a thread with a window has a queue for it
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> hold(table.guard);
  auto found = className == nullptr ? table.classes.end() : table.classes.find(className);
  if (found == table.classes.end()) {
    win32posix::StoreLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Win32PosixWindow* window = new Win32PosixWindow{GetCurrentThreadId(), found->second};
  table.windows.insert(window);
  return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> hold(table.guard);
  auto found = table.windows.find(window);
  if (found == table.windows.end() || (*found)->threadId != GetCurrentThreadId()) {
    win32posix::StoreLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  table.windows.erase(found);
  delete window;
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // extern "C"

namespace {

BOOL Post(MessageQueue& target, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageQueue* queue = &target;
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  {
    std::lock_guard<std::mutex> hold(queue->guard);
    queue->messages.push_back(msg);
    queue->posted.notify_all();
  }
  // The receiver may act on the message before the sender goes on.
  win32posix::ScheduleNoise();
  return TRUE;
}

}  // namespace

extern "C" {

void WINAPI PostQuitMessage(int exitCode) {
  MessageQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> hold(queue.guard);
  queue.quit = true;
  queue.quitCode = exitCode;
  queue.posted.notify_all();
}

BOOL WINAPI TranslateMessage(const MSG*) {
  return FALSE;  // no keyboard: nothing is ever translated into character messages
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;  // a thread message: no procedure
  Win32PosixWindow window;
  if (!LookUpWindow(msg->hwnd, &window)) return 0;
  // Called without the table's guard: the procedure may make, post to or destroy windows.
  return window.procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // extern "C"
