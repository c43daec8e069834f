// Several threads, each sending through its own node to one echo node, while the queue drops,
// delays, duplicates and refuses at random and ticks fast. Each thread mixes waiting exchanges,
// no-wait exchanges that it keeps or that delete themselves, and completions that send a further
// request on their node or withdraw another exchange of it. Every exchange completes exactly
// once, unless a withdrawal took it back first (then it never completes), nothing hangs, every
// message that deletes itself is deleted once, and every block is released once.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const int SenderThreads = 4;
const int RoundsPerThread = 150;
const char Echo[] = "Echo";
const char Nobody[] = "Nobody";  // never registered: only a time-out ends what goes there

// What became of one exchange.
struct Record {
  std::atomic<int> completions{0};
  std::atomic<int> deletions{0};
  std::atomic<int> withdrawn{0};  // 1 once a withdrawal took it back
  bool deletesItself = false;
  bool checksEcho = false;  // a waiting exchange whose reply, if any, must echo the payload
  int payload = 0;
  DWORD replyCode = 0;
  bool echoed = false;
};

// Whether the completion running on this thread came by a reply (not by a time-out or a refusal).
thread_local bool completingByReply = false;

class TrackedMessage : public SvcMessage {
 public:
  TrackedMessage(Record& r, const char* destination, DWORD timeout) : SvcMessage(1), record(r) {
    SetDestination(destination);
    SetTimeout(timeout);
    AddRequestItem(&record.payload, sizeof record.payload);
  }
  ~TrackedMessage() override { ++record.deletions; }
  void OnComplete() override {
    record.replyCode = ReplyCode();
    completingByReply = record.replyCode != ReplyTimedOut && record.replyCode != ReplySendFailed;
    record.echoed = ReplyItemCount() == 1 && ReplyItemSize(0) == sizeof record.payload &&
                    memcmp(ReplyItem(0), &record.payload, sizeof record.payload) == 0;
    if (then) then();  // before the count, so that a settled exchange has made its follow-up
    ++record.completions;
  }

  Record& record;
  std::function<void()> then;  // what the completion does on the node besides
};

enum Kind {
  Waiting,
  KeptNoWait,
  SelfDeletingNoWait,
  CompletionSends,
  CompletionWithdraws,
  // The kinds that the runs under the library's open choices add, one at a time:
  OnItsOwnNode,           // a waiting exchange on a node made for it and deleted at once after
  CompletionDeletesNode,  // a no-wait exchange whose completion deletes the node it came from
  CompletionSendsAndWaits,
  ReplyWaitsForASend,  // a completion by a reply waits for a send on its node from another thread
  TimeOutWithdrawsANewerOne,      // a time-out's completion withdraws an exchange sent after it
  TimeOutWithdrawsACompletingOne  // ... one that a reply may be completing meanwhile
};

const std::vector<Kind> KindsOfEveryRun = {Waiting, KeptNoWait, SelfDeletingNoWait, CompletionSends,
                                           CompletionWithdraws};

// One sender thread: its node, its records and the messages it keeps.
class Sender {
 public:
  explicit Sender(int index)
      : name_("Sender" + std::to_string(index)),
        node_(name_.c_str(), UnusedSecondArgument, DispatchMode, UnusedFourthArgument),
        random_(20261223u + static_cast<unsigned>(index)),
        index_(index) {}

