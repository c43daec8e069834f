// A second registration of a name that is registered already, under each rule that a real
// library may follow: refused, or kept beside the first with blocks and DeleteSvcNode reaching
// the newest, the oldest, or the registration of the thread concerned. Each registration is a
// node of its own; the registration sink sees every registration, refusal and deletion.
#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

// Which registration a dispatcher call reached: the context it was registered with.
struct Reached {
  int registration;
  bool tick;
};

std::mutex reachedLock;
std::vector<Reached> reached;

DWORD IPCAPI RecordReached(void* context, void* block, DWORD) {
  std::lock_guard<std::mutex> hold(reachedLock);
  reached.push_back(Reached{*static_cast<int*>(context), block == nullptr});
  if (block != nullptr) WkvipcOrdinal6(block);
  return 0;
}

// The registrations that blocks reached since the last call, in order (ticks left out).
std::vector<int> TakeDeliveries() {
  std::lock_guard<std::mutex> hold(reachedLock);
  std::vector<int> delivered;
  for (const Reached& call : reached)
    if (!call.tick) delivered.push_back(call.registration);
  reached.clear();
  return delivered;
}

struct Event {
  std::string event;
  std::string name;
  DWORD number;
  DWORD registered;
};

class RegistrationRecorder {
 public:
  RegistrationRecorder() { WkvipcSetRegistrationSink(&Sink, this); }
  ~RegistrationRecorder() { WkvipcSetRegistrationSink(nullptr, nullptr); }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

 private:
  static void IPCAPI Sink(void* context, const char* event, const WkvipcRegistration* r) {
    RegistrationRecorder& self = *static_cast<RegistrationRecorder*>(context);
    std::lock_guard<std::mutex> hold(self.lock_);
    self.events_.push_back(Event{event, r->name, r->number, r->registered});
  }
  std::mutex lock_;
  std::vector<Event> events_;
};

// Runs `work` on a thread of its own and waits for it.
template <typename Work>
void OnAnotherThread(Work work) {
  std::thread other(work);
  other.join();
}

// One thread that runs each piece of work it is given, in turn, until it goes: the same thread
// for each, as a registration kept apart by thread needs.
class SameThread {
 public:
  SameThread() : thread_([this] { Loop(); }) {}
  ~SameThread() {
    Run(nullptr);
    thread_.join();
  }
  // Runs `work` there and waits for it; null ends the thread.
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(lock_);
    work_ = work == nullptr ? std::function<void()>([this] { ending_ = true; }) : work;
    pending_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !pending_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!ending_) {
      changed_.wait(hold, [this] { return pending_; });
      work_();
      pending_ = false;
      changed_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool pending_ = false;
  bool ending_ = false;
  std::thread thread_;
};

class DuplicateNamesTest : public QueueCase {
 protected:
  void SetUp() override {
    QueueCase::SetUp();
    WkvipcSetTickPeriod(0);
    WkvipcSetSynchronousDelivery(1);  // the block's dispatch runs inside its enqueue
    ASSERT_EQ(InitApplication(), 1u);
    TakeDeliveries();
  }
  void TearDown() override {
    while (SvcNodeExists("A") != 0) DeleteSvcNode("A");
    QueueCase::TearDown();
  }

  int first = 1, second = 2;
};

// What each rule does with a second registration of "A" and whom a request then reaches: the
// first registration is this thread's, the second another thread's.
struct RuleCase {
  const char* plan;
  DWORD secondRegistered;
  int requestFromHere;  // the registration a request enqueued on this thread reaches
  int requestFromThere;
  int deletedFromHere;  // the registration a DeleteSvcNode on this thread removes
};

void PrintTo(const RuleCase& value, std::ostream* out) { *out << value.plan; }

class Rules : public DuplicateNamesTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Rules, SecondRegistrationOnAnotherThread) {
  const RuleCase& c = GetParam();
  ASSERT_EQ(WkvipcApplyPlans(c.plan), 1u);
  RegistrationRecorder trace;
  ASSERT_EQ(CreateSvcNode("A", &first, &RecordReached), 1u);
  SameThread there;
  DWORD secondResult = 2;
  there.Run([&] { secondResult = CreateSvcNode("A", &second, &RecordReached); });
  EXPECT_EQ(secondResult, c.secondRegistered);

  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A"})), 1u);
  there.Run([] { EXPECT_EQ(EnqueueMessage(MakeBlock({"S", "A"})), 1u); });
  EXPECT_EQ(TakeDeliveries(), (std::vector<int>{c.requestFromHere, c.requestFromThere}));
  // Each registration is a node: a tick reaches each.
  EXPECT_EQ(WkvipcTick("A", 1), c.secondRegistered + 1);

