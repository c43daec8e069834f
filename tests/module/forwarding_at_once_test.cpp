// Alerts that come at once, through the built module, under each thing a library may do with a
// second registration of "PagerAction" (refuse it, keep both and reach the newest or the oldest,
// keep them apart by thread): several host threads forwarding together, and forwardings nested in
// a window message handled during another's wait. Every alert must be forwarded with the requests
// that one forwarding alone sends, the module must never hold two registrations of the name, and
// none may be left once the last forwarding has returned.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_oracle.h"
#include "forwarding_host.h"
#include "host_window.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

namespace {

const char PagerAction[] = "PagerAction";
// The services' replies wait this long on the queue: long enough that every wait meets the
// window messages meant for it, as a service that takes its time does.
const DWORD AnswerDelayMs = 30;
const DWORD ReplyTimeoutMs = 1000;

struct Route {
  char text[256];
  explicit Route(const std::string& value) {
    memset(text, 0x5A, sizeof text);
    memcpy(text, value.c_str(), value.size() + 1);
  }
};

// The module's registrations of "PagerAction", as the queue tells them.
class RegistrationWatch {
 public:
  RegistrationWatch() { WkvipcSetRegistrationSink(&Sink, this); }
  ~RegistrationWatch() { WkvipcSetRegistrationSink(nullptr, nullptr); }
  DWORD MostAtOnce() {
    std::lock_guard<std::mutex> hold(lock_);
    return mostAtOnce_;
  }
  DWORD Registrations() {
    std::lock_guard<std::mutex> hold(lock_);
    return registrations_;
  }
  DWORD Refusals() {
    std::lock_guard<std::mutex> hold(lock_);
    return refusals_;
  }

 private:
  static void IPCAPI Sink(void* context, const char* event, const WkvipcRegistration* r) {
    if (strcmp(r->name, PagerAction) != 0) return;
    RegistrationWatch& self = *static_cast<RegistrationWatch*>(context);
    std::lock_guard<std::mutex> hold(self.lock_);
    if (strcmp(event, "register") == 0) ++self.registrations_;
    if (strcmp(event, "refuse-register") == 0) ++self.refusals_;
    if (r->registered > self.mostAtOnce_) self.mostAtOnce_ = r->registered;
  }
  std::mutex lock_;
  DWORD mostAtOnce_ = 0;
  DWORD registrations_ = 0;
  DWORD refusals_ = 0;
};

class ForwardingAtOnce : public ForwardingHost, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ForwardingHost::SetUp();
    ASSERT_EQ(WkvipcApplyPlans(GetParam()), 1u) << GetParam();
    WkvipcFaultReplies(WkvipcDelay, 100000, AnswerDelayMs);
    // A reply that goes astray ends its exchange within a second, and the case fails, rather
    // than hang.
    WkvipcSetGlobalTimeoutAnswer(ReplyTimeoutMs);
    WkvipcSetTickPeriod(10);
  }
  void TearDown() override {
    WkvipcFaultReplies(WkvipcDeliver, 0, 0);
    ForwardingHost::TearDown();
  }

  // Every block the module sent is one of the two requests of a forwarding of an alert of
  // `alertLength` bytes (made by MakeAlert) to "COM1" with the route "t", byte for byte, with
  // its own sequence number; no number comes twice.
  void ExpectEveryRequestAsAloneSent(size_t forwardings, WORD alertLength) {
    const Bytes alert = MakeAlert(alertLength, 0);
    std::string record(110, '\0');
    record[0] = static_cast<char>(128);
    record.replace(2, 4, "COM1");
    const std::vector<Bytes> blocks = SentBlocks();
    ASSERT_EQ(blocks.size(), 2 * forwardings);
    std::set<DWORD> sequences;
    size_t queries = 0;
    for (const Bytes& block : blocks) {
      ASSERT_GE(block.size(), 32u);
      const DWORD sequence = Get32(block, AtSequence);
      EXPECT_TRUE(sequences.insert(sequence).second) << "sequence " << sequence << " twice";
      const BlockFields query(PagerAction, "SvcMgr", 0, 257, sequence,
                              {std::string("SerialBase", 11)});
      const BlockFields forwarding(
          PagerAction, "SerialBase", 0, 211, sequence,
          {record, std::string(alert.begin(), alert.end()), std::string("t::serbase", 11)});
      if (block == EncodeBlock(query)) {
        ++queries;
      } else {
        EXPECT_EQ(block, EncodeBlock(forwarding)) << "sequence " << sequence;
      }
    }
    EXPECT_EQ(queries, forwardings);
  }

  // Never two registrations at once, none refused, and none left.
  void ExpectOneRegistrationAtATime() {
    EXPECT_EQ(watch_.MostAtOnce(), 1u);
    EXPECT_EQ(watch_.Refusals(), 0u);
    EXPECT_EQ(SvcNodeExists(PagerAction), 0u);
  }

  DWORD Registrations() { return watch_.Registrations(); }

 private:
  RegistrationWatch watch_;
};

