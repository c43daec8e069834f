#include "dispatch.h"

#include <string.h>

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

// How long a request that waits for another handler of the node to let go of requestLock waits
// at a time before it looks whether the node is shutting.
const DWORD RequestLockPollMs = 1;

// Counts every request that is pending when the tick begins down once and takes those that have
// run out off the list, under pendingLock; then steps out of the node and completes them, newest
// first, without it, so that an OnComplete may send and wait, withdraw, delete the node, or let a
// reply on another thread complete. An entry that is withdrawn meanwhile is not completed. The
// completions touch only their own entries; the node timer runs after them only when the node is
// still there to step back into.
void RunTimeoutTick(SvcNode& node, DWORD elapsed, DispatchScope& scope) EXCLUDES(node.pendingLock) {
  EntryBatch batch;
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
  scope.StepOut();
  while (EntryHold entry = batch.Next()) {
    SchedulePoint();
    if (!PendingTable::ClaimRanOut(entry.Get())) continue;  // withdrawn meanwhile
    entry->message->replyCode = ReplyTimedOut;
    CompleteRequest(entry.Get());
  }
  if (timerDue && scope.StepIn()) node.OnTimer();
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

// The node's name as the reply's source, copied before the handler runs: a handler may delete
// its own node, and its requester still gets the reply.
class NameCopy {
 public:
  explicit NameCopy(const char* name) : text_(nullptr) {
    if (name == nullptr) return;
    const size_t size = strlen(name) + 1;
    text_ = size <= sizeof local_ ? local_ : new (std::nothrow) char[size];
    if (text_ != nullptr) memcpy(text_, name, size);
  }
  ~NameCopy() {
    if (text_ != local_) delete[] text_;
  }
  bool Made(const char* name) const { return name == nullptr || text_ != nullptr; }
  const char* Get() const { return text_; }

  NameCopy(const NameCopy&) = delete;
  NameCopy& operator=(const NameCopy&) = delete;

 private:
  char local_[32];
  char* text_;
};

// Waits for requestLock while the node goes on serving; false, without the lock, once the node
// is shutting. A handler of another thread that deletes the node while it holds the lock, or a
// DeleteSvcNode that waits for this dispatch, then finds this one gone instead of waiting for it.
bool LockForRequest(SvcNode& node) TRY_ACQUIRE(true, node.requestLock) {
  while (!node.requestLock.LockWithin(node.dispatchFrames.Shutting() ? 0 : RequestLockPollMs))
    if (node.dispatchFrames.Shutting()) return false;
  if (!node.dispatchFrames.Shutting()) return true;
  node.requestLock.Unlock();
  return false;
}

// A request: parsed into a message of its own, handed to OnRequest, answered. The block is
// released before the handler runs. The frame steps out before the reply is enqueued, which may
// deliver to other nodes on this thread.
void AnswerRequest(SvcNode& node, HeldBlock& block, const BlockView& view, DispatchScope& scope)
    EXCLUDES(node.pendingLock) {
  SvcMessage* message = new (std::nothrow) SvcMessage(0);
  const int parsed = message != nullptr && message->ParseRequest(view);
  scope.StepOut();  // the library's release may dispatch on this thread
  block.GiveBack();
  if (!parsed || !scope.StepIn()) {
    delete message;  // not loaded in full (a handler must never see half a request), or no node
    return;
  }
  const NameCopy source(node.name);
  if (!source.Made(node.name) || !LockForRequest(node)) {
    delete message;  // no name to answer with, or the node is going: unanswered
    return;
  }
  int handled;
  bool replies;
  HeldBlock reply(nullptr, ReturnByReleaseBlock);
  {
    MutexHold hold(node.requestLock, MutexHold::Adopt);
    handled = node.OnRequest(message);
    replies = (message->optionFlags & SuppressReply) == 0;
    // A handler that destroyed its own node took the lock with it: the answer goes out all the
    // same, from the name that the request came to.
    if (!scope.NodeAlive()) hold.Forget();
    if (replies) {
      message->SetSource(source.Get());
      reply.Hold(message->BuildReply());
      delete message;
    }  // otherwise the message is the handler's from now on
  }
  if (scope.NodeAlive()) scope.StepOut();
  if (replies) {
    if (reply.Empty()) return;
    reply.Enqueue(ThroughEnqueue);  // a refused reply goes back with its owner
  }
  if (handled == 0) PostQuitMessage(0);
}

// A reply or ping reply: completes the newest pending request with its sequence number.
// pendingLock is held only to take the entry off the list; the frame then steps out, and the
// reply is loaded and the exchange completed without either: the completer never comes back to
// the node, whose table lets the entry go once its completion has finished.
void CompleteByReply(SvcNode& node, const BlockView& view, DispatchScope& scope)
    EXCLUDES(node.pendingLock) {
  EntryHold entry;  // the completer's hold, let go last
  {
    MutexHold hold(node.pendingLock);
    entry = node.pendingTable.TakeByReply(view.Sequence());
  }
  scope.StepOut();
  if (!entry) return;
  SchedulePoint();
  entry->message->ParseReply(view);
  CompleteRequest(entry.Get());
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
  // Released before Dispatch returns, unless kept, and after the frame: the library's release
  // may itself dispatch on this thread.
  HeldBlock held(nullptr, ReturnByReleaseBlock);
  // The node's destructor waits for this frame while it is inside: until it steps out, or
  // leaves at the end, the dispatch touches the node.
  DispatchScope scope(node.dispatchFrames);
  if (node.rawMode) {
    if (block != nullptr) node.OnRawMessage(block, param);  // the node's own handler
    return 0;
  }
  if (block == nullptr) {
    RunTimeoutTick(node, param, scope);
    return 0;
  }
  held.Hold(block);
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
      CompleteByReply(node, view, scope);
      break;
    case KindPing:
      scope.StepOut();  // the answer needs nothing of the node
      AnswerPing(view);
      break;
    default:
      break;
  }
  return 0;
}
