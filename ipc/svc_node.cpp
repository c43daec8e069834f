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
      timerCountdown(0),
      ranOutHead(nullptr),
      completingHead(nullptr) {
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
    HeldBlock block(queued->block, ReturnByReleaseBlock);
    delete queued;
  }
  // No dispatch for this node runs any more: what is still pending will never complete. The
  // entries themselves go with the pool.
  while (PendingRequest* pending = pendingHead) {
    pendingHead = pending->next;
    if (pending->deleteWhenDone) delete pending->message;
  }
}

void SvcNode::Unregister() {
  if (registered && IpcEntryPoints.DeleteSvcNode != nullptr) IpcEntryPoints.DeleteSvcNode(name);
  registered = 0;
}

int SvcNode::OnRequest(SvcMessage*) { return 1; }

void SvcNode::ReservedHook1() {}

void SvcNode::ReservedHook2() {}

void SvcNode::OnRawMessage(void* block, DWORD) { HeldBlock held(block, ReturnByReleaseBlock); }

int SvcNode::OnTimer() { return 1; }

LRESULT SvcNode::PumpMessage(MSG* msg) {
  TranslateMessage(msg);
  return DispatchMessageA(msg);
}

int SvcNode::SendRequest(SvcMessage* message) {
  return SendRequest(message, nullptr, WaitForCompletion, ViaEnqueue, KeepMessage);
}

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
  HeldBlock block(message->BuildRequest(), ReturnByFreeMessage);
  if (block.Empty()) {
    FailRequest(message, deleteWhenDone);
    return 1;
  }
  if (IpcEntryPoints.GetGlobalTimeout != nullptr)
    message->timeout = IpcEntryPoints.GetGlobalTimeout(message->Destination(), message->timeout);

  if (!noWait && event == nullptr) {
    // The completion may post WakeMessage from another thread at any time after the enqueue:
    // a thread that waits in its message loop must have its message queue by then. A thread
    // that waits on an event gets none, so nothing piles up in a queue that nobody reads.
    MSG peeked;
    PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE);
  }

  PendingRequest* entry = LinkPending(message, event, noWait, deleteWhenDone);
  if (entry == nullptr) {
    block.GiveBack();
    FailRequest(message, deleteWhenDone);
    return 1;
  }

  if (!block.Enqueue(useEnqueue2)) {
    int failed = 0;
    {
      MutexHold hold(pendingLock);
      // Still pending: the refusal completes the exchange. Otherwise a time-out tick completed
      // it while the enqueue ran, and it must not be completed again.
      if (entry->stage == StagePending) {
        TakeOff(LinkTo(&pendingHead, entry));
        entry->stage = StageDone;
        failed = 1;
      }
    }
    block.GiveBack();
    if (failed) {
      FailRequest(message, deleteWhenDone);
      LetGo(entry);  // the exchange's hold
    }
    LetGo(entry);  // the sending call's hold
    return 1;
  }

  if (noWait) {
    LetGo(entry);
    return 1;
  }
  return event != nullptr ? WaitOnEvent(entry, event) : WaitInMessageLoop(entry);
}

PendingRequest* SvcNode::LinkPending(SvcMessage* message, Event* event, int noWait,
                                     int deleteWhenDone) {
  MutexHold hold(pendingLock);
  PendingRequest* entry = pendingPool.Take();
  if (entry == nullptr) return nullptr;
  entry->message = message;
  if (!pendingIndex.Add(entry)) {
    pendingPool.Give(entry);
    return nullptr;
  }
  entry->deleteWhenDone = deleteWhenDone ? 1 : 0;
  entry->doneFlag = noWait ? nullptr : &entry->done;
  entry->waitingThread = noWait ? 0 : GetCurrentThreadId();
  entry->event = event;
  entry->holders.store(2, std::memory_order_relaxed);  // the exchange and this call
  if (event != nullptr) event->Reset();
  entry->next = pendingHead;
  pendingHead = entry;
  return entry;
}

