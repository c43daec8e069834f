#include "complete_request.h"

#include "svc_message.h"

void CompleteRequest(PendingRequest* entry) {
  SvcMessage* message = entry->message;
  const DWORD deleteWhenDone = entry->deleteWhenDone;
  message->OnComplete();
  if (entry->doneFlag != nullptr) entry->doneFlag->store(1, std::memory_order_release);
  if (entry->event != nullptr) entry->event->Set();
  entry->finished.store(1, std::memory_order_release);
  if (entry->waitingThread != 0) PostThreadMessageA(entry->waitingThread, WakeMessage, 0, 0);
  if (deleteWhenDone) delete message;
}
