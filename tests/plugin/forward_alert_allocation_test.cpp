// One forwarding with each of its allocations failing in turn, on every thread (the queue's
// delivery thread copies the replies into the forwarding's messages): it returns 0, or forwards
// exactly what it was given; nothing leaks, every block goes back to the queue, and a forwarding
// right after succeeds. Once as a later forwarding in this process, and once as the first
// forwarding of a process of its own for each failing allocation, the binding of the IPC library
// included (forwarding_sweep.h).
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <sstream>
#include <string>

#include "alert_record.h"
#include "allocation_failures.h"
#include "forward_alert.h"
#include "forwarding_sweep.h"
#include "node_test_support.h"
#include "route_text.h"
#include "svc_message.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

namespace {

typedef std::vector<BYTE> Bytes;

// One of the two services the forwarding talks to, registered with the queue directly rather
// than through the IPC client under test: it does not bind the library, so the first forwarding
// of a process does, and its allocations run under an exemption, so that the sweep fails only
// the forwarding's own. It answers each request with the items it got, and the serial service
// tells whole forwardings from broken ones.
class DirectService {
 public:
  explicit DirectService(const char* name) : name_(name) {
    InitApplication();
    registered_ = CreateSvcNode(name, this, &DirectService::Deliver) != 0;
  }
  ~DirectService() {
    if (registered_) DeleteSvcNode(name_);
  }
  DirectService(const DirectService&) = delete;
  DirectService& operator=(const DirectService&) = delete;

  bool registered() const { return registered_; }
  std::atomic<int> whole{0}, broken{0};

 private:
  static DWORD IPCAPI Deliver(void* context, void* block, DWORD) {
    if (block == nullptr) return 0;  // a tick
    AllocationExemption exempt;
    static_cast<DirectService*>(context)->Answer(block);
    return 0;
  }

  void Answer(void* block) {
    SvcMessage message(0);
    const int parsed = message.ParseRequest(block);
    FreeMessage(block);
    if (!parsed) return;
    if (strcmp(name_, "SerialBase") == 0) ++(IsWholeSweepForwarding(message) ? whole : broken);
    for (DWORD i = 0; i < message.RequestItemCount(); ++i)
      message.AddReplyItem(message.RequestItem(i), message.RequestItemSize(i));
    message.SetReplyCode(0);
    message.SetSource(name_);
    void* reply = message.BuildReply();
    if (reply != nullptr && !EnqueueMessage(reply)) FreeMessage(reply);
  }

  const char* const name_;
  bool registered_;
};

struct HostCall {
  Bytes alert = SweepAlert();
  char route[RouteBufferSize];
  const char* parameters[1] = {SweepConnection};
  HostCall() {
    memset(route, 0x5A, sizeof route);
    memcpy(route, SweepHostRoute, sizeof SweepHostRoute);
  }
  DWORD Forward() {
    return ForwardAlert(reinterpret_cast<AlertRecord*>(alert.data()), parameters, route);
  }
  std::string Route() const { return std::string(route, strnlen(route, sizeof route)); }
};

std::string Describe(const AllocationCount& count) {
  std::ostringstream text;
  text << "operator new(" << count.failedSize << ") from " << count.failedCaller << " on "
       << (count.failedElsewhere ? "another thread" : "the forwarding's thread");
  return text.str();
}

// The queue's fixture: no periodic ticks, and at the end every block back with the queue.
class ForwardAlertAllocations : public QueueTest {};

TEST_F(ForwardAlertAllocations, EachFailingInTurnEndsCleanly) {
  const Bytes original = SweepAlert();
  DirectService svcMgr("SvcMgr");
  DirectService serialBase("SerialBase");
  ASSERT_TRUE(svcMgr.registered() && serialBase.registered());
  {
    // The first forwarding binds the IPC library, which stays bound.
    HostCall call;
    ASSERT_EQ(call.Forward(), 1u);
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  }
  unsigned failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE(failAt);
    HostCall call, retry;
    const int wholeBefore = serialBase.whole;
    const long liveBefore = LiveAllocations();

    ArmAllocationFailures(failAt, AllocationScope::AnyThread);
    const DWORD result = call.Forward();
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    const AllocationCount count = DisarmAllocationFailures();
    const long liveAfter = LiveAllocations();
    const int wholeAfter = serialBase.whole;
    const DWORD retryResult = retry.Forward();
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    const long liveAfterRetry = LiveAllocations();

    SCOPED_TRACE(count.failed ? Describe(count) : "none failed");
    EXPECT_EQ(liveAfter, liveBefore);
    EXPECT_EQ(liveAfterRetry, liveBefore);
    EXPECT_EQ(call.alert, original);
    // Nothing broken ever reaches the serial service; a result of 1 means it got the alert.
    EXPECT_EQ(serialBase.broken, 0);
    if (result == 1) {
      EXPECT_EQ(wholeAfter, wholeBefore + 1);
      EXPECT_EQ(call.Route(), SweepForwardedRoute);
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(wholeAfter, wholeBefore);
      EXPECT_TRUE(call.Route() == SweepHostRoute || call.Route() == SweepForwardedRoute)
          << call.Route();
    }
    EXPECT_EQ(retryResult, 1u) << "the forwarding right after";
    EXPECT_EQ(serialBase.whole, wholeAfter + 1);
    if (!count.failed) {
      EXPECT_EQ(result, 1u);  // with no failure left to inject, the forwarding goes through
      // The replies are copied on the delivery thread, and those copies were counted too.
      EXPECT_GT(count.otherThreads, 0u);
      break;
    }
  }
  EXPECT_GT(failAt, 4u) << "the forwarding allocates: node, name, message arrays, items, entries";
}

TEST_F(ForwardAlertAllocations, FirstForwardingOfAProcessEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(FirstForwarding);
}

TEST_F(ForwardAlertAllocations, LaterForwardingEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(LaterForwarding);
}

// One child run of the sweep: the report's keys are in forwarding_sweep.h.
int RunChild(const std::string& setting, unsigned failAt) {
  WkvipcSetTickPeriod(0);
  {
    DirectService svcMgr("SvcMgr");
    DirectService serialBase("SerialBase");
    if (!svcMgr.registered() || !serialBase.registered()) {
      SweepReport("error", "the services could not register");
      return 2;
    }
    if (setting == LaterForwarding) {
      HostCall priming;
      if (priming.Forward() != 1) {
        SweepReport("error", "the forwarding before the sweep failed");
        return 2;
      }
      WkvipcWaitIdle(5000);
    }
    HostCall call, retry;
    SweepReport("whole-before", serialBase.whole);
    SweepReport("live-before", LiveAllocations());

    ArmAllocationFailures(failAt, AllocationScope::AnyThread);
    const DWORD result = call.Forward();
    const DWORD idle = WkvipcWaitIdle(5000);
    const AllocationCount count = DisarmAllocationFailures();
    SweepReport("counted", count.counted);
    SweepReport("failed", count.failed ? 1 : 0);
    SweepReport("other-threads", count.otherThreads);
    if (count.failed) SweepReport("failure", Describe(count));
    SweepReportForwarding(result, idle, call.Route(), call.alert == SweepAlert(), serialBase.whole,
                          LiveAllocations());

    const DWORD retried = retry.Forward();
    WkvipcWaitIdle(5000);
    SweepReportRetry(retried, serialBase.whole, serialBase.broken, LiveAllocations());
  }
  SweepReportQueueAccount();
  SweepReport("done", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return SweepMain(argc, argv, RunChild); }
