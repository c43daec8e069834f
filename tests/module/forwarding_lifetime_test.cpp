// The forwarding through the built module with a library whose DeleteSvcNode returns at once,
// leaving running dispatches alone: the reply's completing thread is held just after it has
// posted WakeMessage to the host's thread. The host's wait ends, the forwarding deletes its node,
// and the completer then goes on. It has stepped out of the node before the message's code ran and
// touches nothing of the node again, so the deletion does not wait for it: the forwarding returns
// while the completer is still held, and the sanitizers see whether anything of the freed node is
// touched afterwards.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include "complete_request.h"
#include "forwarding_host.h"
#include "route_room.h"
#include "thread_post_hold.h"
#include "wkvipc_control.h"

namespace {

class ForwardingLifetimeTest : public ForwardingHost {
 protected:
  void SetUp() override {
    ForwardingHost::SetUp();
    ASSERT_TRUE(InstallThreadPostHold(module_));
  }
  void TearDown() override {
    DisarmThreadPostHold();
    WkvipcSetDeleteWaitsForDispatches(1);
    ForwardingHost::TearDown();
  }
};

TEST_F(ForwardingLifetimeTest, ForwardingReturnsWhileTheCompleterIsHeldAfterItsWake) {
  WkvipcSetDeleteWaitsForDispatches(0);
  std::atomic<bool> returned{false}, inHold{false};
  // Held until the forwarding has returned, or for a while when it waits for the completer;
  // then a moment more for the freed node to be touched.
  ArmThreadPostHold(WakeMessage, [&] {
    inHold = true;
    for (int waited = 0; !returned && waited < 200; ++waited) Sleep(1);
    if (returned) Sleep(20);
    inHold = false;
  });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Bytes alert = MakeAlert(40, 0x0101);
    char route[RouteBufferSize] = "pager1::desk";
    EXPECT_EQ(Forward(alert, "COM-Pager", route), 1u);
    const bool heldAtReturn = inHold;
    returned = true;
    EXPECT_TRUE(heldAtReturn) << "the forwarding's deletion of its node waited for the completer";
    EXPECT_STREQ(route, "pager1::desk::serbase");
    ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
    while (inHold) Sleep(1);
    returned = false;
  }
  EXPECT_EQ(serialBase->Requests().size(), 2u);
}

}  // namespace
