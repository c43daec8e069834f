#include "svc_node.h"

#include <string.h>

#include <new>

#include "bind_ipc_library.h"
#include "dispatch.h"
#include "ipc_entry_points.h"
#include "loop_wait.h"
#include "message_block.h"
#include "reply_codes.h"
#include "schedule_point.h"
#include "svc_message.h"

namespace {

// Waits until the completion that another thread runs is done with the message and the event.
// Mostly it is a few instructions from its end (a waiter that its event woke); only an
// OnComplete that is still running takes longer.
void AwaitCompletion(PendingRequest* entry) {
  for (int spins = 0; !entry->finished.load(std::memory_order_acquire); ++spins) {
    SchedulePoint();
    Sleep(spins < 64 ? 0 : 1);
  }
}

}  // namespace

SvcNode::SvcNode(const char* nodeName, DWORD, DWORD raw, DWORD)
    : SvcNode(nodeName, raw, RegisterLater) {
  Register();
}

SvcNode::SvcNode(const char* nodeName, DWORD raw, RegistrationDeferred)
    : name(nullptr),
      registered(0),
      rawMode(raw),
      requestsOpen(1),
      pendingHead(nullptr),
      queuedHead(nullptr),
      timerPeriod(0),
      timerCountdown(0),
      pendingTable(&pendingHead) {
  if (!BindIpcLibrary(Dispatch)) return;
  const size_t size = strlen(nodeName) + 1;
  name = new (std::nothrow) char[size];
  if (name == nullptr) return;  // a node without its name stays unregistered
  memcpy(name, nodeName, size);
}

void SvcNode::Register() {
  if (name == nullptr || registered || IpcEntryPoints.CreateSvcNode == nullptr) return;
  registered = IpcEntryPoints.CreateSvcNode(name, this, IpcEntryPoints.dispatcher);
}

SvcNode::~SvcNode() {
  Unregister();
  // No dispatch comes any more; one that is still running on another thread may be about to
  // touch the node, whatever DeleteSvcNode waited for.
  dispatchFrames.AwaitOtherThreads();
  delete[] name;
  while (QueuedRequest* queued = queuedHead) {
    queuedHead = queued->next;
    HeldBlock block(queued->block, ReturnByReleaseBlock);
    delete queued;
  }
  // What is still pending will never complete: pendingTable drops it as it goes.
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

  PendingRequest* entry;
  {
    MutexHold hold(pendingLock);
    entry = pendingTable.Link(message, event, noWait, deleteWhenDone);
  }
  if (entry == nullptr) {
    block.GiveBack();
    FailRequest(message, deleteWhenDone);
    return 1;
  }

  if (!block.Enqueue(useEnqueue2)) {
    RefusalOutcome outcome;
    {
      MutexHold hold(pendingLock);
      outcome = pendingTable.TakeAfterRefusal(entry);
    }
    block.GiveBack();
    if (outcome == RefusalCompletes) FailRequest(message, deleteWhenDone);
    // Otherwise a reply or a time-out tick took the exchange while the enqueue ran. One that is
    // still completing on another thread may use the message yet: a waiting call waits for it.
    if (outcome == CompletingElsewhere && !noWait) return Wait(entry, event);
    PendingTable::HandBack(entry);  // the sending call's hold
    return 1;
  }

  if (noWait) {
    PendingTable::HandBack(entry);
    return 1;
  }
  return Wait(entry, event);
}

int SvcNode::Wait(PendingRequest* entry, Event* event) {
  return event != nullptr ? WaitOnEvent(entry, event) : WaitInMessageLoop(entry);
}

int SvcNode::WaitInMessageLoop(PendingRequest* entry) {
  // On the record of this thread's message-loop waits: a quit that an outer one holds ends this
  // wait at once, and when it ends it hands its own quit on and wakes the next outer wait if that
  // one needs it (loop_wait.h).
  LoopWait wait(entry);
  bool ending = wait.HoldsQuit();  // the wait is to end as soon as its exchange lets it
  const auto endWait = [this, entry] {
    MutexHold hold(pendingLock);
    return pendingTable.EndWait(entry);
  };
  int result = 1;
  MSG msg;
  while (!entry->done.load(std::memory_order_acquire)) {
    if (ending) {
      const WaitEnd end = endWait();
      if (end != WaitForTheCompletion) {
        result = end == WaitDetached ? 0 : 1;
        break;
      }
      // Being completed on another thread: the thread's window messages are still served while
      // that OnComplete runs, and the quit waits for the thread's own loop.
      ending = false;
    }
    entry->inGetMessage = 1;
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    entry->inGetMessage = 0;
    if (got == 0) {
      wait.HoldQuit(static_cast<int>(msg.wParam));
      ending = true;
      continue;
    }
    if (got == -1) {
      const WaitEnd end = endWait();
      if (end == WaitForTheCompletion) AwaitCompletion(entry);
      result = end == WaitDetached ? 0 : 1;
      break;
    }
    PumpMessage(&msg);
  }
  // A done flag is set after OnComplete, and this way of waiting has no event: the completion is
  // done with what belongs to this call.
  PendingTable::HandBack(entry);
  // The thread's own loop must still see a quit that this wait took, or the host never ends.
  wait.Leave();
  return result;
}

int SvcNode::WaitOnEvent(PendingRequest* entry, Event* event) {
  event->Wait();
  // The event may have been set by somebody else, or not be there at all. Only a completion that
  // is done with the event lets this call return 1 at once.
  if (entry->finished.load(std::memory_order_acquire)) {
    PendingTable::HandBack(entry);
    return 1;
  }
  return EndWait(entry);
}

int SvcNode::EndWait(PendingRequest* entry) {
  WaitEnd end;
  {
    MutexHold hold(pendingLock);
    end = pendingTable.EndWait(entry);
  }
  if (end == WaitForTheCompletion) AwaitCompletion(entry);
  PendingTable::HandBack(entry);
  return end == WaitDetached ? 0 : 1;
}

int SvcNode::WithdrawRequest(SvcMessage* message) {
  PendingRequest* completing = nullptr;
  WithdrawOutcome outcome;
  {
    MutexHold hold(pendingLock);
    outcome = pendingTable.Withdraw(message, &completing);
  }
  if (outcome == Withdrew) return 1;
  if (outcome == WithdrawAwaitsTheCompletion) {
    AwaitCompletion(completing);
    PendingTable::HandBack(completing);
  }
  return 0;
}
