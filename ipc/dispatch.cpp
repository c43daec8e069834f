#include "dispatch.h"

#include <string.h>

#include <new>

#include "block_view.h"
#include "complete_request.h"
#include "held_block.h"
#include "ipc_entry_points.h"
#include "message_block.h"
#include "message_header.h"
#include "reply_codes.h"
#include "svc_message.h"
#include "svc_node.h"

namespace {

// Counts every request that is pending when the tick begins down once, takes those that have run
// out off the list, and then completes them, newest first; all under one hold of pendingLock.
// A completion may change the pending list (send, withdraw, complete by a nested dispatch): the
// count-down is over by then, and an entry that a completion withdraws is not completed here.
void RunTimeoutTick(SvcNode& node, DWORD elapsed) {
  MutexHold hold(node.pendingLock);
  PendingRequest** ranOutTail = &node.ranOutHead;
  while (*ranOutTail != nullptr) ranOutTail = &(*ranOutTail)->next;  // a tick further up
  // The count-down goes through the index; only a tick in which requests ran out walks the list,
  // as far as the last of them, to take them off in the list's order.
  DWORD ranOut = node.pendingIndex.CountDown(elapsed);
  for (PendingRequest** link = &node.pendingHead; ranOut != 0 && *link != nullptr;) {
    PendingRequest* entry = *link;
    if (entry->stage != StageRanOut) {
      link = &entry->next;
      continue;
    }
    node.TakeOff(link);
    entry->completer = GetCurrentThreadId();
    *ranOutTail = entry;
    ranOutTail = &entry->next;
    --ranOut;
  }
  while (PendingRequest* entry = node.ranOutHead) {
    node.TakeOff(&node.ranOutHead);
    entry->stage = StageCompleting;
    entry->message->replyCode = ReplyTimedOut;
    CompleteRequest(entry);
    node.Retire(entry);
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

void QueueRequest(SvcNode& node, HeldBlock& block, DWORD param) {
  MutexHold hold(node.requestLock);
  QueuedRequest* queued = new (std::nothrow) QueuedRequest;
  if (queued == nullptr) return;  // the block goes back with its owner
  queued->block = block.Pass();
  queued->param = param;
  queued->next = node.queuedHead;
  node.queuedHead = queued;
}

// A request: parsed into a message of its own, handed to OnRequest, answered. The block is
// released before the handler runs.
void AnswerRequest(SvcNode& node, HeldBlock& block, const BlockView& view) {
  SvcMessage* message = new (std::nothrow) SvcMessage(0);
  const int parsed = message != nullptr && message->ParseRequest(view);
  block.GiveBack();
  if (!parsed) {
    delete message;  // not loaded in full: a handler must never see half a request
    return;
  }
  int handled;
  bool replies;
  HeldBlock reply(nullptr, ReturnByReleaseBlock);
  {
    MutexHold hold(node.requestLock);
    handled = node.OnRequest(message);
    replies = (message->optionFlags & SuppressReply) == 0;
    if (replies) {
      message->SetSource(node.name);
      reply.Hold(message->BuildReply());
      delete message;
    }  // otherwise the message is the handler's from now on
  }
  if (replies) {
    if (reply.Empty()) return;
    reply.Enqueue(ThroughEnqueue);  // a refused reply goes back with its owner
  }
  if (handled == 0) PostQuitMessage(0);
}

// A reply or ping reply: completes the newest pending request with its sequence number.
// pendingLock is held only to take the entry off the list; the reply is loaded and the exchange
// completed without it. An exchange that a call waits for is the waiting call's to see finished.
// One that nobody waits for goes onto the completing list meanwhile, where a withdrawal finds it
// and waits for the completion to finish; taking it off that list takes the lock once more.
void CompleteByReply(SvcNode& node, const BlockView& view) {
  PendingRequest* entry = nullptr;
  bool listed = false;
  {
    MutexHold hold(node.pendingLock);
    for (PendingRequest** link = &node.pendingHead; *link != nullptr; link = &(*link)->next) {
      if ((*link)->message->Sequence() != view.Sequence()) continue;
      entry = node.TakeOff(link);
      entry->stage = StageCompleting;
      entry->completer = GetCurrentThreadId();
      listed = entry->doneFlag == nullptr;
      if (listed) {
        entry->next = node.completingHead;
        node.completingHead = entry;
      }
      break;
    }
  }
  if (entry == nullptr) return;
  entry->message->ParseReply(view);
  CompleteRequest(entry);
  if (!listed) {
    node.LetGo(entry);  // the exchange's hold; the waiting call sees the entry finished
    return;
  }
  MutexHold hold(node.pendingLock);
  node.Retire(entry);
}

// A ping: answered with a ping reply from the pinged name to the pinger, no items. A ping whose
// names the answer's 16-bit offsets could not place goes unanswered.
void AnswerPing(const BlockView& view) {
  NameSpan sender, receiver;
  if (!view.NameSpans(&sender, &receiver)) return;  // names reach past the block: unanswered
  const DWORD size = sender.length + receiver.length + 32;
  if (size > MaxBlockTableEnd) return;
  HeldBlock held(IpcEntryPoints.AllocateMessage(size), ReturnByReleaseBlock);
  BYTE* reply = static_cast<BYTE*>(held.Get());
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
  held.Enqueue(ThroughEnqueue);  // a refused answer goes back with its owner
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
  HeldBlock held(block, ReturnByReleaseBlock);  // released before Dispatch returns, unless kept
  BlockView view;
  if (!VerifyBlock(block, &view)) return 0;  // malformed: refused like a block of an unknown kind
  switch (view.Kind()) {
    case KindRequest:
      if (!node.requestsOpen) {
        QueueRequest(node, held, param);
      } else {
        AnswerRequest(node, held, view);
      }
      break;
    case KindReply:
    case KindPingReply:
      CompleteByReply(node, view);
      break;
    case KindPing:
      AnswerPing(view);
      break;
    default:
      break;
  }
  return 0;
}