// Every host thread forwards its alerts at the same moment, each waiting for its replies while
// the others send theirs through the same node.
TEST_P(ForwardingAtOnce, OverlappingForwardingsFromSeveralHostThreadsEachEndCleanly) {
  const int threads = 4, each = 5;
  const WORD alertLength = 32;
  std::vector<std::thread> hosts;
  std::vector<int> forwarded(threads, 0);
  std::mutex startLock;
  std::condition_variable started;
  int ready = 0;
  for (int t = 0; t < threads; ++t) {
    hosts.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> hold(startLock);
        ++ready;
        started.notify_all();
        started.wait(hold, [&] { return ready == threads; });
      }
      for (int i = 0; i < each; ++i) {
        Bytes alert = MakeAlert(alertLength, 0);
        Route route("t");
        if (Forward(alert, "COM1", route.text) == 1 && strcmp(route.text, "t::serbase") == 0)
          ++forwarded[t];
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(forwarded[t], each) << "thread " << t;
  EXPECT_EQ(serialBase->Requests().size(), static_cast<size_t>(threads * each));
  ExpectEveryRequestAsAloneSent(threads * each, alertLength);
  ExpectOneRegistrationAtATime();
}

// A forwarding started from a window message that the host thread handles during another's wait,
// and another started during that one's wait: three alerts at once on one thread.
TEST_P(ForwardingAtOnce, ForwardingsNestedInPostedWindowMessagesAreAllForwarded) {
  HostWindow window;
  ASSERT_TRUE(window.Made());
  Bytes alerts[3] = {MakeAlert(32, 0), MakeAlert(32, 0), MakeAlert(32, 0)};
  Route routes[3] = {Route("t"), Route("t"), Route("t")};
  DWORD results[3] = {9, 9, 9};
  std::function<void()> innermost = [&] {
    results[2] = Forward(alerts[2], "COM1", routes[2].text);
  };
  std::function<void()> inner = [&] {
    window.Post(&innermost);
    results[1] = Forward(alerts[1], "COM1", routes[1].text);
  };
  ASSERT_TRUE(window.Post(&inner));
  results[0] = Forward(alerts[0], "COM1", routes[0].text);

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i], 1u) << "forwarding " << i;
    EXPECT_STREQ(routes[i].text, "t::serbase") << "forwarding " << i;
  }
  EXPECT_EQ(serialBase->Requests().size(), 3u);
  ExpectEveryRequestAsAloneSent(3, 32);
  ExpectOneRegistrationAtATime();
  EXPECT_EQ(Registrations(), 1u);  // the nested ones found the node there
}

// The same nested in a message that another thread sends to the host's window: it is handled
// inside the host thread's GetMessageA, in the middle of the module's wait, and the outer wait
// must still end when its own exchange is done.
TEST_P(ForwardingAtOnce, ForwardingNestedInASentWindowMessageIsForwarded) {
  if (!HostWindow::SendsMessages) GTEST_SKIP() << "no sent messages without windows";
  HostWindow window;
  ASSERT_TRUE(window.Made());
  Bytes alerts[3] = {MakeAlert(32, 0), MakeAlert(32, 0), MakeAlert(32, 0)};
  Route routes[3] = {Route("t"), Route("t"), Route("t")};
  DWORD results[3] = {9, 9, 9};
  std::atomic<bool> outerDone{false};
  std::function<void()> innermost = [&] {
    results[2] = Forward(alerts[2], "COM1", routes[2].text);
  };
  std::function<void()> inner = [&] {
    window.Post(&innermost);
    results[1] = Forward(alerts[1], "COM1", routes[1].text);
  };
  // Sent once the outer forwarding's first request is on its way, so during its wait.
  std::thread sender([&] {
    while (svcMgr->Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    window.Send(&inner);
  });
  // An outer wait that nothing wakes would wait for ever. Every exchange ends within its time-out
  // of ReplyTimeoutMs, so an outer forwarding still waiting after ten seconds is stranded: it is
  // woken by a message of no meaning, and the case fails for that rescue.
  std::atomic<int> rescues{0};
  std::thread watchdog([&, host = GetCurrentThreadId()] {
    for (int waited = 0; waited < 10000 && !outerDone; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!outerDone) {
      ++rescues;
      PostThreadMessageA(host, WM_APP + 0x22, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  results[0] = Forward(alerts[0], "COM1", routes[0].text);
  outerDone = true;
  sender.join();
  watchdog.join();

  EXPECT_EQ(rescues, 0) << "the outer wait was stranded with its exchange done";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i], 1u) << "forwarding " << i;
    EXPECT_STREQ(routes[i].text, "t::serbase") << "forwarding " << i;
  }
  ExpectEveryRequestAsAloneSent(3, 32);
  ExpectOneRegistrationAtATime();
}

// A quit that the host posts during a nested wait ends both waits: both forwardings fail (their
// exchanges still pending), both requests went out through the one node, and the quit reaches
// the host's own loop once, with its exit code.
TEST_P(ForwardingAtOnce, QuitDuringNestedWaitsEndsEveryWaitAndReachesTheHostOnce) {
  svcMgr->answers = false;
  HostWindow window;
  ASSERT_TRUE(window.Made());
  Bytes alerts[2] = {MakeAlert(32, 0), MakeAlert(32, 0)};
  Route routes[2] = {Route("t"), Route("t")};
  DWORD results[2] = {9, 9};
  std::function<void()> quit = [] { PostQuitMessage(7); };
  std::function<void()> inner = [&] {
    window.Post(&quit);
    results[1] = Forward(alerts[1], "COM1", routes[1].text);
  };
  ASSERT_TRUE(window.Post(&inner));
  results[0] = Forward(alerts[0], "COM1", routes[0].text);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);

  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_STREQ(routes[0].text, "t");
  EXPECT_STREQ(routes[1].text, "t");
  EXPECT_EQ(svcMgr->Requests().size(), 2u);
  EXPECT_TRUE(serialBase->Requests().empty());
  ExpectOneRegistrationAtATime();
  EXPECT_EQ(TakeThreadMessages(), std::vector<std::string>{std::to_string(WM_QUIT) + "(7)"});
}

INSTANTIATE_TEST_SUITE_P(DuplicateNames, ForwardingAtOnce, ::testing::ValuesIn(DuplicateNamePlans),
                         DuplicateNamePlanCaseName);

}  // namespace
