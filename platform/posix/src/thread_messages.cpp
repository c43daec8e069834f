// Per-thread message queues. A thread gets its queue the first time it calls a message function
// (GetMessageA, PeekMessageA, PostQuitMessage); until then PostThreadMessageA to it fails, as on
// Windows. PostQuitMessage sets the thread's quit state, which GetMessageA and PeekMessageA report
// as WM_QUIT only once no posted message that passes the filter is waiting. The layer has no
// windows: every message is a thread message and DispatchMessageA hands it to no procedure.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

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

bool PassesFilter(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// Takes (or, without remove, copies) the first waiting message that passes the filter, else the
// quit state. Called with the queue's guard held.
bool TakeMessage(MessageQueue& queue, MSG* msg, UINT filterMin, UINT filterMax, bool remove) {
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (it->message == WM_QUIT || PassesFilter(it->message, filterMin, filterMax)) {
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

BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT filterMin, UINT filterMax) {
  win32posix::ScheduleNoise();
  MessageQueue& queue = OwnQueue();
  {
    std::unique_lock<std::mutex> lock(queue.guard);
    queue.posted.wait(lock, [&] { return TakeMessage(queue, msg, filterMin, filterMax, true); });
  }
  win32posix::ScheduleNoise();
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT filterMin, UINT filterMax, UINT removeMessage) {
  win32posix::ScheduleNoise();
  MessageQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> hold(queue.guard);
  return TakeMessage(queue, msg, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE
                                                                                         : FALSE;
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue = QueueOf(threadId);
  if (!queue) {
    win32posix::StoreLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG msg{};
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

LRESULT WINAPI DispatchMessageA(const MSG*) {
  return 0;  // no windows: a thread message goes to no window procedure
}

}  // extern "C"
