#include "dispatch.h"

#include <new>

#include "block_builder.h"
#include "block_view.h"
#include "complete_request.h"
#include "held_block.h"
#include "ipc_entry_points.h"
#include "lock_annotations.h"
#include "message_header.h"
#include "reply_codes.h"
#include "schedule_point.h"
#include "svc_message.h"
#include "svc_node.h"

namespace {

// Counts every request that is pending when the tick begins down once and takes those that have
// run out off the list, under pendingLock; then completes them, newest first, without it, so that
// an OnComplete may send and wait, withdraw, or let a reply on another thread complete. An entry
// that is withdrawn meanwhile is not completed. Once the first completion has run, the node may
// be gone: the completions touch only their own entries, and the node timer runs after them only
// while the node is there.
void RunTimeoutTick(SvcNode& node, DWORD elapsed, const DispatchScope& scope)
    EXCLUDES(node.pendingLock) {
  PendingRequest* batch;
  bool timerDue = false;
  {
    MutexHold hold(node.pendingLock);
    batch = node.pendingTable.TakeRanOut(elapsed);
    if (node.timerPeriod != 0) {
      if (elapsed >= node.timerCountdown) {
        node.timerCountdown = node.timerPeriod;
        timerDue = true;
      } else {
        node.timerCountdown -= elapsed;
      }
    }
  }
  while (PendingRequest* entry = batch) {
    batch = entry->batchNext;
    SchedulePoint();
    if (PendingTable::ClaimRanOut(entry)) {
      entry->message->replyCode = ReplyTimedOut;
      CompleteRequest(entry);
    }
    PendingTable::HandBack(entry);  // the tick's hold
  }
  if (timerDue && scope.NodeAlive()) node.OnTimer();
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
void AnswerRequest(SvcNode& node, HeldBlock& block, const BlockView& view,
                   const DispatchScope& scope) EXCLUDES(node.pendingLock) {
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
    if (!scope.NodeAlive()) {
      // The handler destroyed its own node, the lock and the name with it: there is nobody left
      // to answer for.
      hold.Forget();
      if (replies) delete message;
      if (handled == 0) PostQuitMessage(0);
      return;
    }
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
// completed without it, and the completer never comes back to the node: the table lets the
// entry go once its completion has finished.
void CompleteByReply(SvcNode& node, const BlockView& view) EXCLUDES(node.pendingLock) {
  PendingRequest* entry;
  {
    MutexHold hold(node.pendingLock);
    entry = node.pendingTable.TakeByReply(view.Sequence());
  }
  if (entry == nullptr) return;
  SchedulePoint();
  entry->message->ParseReply(view);
  CompleteRequest(entry);
  PendingTable::HandBack(entry);  // the completer's hold, its last touch of the entry
}

void* AllocateByName(DWORD size) { return IpcEntryPoints.AllocateMessage(size); }

// A ping: answered with a ping reply from the pinged name to the pinger, no items. A ping whose
// names the answer's 16-bit offsets could not place goes unanswered.
void AnswerPing(const BlockView& view) {
  NameSpan sender, receiver;
  if (!view.NameSpans(&sender, &receiver)) return;  // names reach past the block: unanswered
  const BlockName pinged{view.SpanBytes(receiver), receiver.length};
  const BlockName pinger{view.SpanBytes(sender), sender.length};
  HeldBlock held(BuildBlock(PingAnswerContent(view.Sequence(), pinged, pinger, AllocateByName)),
                 ReturnByReleaseBlock);
  if (held.Empty()) return;
  held.Enqueue(ThroughEnqueue);  // a refused answer goes back with its owner
}

}  // namespace

DWORD IPCAPI Dispatch(void* context, void* block, DWORD param) {
  SvcNode& node = *static_cast<SvcNode*>(context);
  // The node's destructor waits for this frame; leaving it is the last touch of the node.
  DispatchScope scope(node.dispatchFrames);
  if (node.rawMode) {
    if (block != nullptr) node.OnRawMessage(block, param);
    return 0;
  }
  if (block == nullptr) {
    RunTimeoutTick(node, param, scope);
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
        AnswerRequest(node, held, view, scope);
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