  void Run(const std::vector<Kind>& kinds) {
    for (int round = 0; round < RoundsPerThread; ++round) {
      switch (kinds[random_() % kinds.size()]) {
        case Waiting:
          SendWaiting(nullptr);
          break;
        case KeptNoWait:
          SendKept();
          break;
        case SelfDeletingNoWait:
          SendSelfDeleting();
          break;
        case CompletionSends:
          SendWaiting([this] { SendSelfDeleting(); });
          break;
        case CompletionWithdraws: {
          // A kept exchange of this node, which may be pending, completing or done by then.
          TrackedMessage* target = kept_.empty() ? nullptr : kept_[random_() % kept_.size()].get();
          SendWaiting([this, target] {
            if (target != nullptr && node_.WithdrawRequest(target) == 1) ++target->record.withdrawn;
          });
          break;
        }
        case OnItsOwnNode:
          SendOnItsOwnNode();
          break;
        case CompletionDeletesNode:
          SendFromADoomedNode();
          break;
        case CompletionSendsAndWaits:
          // A time-out's completion sends and waits for the reply. A reply's completion may run on
          // the queue's delivery thread, which its own wait would hold: it sends without waiting.
          SendWaiting([this] {
            if (completingByReply) {
              SendSelfDeleting();
            } else {
              SendWaiting(nullptr);
            }
          });
          break;
        case TimeOutWithdrawsANewerOne:
          SendWithdrawingANewerOne();
          break;
        case TimeOutWithdrawsACompletingOne:
          SendWithdrawingACompletingOne();
          break;
        case ReplyWaitsForASend:
          SendWaiting([this] {
            if (completingByReply) {
              std::thread other([this] { SendSelfDeleting(); });
              other.join();
            }
          });
          break;
      }
    }
  }

  // Waits until everything the node sent has completed or been withdrawn (each no-wait
  // exchange ends by its reply or its short time-out); false if that does not happen in time.
  bool WaitUntilSettled() {
    for (int i = 0; i < 2000; ++i) {
      if (Unsettled() == 0) return true;
      Sleep(5);
    }
    return false;
  }

  int Unsettled() {
    std::lock_guard<std::mutex> hold(guard_);
    int open = 0;
    for (const Record& record : records_) {
      if (record.completions + record.withdrawn == 0) ++open;
      // A message deleted when done goes after its OnComplete, on the completing thread, which
      // may be a tick that the queue's idle wait does not count.
      if (record.deletesItself && record.completions == 1 && record.deletions == 0) ++open;
    }
    return open;
  }

  const std::deque<Record>& Records() const { return records_; }

 private:
  // What Unsettled reads beside the counts is written here, under the guard.
  Record& NewRecord(bool deletesItself = false) {
    std::lock_guard<std::mutex> hold(guard_);  // completions on other threads add records too
    records_.emplace_back();
    Record& record = records_.back();
    record.deletesItself = deletesItself;
    record.payload = index_ * 1000000 + static_cast<int>(records_.size());
    return record;
  }

  void SendWaiting(std::function<void()> then) {
    Record& record = NewRecord();
    record.checksEcho = true;
    TrackedMessage message(record, Echo, 40);
    message.then = std::move(then);
    if (node_.SendRequest(&message) != 1) ++wrongResults;
    message.then = nullptr;
  }

  void SendKept() {
    Record& record = NewRecord();
    kept_.emplace_back(new TrackedMessage(record, random_() % 2 ? Echo : Nobody, 30));
    node_.SendRequest(kept_.back().get(), nullptr, NoWait, ViaEnqueue, KeepMessage);
  }

  // Three kept exchanges that only time-outs end, sent oldest first: the first two run out in the
  // same tick, and the second one's completion withdraws the third, newer one, which the tick has
  // passed on its way through the list: the tick must still complete the first.
  void SendWithdrawingANewerOne() {
    TrackedMessage* messages[3];
    const DWORD timeouts[3] = {20, 20, 200};
    for (int i = 0; i < 3; ++i) {
      Record& record = NewRecord();
      kept_.emplace_back(new TrackedMessage(record, Nobody, timeouts[i]));
      messages[i] = kept_.back().get();
    }
    TrackedMessage* newer = messages[2];
    messages[1]->then = [this, newer] {
      if (node_.WithdrawRequest(newer) == 1) ++newer->record.withdrawn;
    };
    for (TrackedMessage* message : messages)
      node_.SendRequest(message, nullptr, NoWait, ViaEnqueue, KeepMessage);
  }

