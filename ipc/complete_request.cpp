#include "complete_request.h"

#include "svc_message.h"

namespace {

// WakeMessage gets a waiting thread out of GetMessageA. A completion on the waiting thread
// itself, inside the enqueue or inside a message that the loop pumps, needs none: the loop looks
// at the done flag before its first GetMessageA and after every message, and the wake message
// would only stay behind in the thread's queue. Inside GetMessageA, a message sent to one of the
// thread's windows may run the completion on the waiting thread as well; GetMessageA then goes
// on waiting, and the wake message is what ends it.
bool NeedsWaking(const PendingRequest& entry) {
  if (entry.waitingThread == 0) return false;
  return entry.waitingThread != GetCurrentThreadId() || entry.inGetMessage != 0;
}

}  // namespace

void CompleteRequest(PendingRequest* entry) {
  SvcMessage* message = entry->message;
  const DWORD deleteWhenDone = entry->deleteWhenDone;
  message->OnComplete();
  if (entry->doneFlag != nullptr) entry->doneFlag->store(1, std::memory_order_release);
  if (entry->event != nullptr) entry->event->Set();
  entry->finished.store(1, std::memory_order_release);
  if (NeedsWaking(*entry)) PostThreadMessageA(entry->waitingThread, WakeMessage, 0, 0);
  if (deleteWhenDone) delete message;
}
