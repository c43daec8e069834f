#include "complete_request.h"

#include "schedule_point.h"
#include "svc_message.h"

namespace {

// WakeMessage gets a waiting thread out of GetMessageA. An event wait gets it as well, whichever
// thread completes its exchange, inside the enqueue too; it stays in the thread's queue (a thread
// without a queue gets none). A completion on a message-loop wait's own thread, inside the enqueue
// or inside a message that the loop pumps, needs none: the loop looks at the done flag before its
// first GetMessageA and after every message, and the wake message would only stay behind in the
// thread's queue. Inside GetMessageA, a message sent to one of the thread's windows may run the
// completion on the waiting thread as well; GetMessageA then goes on waiting, and the wake
// message is what ends it.
bool NeedsWaking(const PendingRequest& entry) {
  if (entry.waitingThread == 0) return false;
  if (entry.event != nullptr) return true;
  return entry.waitingThread != GetCurrentThreadId() || entry.inGetMessage != 0;
}

}  // namespace

void CompleteRequest(PendingRequest* entry) {
  SvcMessage* const message = entry->message;
  const DWORD deleteWhenDone = entry->deleteWhenDone;
  message->OnComplete();
  // What the publication needs, read before it: once the waiting call sees its done flag it may
  // return, and its caller may delete the node, the event and the message.
  DoneFlag* const doneFlag = entry->doneFlag;
  Event* const event = entry->event;
  const DWORD waitingThread = entry->waitingThread;
  const bool wake = NeedsWaking(*entry);
  SchedulePoint();
  if (doneFlag != nullptr) doneFlag->store(1, std::memory_order_release);
  if (event != nullptr) event->Set();
  entry->finished.store(1, std::memory_order_release);
  // From here on only the thread, the entry (held by the completer) and a message that the
  // exchange owns.
  if (wake) PostThreadMessageA(waitingThread, WakeMessage, 0, 0);
  if (deleteWhenDone) delete message;
}
