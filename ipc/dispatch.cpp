#include "dispatch.h"

#include <string.h>

#include <new>

#include "block_view.h"
#include "complete_request.h"
#include "ipc_entry_points.h"
#include "message_block.h"
#include "message_header.h"
#include "reply_codes.h"
#include "svc_message.h"
#include "svc_node.h"

namespace {

// Counts every pending request down by the elapsed time and completes those that have run out,
// newest first, all under one hold of pendingLock; then advances the node timer.
void RunTimeoutTick(SvcNode& node, DWORD elapsed) {
  MutexHold hold(node.pendingLock);
  PendingRequest** link = &node.pendingHead;
  while (PendingRequest* entry = *link) {
    PendingRequest* next = entry->next;
    SvcMessage* message = entry->message;
    if (elapsed <= message->timeout) {
      message->timeout -= elapsed;
      link = &entry->next;
      continue;
    }
    *link = next;
    message->replyCode = ReplyTimedOut;
    CompleteRequest(entry);
    delete entry;
    // A completion may have sent a new request on this node, linked in front of next.
    while (*link != nullptr && *link != next) link = &(*link)->next;
  }
  if (node.timerPeriod != 0) {
    if (elapsed >= node.timerCountdown) {
      node.timerCountdown = node.timerPeriod;
      node.OnTimer();
    } else {
      node.timerCountdown -= elapsed;
    }
  }
}

void QueueRequest(SvcNode& node, void* block, DWORD param) {
  MutexHold hold(node.requestLock);
  QueuedRequest* queued = new (std::nothrow) QueuedRequest;
  if (queued == nullptr) {
    ReleaseBlock(block);
    return;
  }
  queued->block = block;
  queued->param = param;
  queued->next = node.queuedHead;
  node.queuedHead = queued;
}

// A request: parsed into a message of its own, handed to OnRequest, answered. The block is
// released before the handler runs.
void AnswerRequest(SvcNode& node, void* block) {
  SvcMessage* message = new (std::nothrow) SvcMessage(0);
  const int parsed = message != nullptr && message->ParseRequest(block);
  ReleaseBlock(block);
  if (!parsed) {
    delete message;  // not loaded in full: a handler must never see half a request
    return;
  }
  int handled;
  void* reply = nullptr;
  {
    MutexHold hold(node.requestLock);
    handled = node.OnRequest(message);
    if (message->optionFlags & SuppressReply) {
      message = nullptr;  // the handler's from now on
    } else {
      message->SetSource(node.name);
      reply = message->BuildReply();
      delete message;
    }
  }
  if (message != nullptr) {
    if (reply == nullptr) return;
    if (!IpcEntryPoints.EnqueueMessage(reply)) ReleaseBlock(reply);
  }
  if (handled == 0) PostQuitMessage(0);
}

// A reply or ping reply: completes the newest pending request with its sequence number. The
// completion runs under pendingLock, like every completion, so that a call whose wait ended early
// sees under that lock whether its exchange is still pending.
void CompleteByReply(SvcNode& node, const BlockView& view, const void* block) {
  MutexHold hold(node.pendingLock);
  for (PendingRequest** link = &node.pendingHead; *link != nullptr; link = &(*link)->next) {
    PendingRequest* entry = *link;
    if (entry->message->Sequence() != view.Sequence()) continue;
    *link = entry->next;
    entry->message->ParseReply(block);
    CompleteRequest(entry);
    delete entry;
    return;
  }
}

// A ping: answered with a ping reply from the pinged name to the pinger, no items. A ping whose
// names the answer's 16-bit offsets could not place goes unanswered.
void AnswerPing(const BlockView& view) {
  NameSpan sender, receiver;
  if (!view.NameSpans(&sender, &receiver)) return;  // names reach past the block: unanswered
  const DWORD size = sender.length + receiver.length + 32;
  if (size > MaxBlockTableEnd) return;
  BYTE* reply = static_cast<BYTE*>(IpcEntryPoints.AllocateMessage(size));
  if (reply == nullptr) return;
  memset(reply, 0, size);
  MessageHeader header = {};
  header.totalLength = size;
  header.headerSize = 32;
  header.kind = KindPingReply;
  header.senderLength = static_cast<WORD>(receiver.length);
  header.senderOffset = 32;
  header.receiverLength = static_cast<WORD>(sender.length);
  header.receiverOffset = static_cast<WORD>(32 + receiver.length);
  header.sequence = view.Sequence();
  memcpy(reply, &header, sizeof header);
  memcpy(reply + 32, view.SpanBytes(receiver), receiver.length);
  memcpy(reply + header.receiverOffset, view.SpanBytes(sender), sender.length);
  if (!IpcEntryPoints.EnqueueMessage(reply)) ReleaseBlock(reply);
}

}  // namespace

DWORD IPCAPI Dispatch(void* context, void* block, DWORD param) {
  SvcNode& node = *static_cast<SvcNode*>(context);
  if (node.rawMode) {
    if (block != nullptr) node.OnRawMessage(block, param);
    return 0;
  }
  if (block == nullptr) {
    RunTimeoutTick(node, param);
    return 0;
  }
  BlockView view;
  if (!VerifyBlock(block, &view)) {
    ReleaseBlock(block);  // malformed: refused like a block of an unknown kind
    return 0;
  }
  switch (view.Kind()) {
    case KindRequest:
      if (!node.requestsOpen) {
        QueueRequest(node, block, param);
      } else {
        AnswerRequest(node, block);
      }
      return 0;
    case KindReply:
    case KindPingReply:
      CompleteByReply(node, view, block);
      break;
    case KindPing:
      AnswerPing(view);
      break;
    default:
      break;
  }
  ReleaseBlock(block);
  return 0;
}
