// A completion never touches a node that may be gone: a node deleted by its own completion (from
// OnComplete, or from the destructor of a message deleted when done; by a reply or by a tick),
// and a node deleted by its waiting caller while the completing thread, with a DeleteSvcNode that
// does not wait for running dispatches, is still between its publication and its return. The
// sanitizers see every touch of freed memory; the tests see the order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "dispatch.h"
#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const char Doomed[] = "Doomed";
const char Echo[] = "Echo";
const char Nobody[] = "Nobody";

class CompletionLifetimeTest : public QueueTest {};

// DeleteSvcNode returns at once for the running test, as a library may have it.
class DeleteWithoutWaiting {
 public:
  DeleteWithoutWaiting() { WkvipcSetDeleteWaitsForDispatches(0); }
  ~DeleteWithoutWaiting() { WkvipcSetDeleteWaitsForDispatches(1); }
};

enum class CompletedBy { ReplyOnThisThread, ReplyThroughTheQueue, Tick };
enum class DeletedFrom { OnComplete, MessageDestructor };

struct OwnNodeCase {
  const char* name;
  CompletedBy by;
  DeletedFrom from;
};

// Deletes the node it belongs to, from its completion or from its own destructor.
class NodeDeletingMessage : public CountingMessage {
 public:
  NodeDeletingMessage(SvcNode* node, DeletedFrom where, std::atomic<int>* deletions)
      : CountingMessage(1, deletions), doomed(node), from(where) {}
  ~NodeDeletingMessage() override {
    if (from == DeletedFrom::MessageDestructor) DeleteNode();
  }
  void DeleteNode() {
    delete doomed;
    nodeDeleted = true;
  }

  SvcNode* doomed;
  DeletedFrom from;
  std::atomic<bool> nodeDeleted{false};
};

class OwnNodeDeletion : public CompletionLifetimeTest,
                        public ::testing::WithParamInterface<OwnNodeCase> {};

TEST_P(OwnNodeDeletion, CompletionTouchesNothingOfTheNodeAfterwards) {
  const OwnNodeCase& c = GetParam();
  EchoService echo(Echo, 4);
  SvcNode* node = new SvcNode(Doomed, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::atomic<int> deletions{0}, bystanderDeletions{0}, bystanderCompletions{0};
  // An older exchange that the node still holds when it goes: dropped without a completion (in
  // the tick's case it ran out in the same tick, after the one that deletes the node).
  CountingMessage* bystander = new CountingMessage(2, &bystanderDeletions);
  bystander->onComplete = [&](CountingMessage*) { ++bystanderCompletions; };
  bystander->SetDestination(Nobody);
  bystander->SetTimeout(c.by == CompletedBy::Tick ? 10 : 100000);
  ASSERT_EQ(node->SendRequest(bystander, nullptr, NoWait, ViaEnqueue, DeleteWhenDone), 1);

  NodeDeletingMessage* message = new NodeDeletingMessage(node, c.from, &deletions);
  message->SetDestination(c.by == CompletedBy::ReplyThroughTheQueue ? Echo : Nobody);
  message->SetTimeout(c.by == CompletedBy::Tick ? 10 : 100000);
  int completions = -1;
  message->onComplete = [message, &completions](CountingMessage*) {
    completions = message->completions;
    if (message->from == DeletedFrom::OnComplete) message->DeleteNode();
  };
  const MessageDeletion owned =
      c.from == DeletedFrom::MessageDestructor ? DeleteWhenDone : KeepMessage;
  ASSERT_EQ(node->SendRequest(message, nullptr, NoWait, ViaEnqueue, owned), 1);
  switch (c.by) {
    case CompletedBy::ReplyOnThisThread:
      Dispatch(node, PeerReplyBlock(Nobody, Doomed, message->Sequence(), 4), 0);
      break;
    case CompletedBy::ReplyThroughTheQueue:
      break;  // Echo answers on the delivery thread
    case CompletedBy::Tick:
      Dispatch(node, nullptr, 11);
      break;
  }
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  if (owned == KeepMessage) {
    EXPECT_TRUE(message->nodeDeleted);
    EXPECT_EQ(message->ReplyCode(), c.by == CompletedBy::Tick ? ReplyTimedOut : 4u);
    delete message;
  } else {
    EXPECT_EQ(deletions, 1);
  }
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(bystanderCompletions, 0);  // dropped with the node
  EXPECT_EQ(bystanderDeletions, 1);
  EXPECT_TRUE(CallLogHas(std::string("DeleteSvcNode(") + Doomed + ")"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnNodeDeletion,
    ::testing::Values(
        OwnNodeCase{"ReplyOnComplete", CompletedBy::ReplyOnThisThread, DeletedFrom::OnComplete},
        OwnNodeCase{"ReplyMessageDestructor", CompletedBy::ReplyOnThisThread,
                    DeletedFrom::MessageDestructor},
        OwnNodeCase{"QueuedReplyOnComplete", CompletedBy::ReplyThroughTheQueue,
                    DeletedFrom::OnComplete},
        OwnNodeCase{"QueuedReplyMessageDestructor", CompletedBy::ReplyThroughTheQueue,
                    DeletedFrom::MessageDestructor},
        OwnNodeCase{"TickOnComplete", CompletedBy::Tick, DeletedFrom::OnComplete},
        OwnNodeCase{"TickMessageDestructor", CompletedBy::Tick, DeletedFrom::MessageDestructor}),
    [](const ::testing::TestParamInfo<OwnNodeCase>& info) { return std::string(info.param.name); });

// The completing thread is held after it has published the completion: the waiting call has
// returned, and its caller deletes the node at once. The deletion does not wait for the
// completer, which is running the message's code, and the completer touches nothing of the node
// once it is let go. The hold is the destructor of a message deleted when done, the one piece of
// subclass code that runs after the publication; it lets go once the caller's delete has
// returned, or after a while when that delete waits for it.
class HeldAfterPublication : public CountingMessage {
 public:
  HeldAfterPublication(std::atomic<bool>* deleted, std::atomic<bool>* held)
      : CountingMessage(1), nodeDeleted(deleted), inHold(held) {}
  ~HeldAfterPublication() override {
    *inHold = true;
    for (int waited = 0; !*nodeDeleted && waited < 300; ++waited) Sleep(1);
    if (*nodeDeleted) Sleep(20);  // room for the freed node to be touched
    *inHold = false;
  }
  std::atomic<bool>* nodeDeleted;
  std::atomic<bool>* inHold;
};

TEST_F(CompletionLifetimeTest, CallerDeletesTheNodeWithoutWaitingForTheCompleterAfterPublishing) {
  DeleteWithoutWaiting notWaiting;
  EchoService echo(Echo, 6);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> nodeDeleted{false}, inHold{false};
    SvcNode* node = new SvcNode(Doomed, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    HeldAfterPublication* message = new HeldAfterPublication(&nodeDeleted, &inHold);
    message->SetDestination(Echo);
    message->SetTimeout(100000);
    ASSERT_EQ(node->SendRequest(message, nullptr, WaitForCompletion, ViaEnqueue, DeleteWhenDone),
              1);
    delete node;
    const bool heldWhenDeleted = inHold;
    nodeDeleted = true;
    EXPECT_TRUE(heldWhenDeleted) << "the deletion waited for the message's destructor";
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    while (inHold) Sleep(1);
  }
}

}  // namespace
