// One forwarding with each of its allocations failing in turn: it returns 0, or forwards exactly
// what it was given; nothing leaks, and every block goes back to the queue.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include "alert_record.h"
#include "allocation_failures.h"
#include "forward_alert.h"
#include "node_test_support.h"
#include "wkvipc_control.h"

namespace {

Bytes AlertBytes() {
  Bytes alert(40);
  for (size_t i = 0; i < alert.size(); ++i) alert[i] = static_cast<BYTE>(i * 3 + 1);
  const WORD length = 40, flags = 0;
  memcpy(alert.data(), &length, 2);
  memcpy(alert.data() + 22, &flags, 2);
  return alert;
}

// The serial service's side: tells whole forwardings from broken ones, keeping nothing, so that
// the live allocations before and after a forwarding compare.
class CheckingSerialBase : public SvcNode {
 public:
  explicit CheckingSerialBase(const Bytes& alert)
      : SvcNode("SerialBase", 1, 0, 32768), expected(alert) {}
  ~CheckingSerialBase() override { Unregister(); }
  int OnRequest(SvcMessage* message) override {
    const char route[] = "a::b::serbase";
    const bool whole_ = message->RequestItemCount() == 3 && message->RequestItemSize(0) == 110 &&
                        message->RequestItemSize(1) == expected.size() &&
                        memcmp(message->RequestItem(1), expected.data(), expected.size()) == 0 &&
                        message->RequestItemSize(2) == sizeof route &&
                        memcmp(message->RequestItem(2), route, sizeof route) == 0;
    ++(whole_ ? whole : broken);
    return 1;
  }
  const Bytes expected;
  std::atomic<int> whole{0}, broken{0};
};

class ForwardAlertAllocations : public QueueTest {};

TEST_F(ForwardAlertAllocations, EachFailingInTurnEndsCleanly) {
  const Bytes original = AlertBytes();
  EchoNode svcMgr("SvcMgr");
  CheckingSerialBase serialBase(original);
  const char* parameters[1] = {"COM1"};
  {
    // The first forwarding binds the IPC library, which stays bound.
    Bytes alert = original;
    char route[256] = "a::b";
    ASSERT_EQ(ForwardAlert(reinterpret_cast<AlertRecord*>(alert.data()), parameters, route), 1u);
  }
  unsigned failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE(failAt);
    Bytes alert = original;
    char route[256] = "a::b";
    const int wholeBefore = serialBase.whole;
    const long liveBefore = LiveAllocations();

    ArmAllocationFailures(failAt);
    const DWORD result =
        ForwardAlert(reinterpret_cast<AlertRecord*>(alert.data()), parameters, route);
    const AllocationCount count = DisarmAllocationFailures();
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);

    EXPECT_EQ(LiveAllocations(), liveBefore);
    EXPECT_EQ(alert, original);
    // Nothing broken ever reaches the serial service; a result of 1 means it got the alert.
    EXPECT_EQ(serialBase.broken, 0);
    if (result == 1) {
      EXPECT_EQ(serialBase.whole, wholeBefore + 1);
      EXPECT_STREQ(route, "a::b::serbase");
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(strcmp(route, "a::b") == 0 || strcmp(route, "a::b::serbase") == 0) << route;
    }
    if (!count.failed) {
      EXPECT_EQ(result, 1u);  // with no failure left to inject, the forwarding goes through
      break;
    }
  }
  EXPECT_GT(failAt, 4u) << "the forwarding allocates: node, name, message arrays, items, entries";
}

}  // namespace
