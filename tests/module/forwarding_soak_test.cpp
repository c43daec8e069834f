// A long run of forwardings in one process, under AddressSanitizer: the heap stays flat, every
// block goes back to the queue, and the leak checker finds nothing at exit.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "forwarding_host.h"
#include "wkvipc_control.h"

// The sanitizer runtime's count of bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);

namespace {

const int Forwardings = 100000;
const int Settle = 10000;  // by then the stand-in's call log (65536 calls) is full

class ForwardingSoak : public ForwardingHost {};

TEST_F(ForwardingSoak, HundredThousandForwardingsKeepTheHeapFlat) {
  // The recording services and the capture of sent blocks would keep everything: these only answer.
  WkvipcSetTraceSink(nullptr, nullptr);
  svcMgr.reset();
  serialBase.reset();
  Served<EchoNode> quietSvcMgr("SvcMgr"), quietSerialBase("SerialBase");
  int failed = 0;
  size_t settled = 0;
  for (int i = 0; i < Forwardings; ++i) {
    if (i == Settle) {
      ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
      settled = __sanitizer_get_current_allocated_bytes();
    }
    Bytes alert = MakeAlert(64, 0);
    char route[256] = "soak::route";
    if (Forward(alert, "COM1", route) != 1) ++failed;
  }
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  const size_t after = __sanitizer_get_current_allocated_bytes();
  printf("heap after %d forwardings: %zu bytes; after %d: %zu bytes\n", Settle, settled,
         Forwardings, after);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(quietSerialBase.requests, Forwardings);
  // Growth by more than a few bytes per forwarding would show as megabytes here.
  EXPECT_LT(after, settled + 64 * 1024) << "settled at " << settled << " bytes, now " << after;
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  EXPECT_EQ(counters.blocksOutstanding, 0u);
  EXPECT_EQ(counters.delivered, 4u * Forwardings);
}

}  // namespace