  ASSERT_EQ(DeleteSvcNode("A"), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A"})), 1u);
  const int left = c.deletedFromHere == first ? second : first;
  EXPECT_EQ(TakeDeliveries(),
            c.secondRegistered == 1 ? std::vector<int>{left} : std::vector<int>{});
  EXPECT_EQ(DeleteSvcNode("A"), c.secondRegistered);
  EXPECT_EQ(SvcNodeExists("A"), 0u);

  const std::vector<Event> events = trace.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].event, "register");
  EXPECT_EQ(events[0].name, "A");
  EXPECT_EQ(events[0].registered, 1u);
  EXPECT_EQ(events[1].event, c.secondRegistered == 1 ? "register" : "refuse-register");
  EXPECT_EQ(events[1].registered, c.secondRegistered + 1);
  EXPECT_EQ(events[2].event, "unregister");
  EXPECT_EQ(events[2].registered, c.secondRegistered);
  // The deletion names the registration it removed: the first's number is the one below.
  EXPECT_EQ(events[2].number, c.deletedFromHere == first ? events[0].number : events[0].number + 1);
}

INSTANTIATE_TEST_SUITE_P(Plans, Rules,
                         ::testing::Values(RuleCase{"dup-names-refuse", 0, 1, 1, 1},
                                           RuleCase{"dup-names-newest", 1, 2, 2, 2},
                                           RuleCase{"dup-names-oldest", 1, 1, 1, 1},
                                           RuleCase{"dup-names-by-thread", 1, 1, 2, 1}),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                           std::string name;
                           for (const char* c = info.param.plan; *c != '\0'; ++c)
                             if (*c != '-') name += *c;
                           return name;
                         });

TEST_F(DuplicateNamesTest, RefusalIsTheDefault) {
  ASSERT_EQ(CreateSvcNode("A", &first, &RecordReached), 1u);
  EXPECT_EQ(CreateSvcNode("A", &second, &RecordReached), 0u);
  OnAnotherThread([&] { EXPECT_EQ(CreateSvcNode("A", &second, &RecordReached), 0u); });
}

TEST_F(DuplicateNamesTest, ByThreadRefusesASecondRegistrationOnTheSameThread) {
  ASSERT_EQ(WkvipcSetDuplicateNames(WkvipcDuplicateNamesByThread), 1u);
  ASSERT_EQ(CreateSvcNode("A", &first, &RecordReached), 1u);
  EXPECT_EQ(CreateSvcNode("A", &second, &RecordReached), 0u);
}

const DWORD NeverRequested = 0x5EC0DE79;

// A reply goes to the registration of the thread that sent the request it answers, whoever
// enqueues the reply; a reply to a request the queue never carried goes to the oldest.
TEST_F(DuplicateNamesTest, ByThreadSendsAReplyToTheRequestersRegistration) {
  ASSERT_EQ(WkvipcSetDuplicateNames(WkvipcDuplicateNamesByThread), 1u);
  RecordingNode service("S");
  ASSERT_EQ(CreateSvcNode("A", &first, &RecordReached), 1u);
  // The second registration's thread stays until the end, so that no later thread is taken for
  // it (a thread's id may be used again once it has ended).
  SameThread owner;
  owner.Run([&] {
    EXPECT_EQ(CreateSvcNode("A", &second, &RecordReached), 1u);
    EXPECT_EQ(EnqueueMessage(MakeBlock({"A", "S", KindRequest, 0, 77})), 1u);
  });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "S", KindRequest, 0, 78})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A", KindReply, 0, 77})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A", KindReply, 0, 78})), 1u);
  // The queue notes requests for as long as the process runs: a number no other case sends.
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A", KindReply, 0, NeverRequested})), 1u);
  EXPECT_EQ(TakeDeliveries(), (std::vector<int>{second, first, first}));

  // A thread without a registration of its own deletes the oldest.
  OnAnotherThread([] { EXPECT_EQ(DeleteSvcNode("A"), 1u); });
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A"})), 1u);
  EXPECT_EQ(TakeDeliveries(), std::vector<int>{second});
}

TEST_F(DuplicateNamesTest, OneListNamesOneRule) {
  EXPECT_EQ(WkvipcApplyPlans("dup-names-oldest,dup-names-newest"), 0u);
  EXPECT_EQ(WkvipcApplyPlans("dup-names-oldest,dup-names-oldest"), 1u);
  EXPECT_EQ(WkvipcSetDuplicateNames(4), 0u);
  // Still the oldest: neither refused call changed it.
  ASSERT_EQ(CreateSvcNode("A", &first, &RecordReached), 1u);
  ASSERT_EQ(CreateSvcNode("A", &second, &RecordReached), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"S", "A"})), 1u);
  EXPECT_EQ(TakeDeliveries(), std::vector<int>{first});
}

TEST_F(DuplicateNamesTest, RegistrationLineNamesTheRegistration) {
  const WkvipcRegistration registration{"Pager\x01", 3, 42, 1};
  std::string line(256, '\0');
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  WkvipcWriteRegistrationLine(file, "register", &registration);
  rewind(file);
  ASSERT_NE(fgets(&line[0], static_cast<int>(line.size()), file), nullptr);
  fclose(file);
  EXPECT_STREQ(line.c_str(), "wkvipc register         Pager\\x01 #3 by thread 42 (1 registered)\n");
}

}  // namespace
}  // namespace wkvipc_test
