// Alerts that cannot go out on a serial line, through the built module with the stand-in
// SerialBase writing to the lines of a connections file: each forwarding returns 0 and gives every
// block back to the queue. (The line itself, on a pseudo-terminal, is tested on POSIX only.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "connection_table.h"
#include "module_host.h"
#include "queue_settings.h"
#include "route_room.h"
#include "serial_base_node.h"
#include "serial_line_sink.h"
#include "svc_mgr_node.h"
#include "wkvipc_control.h"

namespace {

// The device's folder does not exist, on either platform, so the line cannot be opened.
const char Connections[] =
    "# name       device                      speed bits parity stop flow write-ms\n"
    "COM-Missing  missing-kvserial-folder/line0  9600  8    none   1    none 500\n";

struct FailureCase {
  const char* name;
  const char* connection;
  DWORD reply;  // what SerialBase answers
};

// The reply codes that SerialBase sends, from the queue's trace.
std::vector<DWORD> serialBaseReplies;

void IPCAPI CaptureReplies(void*, const char* event, const void* block) {
  if (block == nullptr || strcmp(event, "deliver") != 0) return;
  const BYTE* bytes = static_cast<const BYTE*>(block);
  DWORD length, code;
  WORD kind, senderOffset;
  memcpy(&length, bytes, 4);
  memcpy(&kind, bytes + 6, 2);
  memcpy(&senderOffset, bytes + 10, 2);
  memcpy(&code, bytes + 18, 4);
  const char sender[] = "SerialBase";
  if (kind == 1 && senderOffset + sizeof sender <= length &&
      memcmp(bytes + senderOffset, sender, sizeof sender) == 0)
    serialBaseReplies.push_back(code);
}

class SerialLineFailures : public LoadedModule, public testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    serialBaseReplies.clear();  // an earlier case's replies
    WkvipcSetTraceSink(CaptureReplies, nullptr);
    std::vector<ConnectionFileError> errors;
    ASSERT_TRUE(table.Parse(Connections, &errors));
    svcMgr.reset(new Served<services::SvcMgrNode>());
    sink.reset(new services::SerialLineSink(table));
    serialBase.reset(new Served<services::SerialBaseNode>(sink.get()));
    ASSERT_TRUE(services::AddConnections(table, serialBase.get()));
  }
  void TearDown() override {
    EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
    WkvipcSetTraceSink(nullptr, nullptr);
    serialBase.reset();
    svcMgr.reset();
    queue_.ExpectEveryBlockReleasedOnce();
    // The module stays loaded: its binding of the IPC library lasts until the process ends.
  }

  QueueSettingsGuard queue_{0};
  ConnectionTable table;
  std::unique_ptr<services::SvcMgrNode> svcMgr;
  std::unique_ptr<services::SerialLineSink> sink;
  std::unique_ptr<services::SerialBaseNode> serialBase;
};

TEST_P(SerialLineFailures, ForwardingReturnsZeroAndReleasesEveryBlock) {
  BYTE alert[40] = {40, 0};
  char route[RouteBufferSize] = "pager1";
  const char* parameters[1] = {GetParam().connection};
  EXPECT_EQ(handler_(1, alert, parameters, nullptr, nullptr, route), 0u);
  // The serial service was asked, so the route went out extended.
  EXPECT_STREQ(route, "pager1::serbase");
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_EQ(serialBaseReplies, std::vector<DWORD>{GetParam().reply});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLineFailures,
    testing::Values(
        FailureCase{"UnknownConnection", "COM-Other", services::SerialUnknownConnection},
        FailureCase{"DeviceThatCannotBeOpened", "COM-Missing", services::SerialDeliveryFailed},
        FailureCase{"NameWithAPath", "../COM-Missing", services::SerialUnknownConnection},
        FailureCase{"NameWithAFolder", "missing-kvserial-folder/line0",
                    services::SerialUnknownConnection},
        FailureCase{"NameWithShellCharacters", "$(COM-Missing)", services::SerialUnknownConnection},
        FailureCase{"NameWithASeparator", "COM-Missing;x", services::SerialUnknownConnection}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
