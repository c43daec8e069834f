// QueuedRequest: a received request block kept unhandled while its node does not take requests.
#ifndef KVSERIAL_IPC_QUEUED_REQUEST_H
#define KVSERIAL_IPC_QUEUED_REQUEST_H

#include <windows.h>

// Reached from the node's published queuedHead, so its fields keep this order like the node's.
struct QueuedRequest {
  void* block;  // owned by the entry
  DWORD param;  // the dispatcher's third argument that came with the block
  QueuedRequest* next;
};

#endif  // KVSERIAL_IPC_QUEUED_REQUEST_H
