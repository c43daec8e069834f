// The module beside a WKVIPC32.DLL that it loads with (the two block exports are there) but
// cannot bind (a required name is missing): the forwarding fails at once with 0, without waiting
// for any time-out (no tick ever runs here), and the host's records stay as they were.
#include <gtest/gtest.h>

#include <string.h>

#include "module_host.h"
#include "route_room.h"

namespace {

class UnbindableLibrary : public LoadedModule {};

TEST_F(UnbindableLibrary, ForwardingFailsAtOnce) {
  BYTE alert[32] = {32, 0};
  char route[RouteBufferSize] = "a::b";
  const char* parameters[1] = {"COM1"};
  for (int attempt = 0; attempt < 2; ++attempt) {  // and again: every node tries to bind anew
    EXPECT_EQ(handler_(1, alert, parameters, nullptr, nullptr, route), 0u);
    EXPECT_STREQ(route, "a::b");
    EXPECT_EQ(alert[22], 0);
  }
}

TEST_F(UnbindableLibrary, DescribeStillWorks) {
  HostArguments host(7);
  EXPECT_EQ(Call(0, host), 1u);
  EXPECT_EQ(host.infoSize, 148u);
}

}  // namespace
