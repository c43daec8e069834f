// Deleting a node waits for no message's code on another thread: not for an OnComplete or a
// message's destructor that a reply or a tick runs there, however long it takes or whatever it
// waits for; only for the stretches of a dispatch that touch the node, and for the node's own
// handlers. A deletion from a completion, or from a handler, never meets a cycle of waits: a
// withdrawal that waits for the deleting completion, a tick thread that must go on for another
// completion to end, a request that waits for the deleting handler's requestLock. Each case
// holds its threads where the cycle would close; a case that hangs ends the process, since a
// hang cannot be unwound.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "dispatch.h"
#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const char Doomed[] = "Doomed";
const char Other[] = "Other";
const char Third[] = "Third";
const char Nobody[] = "Nobody";
const char Asker[] = "Asker";

const DWORD PatienceMs = 3000;

// Fails the case and ends the process when `done` is not ready within the patience: the threads
// of a hang cannot be joined.
template <typename T>
void EndsOrHangs(std::future<T>& done, const char* what) {
  if (done.wait_for(std::chrono::milliseconds(PatienceMs)) == std::future_status::ready) return;
  ADD_FAILURE() << what << " hangs";
  fprintf(stderr, "node deletion: %s hangs\n", what);
  fflush(nullptr);
  _exit(1);
}

// Waits, at most the patience, until `ready` holds; true when it did.
template <typename Predicate>
bool AwaitThat(Predicate ready) {
  for (DWORD waited = 0; waited < PatienceMs; ++waited) {
    if (ready()) return true;
    Sleep(1);
  }
  return ready();
}

// DeleteSvcNode returns at once for the running test, as a library may have it.
class DeleteWithoutWaiting {
 public:
  DeleteWithoutWaiting() { WkvipcSetDeleteWaitsForDispatches(0); }
  ~DeleteWithoutWaiting() { WkvipcSetDeleteWaitsForDispatches(1); }
};

SvcNode* NewPlainNode(const char* name) {
  return new SvcNode(name, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
}

PendingRequest* PendingEntryOf(SvcNode& node, SvcMessage* message) {
  MutexHold hold(node.pendingLock);
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next)
    if (entry->message == message) return entry;
  return nullptr;
}

class NodeDeletionTest : public QueueTest {};

// ---- The deletion does not wait for a message's code ---------------------------------------

enum class HeldIn { ReplyOnComplete, ReplyMessageDestructor, TickOnComplete };

struct HeldCodeCase {
  const char* name;
  HeldIn where;
};

// What a held message's code tells the test; it outlives the message.
struct HoldFlags {
  std::atomic<bool> nodeDeleted{false}, entered{false}, done{false};
};

// Holds its OnComplete or its destructor until the node is deleted, or for the patience.
class HeldMessage : public CountingMessage {
 public:
  HeldMessage(HeldIn where, HoldFlags* holdFlags)
      : CountingMessage(1), in(where), flags(holdFlags) {
    onComplete = [this](CountingMessage*) {
      if (in != HeldIn::ReplyMessageDestructor) Hold();
    };
  }
  ~HeldMessage() override {
    if (in == HeldIn::ReplyMessageDestructor) Hold();
  }
  void Hold() {
    flags->entered = true;
    AwaitThat([this] { return flags->nodeDeleted.load(); });
    flags->done = true;
  }

  HeldIn in;
  HoldFlags* flags;
};

class DeletionDuringMessageCode : public NodeDeletionTest,
                                  public ::testing::WithParamInterface<HeldCodeCase> {};