  // A kept exchange whose completion takes a while and then sends on the node, and one that only
  // its time-out ends, at about the time a delayed reply to the first may come, and that
  // withdraws the first: the tick's completion may then wait for the reply's completion on the
  // delivery thread, which needs the node for its send.
  void SendWithdrawingACompletingOne() {
    Record& replied = NewRecord();
    kept_.emplace_back(new TrackedMessage(replied, Echo, 30));
    TrackedMessage* target = kept_.back().get();
    target->then = [this] {
      Sleep(5);
      SendSelfDeleting();  // on the node, as the withdrawal may be waiting for this completion
    };
    Record& timed = NewRecord();
    kept_.emplace_back(new TrackedMessage(timed, Nobody, 10));
    TrackedMessage* withdrawer = kept_.back().get();
    withdrawer->then = [this, target] {
      if (node_.WithdrawRequest(target) == 1) ++target->record.withdrawn;
    };
    node_.SendRequest(target, nullptr, NoWait, ViaEnqueue, KeepMessage);
    node_.SendRequest(withdrawer, nullptr, NoWait, ViaEnqueue, KeepMessage);
  }

  // As a forwarding does: the node lives for one exchange, and goes once SendRequest returns.
  void SendOnItsOwnNode() {
    Record& record = NewRecord();
    record.checksEcho = true;
    const std::string name = name_ + "/own" + std::to_string(++nodesMade_);
    SvcNode own(name.c_str(), UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    TrackedMessage message(record, Echo, 40);
    if (own.SendRequest(&message) != 1) ++wrongResults;
  }

  // The completion deletes the node; the message deletes itself when done. A completion that
  // comes while SendRequest still runs on the node (a refusal, a delivery on this thread, a
  // reply on another thread before the call returned) leaves the deletion to the sender, so the
  // test never deletes a node under a call of its own.
  struct DoomedNode {
    SvcNode* node;
    std::atomic<int> state{Sending};
    enum { Sending, Sent, CompletedWhileSending };
  };

  void SendFromADoomedNode() {
    Record& record = NewRecord(true);
    const std::string name = name_ + "/doomed" + std::to_string(++nodesMade_);
    auto doomed = std::make_shared<DoomedNode>();
    doomed->node =
        new SvcNode(name.c_str(), UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    TrackedMessage* message = new TrackedMessage(record, random_() % 2 ? Echo : Nobody, 30);
    message->then = [doomed] {
      int sending = DoomedNode::Sending;
      if (!doomed->state.compare_exchange_strong(sending, DoomedNode::CompletedWhileSending))
        delete doomed->node;
    };
    doomed->node->SendRequest(message, nullptr, NoWait, ViaEnqueue, DeleteWhenDone);
    int sending = DoomedNode::Sending;
    if (!doomed->state.compare_exchange_strong(sending, DoomedNode::Sent)) delete doomed->node;
  }

  // Also called from completions, on the completing thread.
  void SendSelfDeleting() {
    Record& record = NewRecord(true);
    TrackedMessage* message = new TrackedMessage(record, Echo, 30);
    node_.SendRequest(message, nullptr, NoWait, ViaEnqueue, DeleteWhenDone);
  }

  std::string name_;
  std::mutex guard_;
  std::deque<Record> records_;  // stable addresses; grows only
  std::vector<std::unique_ptr<TrackedMessage>> kept_;
  int nodesMade_ = 0;

 public:
  SvcNode node_;
  int wrongResults = 0;

 private:
  std::mt19937 random_;
  const int index_;
};

// Ends the process with a report when a part of a run has not finished long after a sound run
// would have: a hang in the node (a completion that waits for a thread that waits for it) would
// otherwise hold the process for ever, and a hung process says less than a report of what hung.
class HangWatch {
 public:
  HangWatch(const char* what, int limitSeconds)
      : thread_([this, what, limitSeconds] {
          std::unique_lock<std::mutex> hold(lock_);
          if (ended_.wait_for(hold, std::chrono::seconds(limitSeconds), [this] { return done_; }))
            return;
          fprintf(stderr, "stress: %s have not ended after %d s: it hangs\n", what, limitSeconds);
          fflush(stderr);
          abort();
        }) {}
  ~HangWatch() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

class StressTest : public QueueTest {
 protected:
  void TearDown() override {
    QueueTest::TearDown();
    WkvipcSetSynchronousDelivery(0);
    WkvipcSetDeleteWaitsForDispatches(1);
    WkvipcSetTickDuringDelivery(0);
  }

  // `withdrawalsSure`: the basic mix withdraws often enough that a run without one successful
  // withdrawal did not mix at all. The mixes of the library's open choices change the timing, and
  // on a slow machine each withdrawal may come too late.
  void RunStress(const std::vector<Kind>& kinds, bool withdrawalsSure = true);
};

TEST_F(StressTest, EveryExchangeCompletesExactlyOnceUnderRandomFaults) {
  RunStress(KindsOfEveryRun);
}

// The library's open choices, alone and mixed, each with the kinds of every run and one more.
struct StressMix {
  const char* plans;
  Kind added;
};

const char* KindName(Kind kind) {
  switch (kind) {
    case OnItsOwnNode:
      return "OnItsOwnNode";
    case CompletionDeletesNode:
      return "CompletionDeletesNode";
    case CompletionSendsAndWaits:
      return "CompletionSendsAndWaits";
    case ReplyWaitsForASend:
      return "ReplyWaitsForASend";
    case TimeOutWithdrawsANewerOne:
      return "TimeOutWithdrawsANewerOne";
    case TimeOutWithdrawsACompletingOne:
      return "TimeOutWithdrawsACompletingOne";
    default:
      return "Basic";
  }
}

class StressUnderPlans : public StressTest, public ::testing::WithParamInterface<StressMix> {};

// Mixes that only a soak runs (KV_PLAN_SOAK set), each for a reason of the stand-in's, not of
// the node's:
// - A DeleteSvcNode that does not wait, with ticks beside every delivery: nearly every deletion
//   meets a tick that the queue has just called and that has not yet reached the node's first
//   instruction. No node can guard those few instructions; the queue's check right before the
//   call makes them rare, not impossible.
// - A time-out's completion that sends and waits holds the tick thread, and every delivery
// meanwhile
//   waits up to 50 ms for a tick beside it, or its wait depends on the load: the run takes as long
//   as the machine makes it. The waiting itself is tested case by case in the completion tests.
bool SoakOnly(const StressMix& mix) {
  const bool beside = strstr(mix.plans, "tick-beside-delivery") != nullptr;
  const bool noWait = strstr(mix.plans, "delete-nowait") != nullptr;
  return (beside && noWait) || mix.added == CompletionSendsAndWaits;
}

TEST_P(StressUnderPlans, EveryExchangeCompletesExactlyOnce) {
  if (SoakOnly(GetParam()) && getenv("KV_PLAN_SOAK") == nullptr)
    GTEST_SKIP() << "a soak's mix: set KV_PLAN_SOAK=1 to run it";
  ASSERT_EQ(WkvipcApplyPlans(GetParam().plans), 1u) << GetParam().plans;
  std::vector<Kind> kinds = KindsOfEveryRun;
  kinds.push_back(GetParam().added);
  RunStress(kinds, false);
}

std::vector<StressMix> Mixes() {
  const char* const plans[] = {
      "delete-nowait", "sync-delivery", "tick-beside-delivery", "tick-inside-delivery",
      "delete-nowait,tick-beside-delivery", "sync-delivery,tick-inside-delivery",
      "delete-nowait,sync-delivery,tick-beside-delivery,tick-inside-delivery",
      // What the library does with a second registration of a name: each rule once, beside
      // another choice (the stress's nodes have names of their own; the rule still decides
      // which registration every block and deletion reaches).
      "dup-names-newest,sync-delivery", "dup-names-oldest,delete-nowait",
      "dup-names-by-thread,tick-inside-delivery"};
  std::vector<StressMix> mixes;
  for (const char* plan : plans)
    for (Kind added :
         {OnItsOwnNode, CompletionDeletesNode, CompletionSendsAndWaits, ReplyWaitsForASend,
          TimeOutWithdrawsANewerOne, TimeOutWithdrawsACompletingOne}) {
      // A tick nested in a delivery runs on the delivery thread: a completion there that waits
      // for a reply would wait for the very thread it holds, whatever the node does.
      if (added == CompletionSendsAndWaits && strstr(plan, "tick-inside-delivery") != nullptr)
        continue;
      mixes.push_back(StressMix{plan, added});
    }
  return mixes;
}

INSTANTIATE_TEST_SUITE_P(Plans, StressUnderPlans, ::testing::ValuesIn(Mixes()),
                         [](const ::testing::TestParamInfo<StressMix>& info) {
                           std::string name;
                           for (const char* c = info.param.plans; *c != '\0'; ++c)
                             if (*c != '-') name += *c == ',' ? '_' : *c;
                           return name + "_" + KindName(info.param.added);
                         });

void StressTest::RunStress(const std::vector<Kind>& kinds, bool withdrawalsSure) {
  // The senders' rounds take a second or two even under the sanitizers; the settling after them
  // waits up to ten seconds a sender on its own.
  const HangWatch wholeRun("the stress run and its settling", 90);
  EchoService echo(Echo);
  WkvipcSetTickPeriod(2);
  WkvipcRandomFaults faults = {20261222, 5, 10, 10, 10, 30};
  // A time-out's completion that waits for a reply holds the tick thread: a reply to it that the
  // queue dropped could only time out by a tick that cannot come. Those runs drop nothing.
  if (std::find(kinds.begin(), kinds.end(), CompletionSendsAndWaits) != kinds.end())
    faults.dropPercent = 0;
  ASSERT_EQ(WkvipcSetRandomFaults(&faults), 1u);

  std::vector<std::unique_ptr<Sender>> senders;
  for (int t = 0; t < SenderThreads; ++t) senders.emplace_back(new Sender(t));
  std::vector<std::thread> threads;
  {
    const HangWatch rounds("the senders' rounds", 20);
    for (auto& sender : senders) threads.emplace_back([&sender, &kinds] { sender->Run(kinds); });
    for (std::thread& thread : threads) thread.join();
  }
  std::vector<bool> settled;
  for (auto& sender : senders) settled.push_back(sender->WaitUntilSettled());
  WkvipcSetRandomFaults(nullptr);
  ASSERT_EQ(WkvipcWaitIdle(10000), 1u);  // late, delayed and duplicated replies have all come

  int exchanges = 0, notOnce = 0, completedAfterWithdrawal = 0, deletedWrongly = 0,
      unexpectedCodes = 0, withdrawals = 0;
  for (int t = 0; t < SenderThreads; ++t) {
    EXPECT_TRUE(settled[t]) << "thread " << t << ": " << senders[t]->Unsettled() << " still open";
    EXPECT_EQ(senders[t]->wrongResults, 0) << "thread " << t;
    for (const Record& record : senders[t]->Records()) {
      ++exchanges;
      withdrawals += record.withdrawn;
      if (record.withdrawn > 1 || (record.withdrawn == 0 && record.completions != 1)) ++notOnce;
      if (record.withdrawn == 1 && record.completions != 0) ++completedAfterWithdrawal;
      if (record.deletesItself && record.deletions != 1) ++deletedWrongly;
      if (record.completions != 1 || !record.checksEcho) continue;  // read first: then the rest
      const bool failure = record.replyCode == ReplyTimedOut || record.replyCode == ReplySendFailed;
      if (!failure && !record.echoed) ++unexpectedCodes;
    }
  }
  EXPECT_EQ(notOnce, 0);
  EXPECT_EQ(completedAfterWithdrawal, 0);
  EXPECT_EQ(deletedWrongly, 0);
  EXPECT_EQ(unexpectedCodes, 0);
  // The mix did happen: completions sent follow-ups and withdrew pending exchanges.
  EXPECT_GT(exchanges, SenderThreads * RoundsPerThread);
  if (withdrawalsSure) {
    EXPECT_GT(withdrawals, 0);
  }
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  // The faults did happen.
  EXPECT_GT(counters.dropped + counters.delayed + counters.duplicated + counters.refused, 0u);
  senders.clear();  // the nodes go before the echo node, the kept messages after their nodes
}

}  // namespace