int SvcNode::WaitInMessageLoop(PendingRequest* entry) {
  MSG msg;
  while (!entry->done.load(std::memory_order_acquire)) {
    entry->inGetMessage = 1;
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    entry->inGetMessage = 0;
    if (got == 0 || got == -1) {
      const int completed = EndWait(entry);
      // The thread's own loop must still see its quit message, or the host never ends.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      return completed;
    }
    PumpMessage(&msg);
  }
  // The flag is set after OnComplete, and this way of waiting has no event: the completion is
  // done with what belongs to this call.
  LetGo(entry);
  return 1;
}

int SvcNode::WaitOnEvent(PendingRequest* entry, Event* event) {
  event->Wait();
  // The event may have been set by somebody else, or not be there at all. Only a completion that
  // is done with the event lets this call return 1 at once.
  if (entry->finished.load(std::memory_order_acquire)) {
    LetGo(entry);
    return 1;
  }
  return EndWait(entry);
}

int SvcNode::EndWait(PendingRequest* entry) {
  {
    MutexHold hold(pendingLock);
    const bool taken = entry->stage != StagePending && entry->stage != StageWithdrawn;
    const bool completed =
        entry->stage == StageDone || entry->finished.load(std::memory_order_acquire);
    if (taken && !completed && entry->completer != GetCurrentThreadId()) {
      // Being completed on another thread: wait below until it is done with the message and
      // the event, then the call has completed.
    } else if (completed) {
      LetGo(entry);
      return 1;
    } else {
      // Not completed (still pending, withdrawn, or completing further up this thread's own
      // stack): the entry stays with its exchange, but no longer points at this call.
      entry->doneFlag = nullptr;
      entry->waitingThread = 0;
      entry->event = nullptr;
      LetGo(entry);
      return 0;
    }
  }
  AwaitCompletion(entry);
  LetGo(entry);
  return 1;
}

void SvcNode::AwaitCompletion(PendingRequest* entry) {
  // Mostly the completion is a few instructions from its end (a waiter that its event woke);
  // only an OnComplete that is still running takes longer.
  for (int spins = 0; !entry->finished.load(std::memory_order_acquire); ++spins)
    Sleep(spins < 64 ? 0 : 1);
}

int SvcNode::WithdrawRequest(SvcMessage* message) {
  PendingRequest* completing = nullptr;
  {
    MutexHold hold(pendingLock);
    // Pending, or run out in the running tick and not yet completed by it.
    PendingRequest** const heads[] = {&pendingHead, &ranOutHead};
    for (PendingRequest** head : heads) {
      for (PendingRequest** link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->message != message) continue;
        PendingRequest* entry = TakeOff(link);
        entry->stage = StageWithdrawn;
        LetGo(entry);  // the exchange's hold
        return 1;
      }
    }
    for (PendingRequest* entry = completingHead; entry != nullptr; entry = entry->next) {
      if (entry->message != message || entry->completer == GetCurrentThreadId()) continue;
      entry->holders.fetch_add(1, std::memory_order_relaxed);  // this call's, while it waits
      completing = entry;
      break;
    }
  }
  if (completing == nullptr) return 0;
  AwaitCompletion(completing);
  LetGo(completing);
  return 0;
}

PendingRequest* SvcNode::TakeOff(PendingRequest** link) {
  PendingRequest* entry = *link;
  if (entry->stage == StagePending) pendingIndex.Remove(entry);
  *link = entry->next;
  entry->next = nullptr;
  return entry;
}

PendingRequest** SvcNode::LinkTo(PendingRequest** head, PendingRequest* entry) {
  for (PendingRequest** link = head; *link != nullptr; link = &(*link)->next)
    if (*link == entry) return link;
  return nullptr;
}

void SvcNode::Retire(PendingRequest* entry) {
  if (PendingRequest** link = LinkTo(&completingHead, entry)) TakeOff(link);
  entry->stage = StageDone;
  LetGo(entry);  // the exchange's hold
}

void SvcNode::LetGo(PendingRequest* entry) {
  if (entry->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) pendingPool.Give(entry);
}
