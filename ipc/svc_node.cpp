#include "svc_node.h"

#include <string.h>

#include <new>

#include "bind_ipc_library.h"
#include "ipc_entry_points.h"
#include "message_block.h"
#include "reply_codes.h"
#include "svc_message.h"

SvcNode::SvcNode(const char* nodeName, DWORD, DWORD raw, DWORD)
    : name(nullptr),
      registered(0),
      rawMode(raw),
      requestsOpen(1),
      pendingHead(nullptr),
      queuedHead(nullptr),
      timerPeriod(0),
      timerCountdown(0) {
  if (!BindIpcLibrary()) return;
  const size_t size = strlen(nodeName) + 1;
  name = new (std::nothrow) char[size];
  if (name == nullptr) return;  // a node without its name stays unregistered
  memcpy(name, nodeName, size);
  if (IpcEntryPoints.CreateSvcNode != nullptr)
    registered = IpcEntryPoints.CreateSvcNode(name, this, IpcEntryPoints.dispatcher);
}

SvcNode::~SvcNode() {
  Unregister();
  delete[] name;
  while (QueuedRequest* queued = queuedHead) {
    queuedHead = queued->next;
    if (queued->block != nullptr) ReleaseBlock(queued->block);
    delete queued;
  }
  // No dispatch for this node runs any more: what is still pending will never complete.
  while (PendingRequest* pending = pendingHead) {
    pendingHead = pending->next;
    if (pending->deleteWhenDone) delete pending->message;
    delete pending;
  }
}

void SvcNode::Unregister() {
  if (registered && IpcEntryPoints.DeleteSvcNode != nullptr) IpcEntryPoints.DeleteSvcNode(name);
  registered = 0;
}

int SvcNode::OnRequest(SvcMessage*) { return 1; }

void SvcNode::ReservedHook1() {}

void SvcNode::ReservedHook2() {}

void SvcNode::OnRawMessage(void* block, DWORD) {
  if (block != nullptr) ReleaseBlock(block);
}

int SvcNode::OnTimer() { return 1; }

LRESULT SvcNode::PumpMessage(MSG* msg) {
  TranslateMessage(msg);
  return DispatchMessageA(msg);
}

int SvcNode::SendRequest(SvcMessage* message) { return SendRequest(message, nullptr, 0, 0, 0); }

void SvcNode::FailRequest(SvcMessage* message, int deleteWhenDone) {
  message->replyCode = ReplySendFailed;
  message->OnComplete();
  if (deleteWhenDone) delete message;
}

int SvcNode::SendRequest(SvcMessage* message, Event* event, int noWait, int useEnqueue2,
                         int deleteWhenDone) {
  if (rawMode) return 0;
  message->SetSource(name);
  if (!registered) {
    FailRequest(message, deleteWhenDone);
    return 1;
  }
  void* block = message->BuildRequest();
  if (block == nullptr) {
    FailRequest(message, deleteWhenDone);
    return 1;
  }
  if (IpcEntryPoints.GetGlobalTimeout != nullptr)
    message->timeout = IpcEntryPoints.GetGlobalTimeout(message->Destination(), message->timeout);

  if (!noWait) {
    // The completion may post WakeMessage from another thread at any time after the enqueue:
    // this thread must have its message queue by then.
    MSG peeked;
    PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE);
  }

  DoneFlag done(0);
  PendingRequest* entry = new (std::nothrow) PendingRequest;
  if (entry == nullptr) {
    IpcEntryPoints.FreeMessage(block);
    FailRequest(message, deleteWhenDone);
    return 1;
  }
  {
    MutexHold hold(pendingLock);
    entry->message = message;
    entry->next = pendingHead;
    entry->deleteWhenDone = deleteWhenDone ? 1 : 0;
    entry->doneFlag = noWait ? nullptr : &done;
    entry->waitingThread = noWait ? 0 : GetCurrentThreadId();
    entry->event = event;
    if (event != nullptr) event->Reset();
    pendingHead = entry;
  }

  const DWORD accepted = useEnqueue2 && IpcEntryPoints.EnqueueMessage2 != nullptr
                             ? IpcEntryPoints.EnqueueMessage2(block, 1)
                             : IpcEntryPoints.EnqueueMessage(block);
  if (!accepted) {
    int found;
    {
      MutexHold hold(pendingLock);
      found = UnlinkPending(entry);
    }
    IpcEntryPoints.FreeMessage(block);
    if (!found) return 1;  // a time-out tick completed the exchange first
    delete entry;
    FailRequest(message, deleteWhenDone);
    return 1;
  }

  if (noWait) return 1;
  if (event == nullptr && WaitInMessageLoop(done)) return 1;
  if (event != nullptr) event->Wait();
  // The event may have been set by somebody else, or not be there at all: decide under
  // pendingLock, which a completion holds until it is done with the event.
  return DetachWaitingCall(entry, done);
}

int SvcNode::WaitInMessageLoop(DoneFlag& done) {
  MSG msg;
  while (!done.load(std::memory_order_acquire)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The thread's own loop must still see its quit message, or the host never ends.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return 0;
    }
    if (got == -1) return 0;
    PumpMessage(&msg);
  }
  return 1;
}

int SvcNode::DetachWaitingCall(PendingRequest* entry, DoneFlag& done) {
  MutexHold hold(pendingLock);
  // Completions set the flag under this lock: unset, the entry is still on the list, and must no
  // longer point at this call's flag, thread or event once the call has returned.
  if (done.load(std::memory_order_acquire)) return 1;
  entry->doneFlag = nullptr;
  entry->waitingThread = 0;
  entry->event = nullptr;
  return 0;
}

int SvcNode::WithdrawRequest(SvcMessage* message) {
  MutexHold hold(pendingLock);
  for (PendingRequest** link = &pendingHead; *link != nullptr; link = &(*link)->next) {
    PendingRequest* entry = *link;
    if (entry->message != message) continue;
    *link = entry->next;
    delete entry;
    return 1;
  }
  return 0;
}

int SvcNode::UnlinkPending(PendingRequest* entry) {
  for (PendingRequest** link = &pendingHead; *link != nullptr; link = &(*link)->next) {
    if (*link != entry) continue;
    *link = entry->next;
    return 1;
  }
  return 0;
}