TEST_P(DeletionDuringMessageCode, ReturnsWhileThatCodeStillRuns) {
  const HeldIn where = GetParam().where;
  DeleteWithoutWaiting notWaiting;
  SvcNode* node = NewPlainNode(Doomed);
  HoldFlags flags;
  HeldMessage* message = new HeldMessage(where, &flags);
  const bool owned = where == HeldIn::ReplyMessageDestructor;
  message->SetDestination(Nobody);
  message->SetTimeout(where == HeldIn::TickOnComplete ? 10 : 100000);
  ASSERT_EQ(
      node->SendRequest(message, nullptr, NoWait, ViaEnqueue, owned ? DeleteWhenDone : KeepMessage),
      1);
  const DWORD sequence = message->Sequence();
  std::thread completing([&] {
    if (where == HeldIn::TickOnComplete) {
      Dispatch(node, nullptr, 11);
    } else {
      Dispatch(node, PeerReplyBlock(Nobody, Doomed, sequence, 2), 0);
    }
  });
  ASSERT_TRUE(AwaitThat([&] { return flags.entered.load(); }));
  const auto start = std::chrono::steady_clock::now();
  delete node;
  const bool stillRunning = !flags.done;
  flags.nodeDeleted = true;
  completing.join();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(stillRunning) << "the deletion waited " << ms << " ms for the message's code";
  if (!owned) {
    EXPECT_EQ(message->completions, 1);
    delete message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeletionDuringMessageCode,
                         ::testing::Values(HeldCodeCase{"ReplyOnComplete", HeldIn::ReplyOnComplete},
                                           HeldCodeCase{"ReplyMessageDestructor",
                                                        HeldIn::ReplyMessageDestructor},
                                           HeldCodeCase{"TickOnComplete", HeldIn::TickOnComplete}),
                         [](const ::testing::TestParamInfo<HeldCodeCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- No cycle of waits through a deletion --------------------------------------------------

// A node whose node timer runs what the test gives it.
class TimerNode : public ServiceNode {
 public:
  explicit TimerNode(const char* name) : ServiceNode(name, DispatchMode) {}
  int OnTimer() override {
    if (onTimer) onTimer();
    return 1;
  }
  std::function<void()> onTimer;
};

enum class DeletedBy { TimeOutCompletion, OnTimer };

struct TickDeletionCase {
  const char* name;
  DeletedBy by;
};

class TickThreadDeletion : public NodeDeletionTest,
                           public ::testing::WithParamInterface<TickDeletionCase> {};

// A reply's OnComplete, on the thread that delivers replies, sends through another node and waits
// for that exchange, which only a time-out ends; on the thread that ticks, a time-out's completion
// of a third node, or that node's OnTimer, deletes the first node. The deletion must not hold the
// tick thread, or no time-out in the process ever runs again.
TEST_P(TickThreadDeletion, GoesOnWhenItDeletesANodeWhoseReplyWaits) {
  const DeletedBy by = GetParam().by;
  DeleteWithoutWaiting notWaiting;
  SvcNode* first = NewPlainNode(Doomed);
  SvcNode second(Other, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  Served<TimerNode> third(Third);

  CountingMessage retry(2);
  retry.SetDestination(Nobody);
  retry.SetTimeout(30);
  std::atomic<bool> sending{false};
  int retrySent = -1;
  CountingMessage reply(1);
  reply.SetDestination(Nobody);
  reply.SetTimeout(100000);
  reply.onComplete = [&](CountingMessage*) {
    sending = true;
    retrySent = second.SendRequest(&retry);  // waits in this thread's message loop
  };
  ASSERT_EQ(first->SendRequest(&reply, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  std::atomic<bool> firstDeleted{false};
  auto deleteFirst = [&] {
    if (firstDeleted) return;
    delete first;
    firstDeleted = true;
  };
  CountingMessage deleting(3);
  deleting.SetDestination(Nobody);
  deleting.SetTimeout(10);
  if (by == DeletedBy::TimeOutCompletion) {
    deleting.onComplete = [&](CountingMessage*) { deleteFirst(); };
    ASSERT_EQ(third.SendRequest(&deleting, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  } else {
    third.onTimer = deleteFirst;
    MutexHold hold(third.pendingLock);
    third.timerPeriod = 10;
  }

  const DWORD sequence = reply.Sequence();
  std::future<void> delivered = std::async(
      std::launch::async, [&] { Dispatch(first, PeerReplyBlock(Nobody, Doomed, sequence, 0), 0); });
  ASSERT_TRUE(AwaitThat([&] { return sending.load(); }));
  std::atomic<bool> stop{false};
  std::future<void> ticking = std::async(std::launch::async, [&] {
    Dispatch(&third, nullptr, 11);  // deletes the first node
    while (!stop) {
      Dispatch(&second, nullptr, 11);
      Sleep(1);
    }
  });
  EndsOrHangs(delivered, "the reply's completion, waiting for a time-out,");
  stop = true;
  EndsOrHangs(ticking, "the tick thread");
  EXPECT_TRUE(firstDeleted);
  EXPECT_EQ(retrySent, 1);
  EXPECT_EQ(retry.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(reply.completions, 1);
  EXPECT_EQ(deleting.completions, by == DeletedBy::TimeOutCompletion ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickThreadDeletion,
                         ::testing::Values(TickDeletionCase{"TimeOutCompletion",
                                                            DeletedBy::TimeOutCompletion},
                                           TickDeletionCase{"OnTimer", DeletedBy::OnTimer}),
                         [](const ::testing::TestParamInfo<TickDeletionCase>& info) {
                           return std::string(info.param.name);
                         });

// A node timer that deletes its own node: the tick touches nothing of the node afterwards.
TEST_F(NodeDeletionTest, OnTimerThatDeletesItsOwnNode) {
  Served<TimerNode>* node = new Served<TimerNode>(Doomed);
  std::atomic<int> timers{0};
  node->onTimer = [&] {
    ++timers;
    delete node;
  };
  {
    MutexHold hold(node->pendingLock);
    node->timerPeriod = 10;
  }
  Dispatch(node, nullptr, 11);
  EXPECT_EQ(timers, 1);
  EXPECT_TRUE(CallLogHas(std::string("DeleteSvcNode(") + Doomed + ")"));
}

enum class WithdrawnFrom { AnotherCompletion, APlainCall };

struct WithdrawalCase {
  const char* name;
  WithdrawnFrom from;
};

class WithdrawalDuringADeletingCompletion : public NodeDeletionTest,
                                            public ::testing::WithParamInterface<WithdrawalCase> {};

// Completion A deletes its own node once a withdrawal of A's message, on another thread, waits
// for A to finish: made by the completion of exchange B, or by a plain call. The deletion must not
// wait for B's dispatch, which waits for A; and it must change the node's lists under the lock
// that the withdrawal let go, or the two have no order.
TEST_P(WithdrawalDuringADeletingCompletion, NeitherWaitsForTheOther) {
  const WithdrawnFrom from = GetParam().from;
  DeleteWithoutWaiting notWaiting;
  SvcNode* node = NewPlainNode(Doomed);
  CountingMessage a(1), b(2);
  for (CountingMessage* message : {&a, &b}) {
    message->SetDestination(Nobody);
    message->SetTimeout(100000);
    ASSERT_EQ(node->SendRequest(message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  }
  PendingRequest* entryOfA = PendingEntryOf(*node, &a);
  ASSERT_NE(entryOfA, nullptr);
  std::atomic<bool> aCompleting{false}, nodeDeleted{false};
  std::atomic<int> withdrawn{-1};
  a.onComplete = [&](CountingMessage*) {
    aCompleting = true;
    // Table, completer, and the withdrawal that waits for this completion: then delete.
    const bool waitedFor = AwaitThat([&] { return entryOfA->holders.load() == 3; });
    EXPECT_TRUE(waitedFor) << "the withdrawal did not come to wait for the completion";
    delete node;
    nodeDeleted = true;
  };
  auto withdraw = [&] { withdrawn = node->WithdrawRequest(&a); };
  b.onComplete = [&](CountingMessage*) { withdraw(); };
  const DWORD sequenceOfA = a.Sequence(), sequenceOfB = b.Sequence();

  std::future<void> completingA = std::async(std::launch::async, [&] {
    Dispatch(node, PeerReplyBlock(Nobody, Doomed, sequenceOfA, 0), 0);
  });
  ASSERT_TRUE(AwaitThat([&] { return aCompleting.load(); }));
  std::future<void> withdrawing = std::async(std::launch::async, [&] {
    if (from == WithdrawnFrom::AnotherCompletion) {
      Dispatch(node, PeerReplyBlock(Nobody, Doomed, sequenceOfB, 0), 0);
    } else {
      withdraw();
    }
  });
  EndsOrHangs(completingA, "the completion that deletes its node");
  EndsOrHangs(withdrawing, "the withdrawal");
  EXPECT_TRUE(nodeDeleted);
  EXPECT_EQ(withdrawn, 0);  // A was completing, not pending
  EXPECT_EQ(a.completions, 1);
  EXPECT_EQ(b.completions, from == WithdrawnFrom::AnotherCompletion ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithdrawalDuringADeletingCompletion,
    ::testing::Values(WithdrawalCase{"FromAnotherCompletion", WithdrawnFrom::AnotherCompletion},
                      WithdrawalCase{"FromAPlainCall", WithdrawnFrom::APlainCall}),
    [](const ::testing::TestParamInfo<WithdrawalCase>& info) {
      return std::string(info.param.name);
    });

// A message's OnComplete sends the message again and is still running on another thread: the
// withdrawal takes the new exchange off and returns only once that completion is done with the
// message.
TEST_F(NodeDeletionTest, WithdrawalWaitsForAnEarlierExchangeOfTheMessageStillCompleting) {
  SvcNode node(Doomed, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  message.SetDestination(Nobody);
  message.SetTimeout(100000);
  std::atomic<bool> resent{false}, release{false}, completionDone{false};
  message.onComplete = [&](CountingMessage* self) {
    node.SendRequest(self, nullptr, NoWait, ViaEnqueue, KeepMessage);
    resent = true;
    AwaitThat([&] { return release.load(); });
    completionDone = true;
  };
  ASSERT_EQ(node.SendRequest(&message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  const DWORD sequence = message.Sequence();
  std::thread completing([&] { Dispatch(&node, PeerReplyBlock(Nobody, Doomed, sequence, 0), 0); });
  ASSERT_TRUE(AwaitThat([&] { return resent.load(); }));
  bool doneAtReturn = false;
  std::future<int> withdrawn = std::async(std::launch::async, [&] {
    const int result = node.WithdrawRequest(&message);
    doneAtReturn = completionDone;
    return result;
  });
  withdrawn.wait_for(std::chrono::milliseconds(100));  // room for a withdrawal that does not wait
  release = true;
  completing.join();
  EXPECT_EQ(withdrawn.get(), 1);
  EXPECT_TRUE(doneAtReturn) << "returned while the earlier completion still used the message";
  EXPECT_EQ(PendingEntryOf(node, &message), nullptr);
  EXPECT_EQ(message.completions, 1);
}

// ---- A handler that deletes its own node --------------------------------------------------

// Deletes its own node from its handler once told to, answering with a given reply code.
class SelfDeletingService : public ServiceNode {
 public:
  SelfDeletingService(const char* name, std::atomic<bool>* inHandler, std::atomic<bool>* go)
      : ServiceNode(name, DispatchMode), entered(inHandler), proceed(go) {}
  int OnRequest(SvcMessage* message) override {
    message->SetReplyCode(7);
    *entered = true;
    AwaitThat([this] { return proceed->load(); });
    delete this;
    return 1;
  }
  std::atomic<bool>* entered;
  std::atomic<bool>* proceed;
};

// The requester still gets its answer: the reply needs only what the request brought and the
// name the request came to.
TEST_F(NodeDeletionTest, HandlerThatDeletesItsOwnNodeStillAnswers) {
  std::atomic<bool> inHandler{false}, go{true};
  new Served<SelfDeletingService>(Doomed, &inHandler, &go);
  SvcNode asker(Asker, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage request(5);
  request.SetDestination(Doomed);
  request.SetTimeout(100000);
  ASSERT_EQ(asker.SendRequest(&request, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_TRUE(inHandler);
  EXPECT_EQ(request.completions, 1);
  EXPECT_EQ(request.ReplyCode(), 7u);
  EXPECT_EQ(PendingEntryOf(asker, &request), nullptr);
}

// The same handler on a plain SvcNode, as a subclass written against the node's description may
// have it: there is no Served to take the node off the queue first, and the node's own
// destructor does it all.
class PlainSelfDeletingService : public SvcNode {
 public:
  PlainSelfDeletingService(const char* name, std::atomic<bool>* inHandler, std::atomic<bool>* go)
      : SvcNode(name, UnusedSecondArgument, DispatchMode, UnusedFourthArgument),
        entered(inHandler),
        proceed(go) {}
  int OnRequest(SvcMessage* message) override {
    message->SetReplyCode(7);
    *entered = true;
    AwaitThat([this] { return proceed->load(); });
    delete this;
    return 1;
  }
  std::atomic<bool>* entered;
  std::atomic<bool>* proceed;
};

enum class HandlerNode { Served, PlainSvcNode };

struct HandlerNodeCase {
  const char* name;
  HandlerNode node;
};

class HandlerDeletingItsNode : public NodeDeletionTest,
                               public ::testing::WithParamInterface<HandlerNodeCase> {};

// A handler deletes its own node while the delivery of another request to the node waits for
// requestLock, which the handler holds. The waiting dispatch gives up and leaves that request
// unanswered, so neither the destructor nor a DeleteSvcNode that waits for running dispatches
// waits for it.
TEST_P(HandlerDeletingItsNode, WhileAnotherRequestWaitsForTheLock) {
  std::atomic<bool> inHandler{false}, go{false};
  SvcNode* service =
      GetParam().node == HandlerNode::Served
          ? static_cast<SvcNode*>(new Served<SelfDeletingService>(Doomed, &inHandler, &go))
          : new PlainSelfDeletingService(Doomed, &inHandler, &go);
  SvcNode asker(Asker, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage waiting(6);
  waiting.SetDestination(Doomed);
  waiting.SetTimeout(100000);

  SvcMessage first(5);
  first.SetSource(Other);
  first.SetDestination(Doomed);
  std::future<void> handling =
      std::async(std::launch::async, [&] { Dispatch(service, first.BuildRequest(), 0); });
  ASSERT_TRUE(AwaitThat([&] { return inHandler.load(); }));
  WkvipcCounters before, now;
  WkvipcGetCounters(&before);
  ASSERT_EQ(asker.SendRequest(&waiting, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
  ASSERT_TRUE(AwaitThat([&] {
    WkvipcGetCounters(&now);
    return now.delivered > before.delivered;
  }));
  Sleep(50);  // room for the delivery to reach the lock
  go = true;
  EndsOrHangs(handling, "the handler's deletion of its node");
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(waiting.completions, 0);  // unanswered: its node went before it was handled
  EXPECT_EQ(asker.WithdrawRequest(&waiting), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerDeletingItsNode,
                         ::testing::Values(HandlerNodeCase{"Served", HandlerNode::Served},
                                           HandlerNodeCase{"PlainSvcNode",
                                                           HandlerNode::PlainSvcNode}),
                         [](const ::testing::TestParamInfo<HandlerNodeCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The node's own handlers are waited for ------------------------------------------------

// A raw node whose OnRawMessage holds until told to: the node's own handler, which the deletion
// waits for, so that the handler never runs on a node that is gone.
class HoldingRawNode : public ServiceNode {
 public:
  HoldingRawNode(const char* name, HoldFlags* holdFlags)
      : ServiceNode(name, RawMode), flags(holdFlags) {}
  void OnRawMessage(void* block, DWORD param) override {
    flags->entered = true;
    AwaitThat([this] { return flags->nodeDeleted.load(); });
    SvcNode::OnRawMessage(block, param);
    flags->done = true;
  }
  HoldFlags* flags;
};

TEST_F(NodeDeletionTest, DeletionWaitsForARawHandlerOnAnotherThread) {
  DeleteWithoutWaiting notWaiting;
  HoldFlags flags;  // nodeDeleted stands for "let go" here
  SvcNode* node = new Served<HoldingRawNode>(Doomed, &flags);
  SvcMessage request(5);
  request.SetSource(Asker);
  request.SetDestination(Doomed);
  std::thread dispatching([&] { Dispatch(node, request.BuildRequest(), 0); });
  ASSERT_TRUE(AwaitThat([&] { return flags.entered.load(); }));
  bool handlerDoneAtReturn = false;
  std::future<void> deleted = std::async(std::launch::async, [&] {
    delete node;
    handlerDoneAtReturn = flags.done;
  });
  deleted.wait_for(std::chrono::milliseconds(100));  // room for a deletion that does not wait
  flags.nodeDeleted = true;
  EndsOrHangs(deleted, "the deletion");
  dispatching.join();
  EXPECT_TRUE(handlerDoneAtReturn) << "the node went while its raw handler still ran";
}

}  // namespace
