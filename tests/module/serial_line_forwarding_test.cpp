// An alert handed to the built module comes out of a real serial line: the host loads
// KVSERIAL.alt, the stand-in SvcMgr and SerialBase run in the test's process, and SerialBase
// sends each alert down the line its connections file names, here the slave side of a
// pseudo-terminal whose master side the test reads as the remote system.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alert_frame.h"
#include "block_view.h"
#include "connection_table.h"
#include "module_host.h"
#include "pty_pair.h"
#include "queue_settings.h"
#include "route_room.h"
#include "serial_base_node.h"
#include "serial_line_sink.h"
#include "svc_mgr_node.h"
#include "wkvipc_control.h"

namespace {

using serial_test::PtyPair;

typedef std::vector<BYTE> Bytes;

// SerialBase's answers to the module, as they go onto the queue.
struct Answer {
  DWORD code;
  std::string note;
};

std::mutex answersGuard;
std::vector<Answer> answers;

void IPCAPI CaptureAnswers(void*, const char* event, const void* block) {
  BlockView view;
  if (block == nullptr || strcmp(event, "enqueue") != 0 || !VerifyBlock(block, &view)) return;
  if (view.Kind() != KindReply || strcmp(view.SenderName(), "SerialBase") != 0) return;
  Answer answer = {view.Code(), std::string()};
  BlockItems items = view.Items();
  BlockItem item;
  if (items.Next(&item) && item.size > 0)
    answer.note.assign(reinterpret_cast<const char*>(item.bytes), item.size - 1);
  std::lock_guard<std::mutex> hold(answersGuard);
  answers.push_back(answer);
}

// An alert record of `length` bytes: its length word, host bytes, its flags word, a payload.
Bytes MakeAlert(size_t length, WORD flags) {
  Bytes alert(length);
  for (size_t i = 0; i < length; ++i) alert[i] = static_cast<BYTE>(0x30 + i * 13);
  const WORD word = static_cast<WORD>(length);
  memcpy(alert.data(), &word, 2);
  memcpy(alert.data() + 22, &flags, 2);
  return alert;
}

// A folder of the test's own, removed with what is left in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/kvserial-line-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty());
  }
  ~ScratchFolder() {
    if (!path_.empty()) {
      EXPECT_EQ(system(("rm -rf '" + path_ + "'").c_str()), 0);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The names in a folder, without "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  EXPECT_NE(dir, nullptr) << folder;
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class SerialLineForwardingTest : public LoadedModule {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    {
      std::lock_guard<std::mutex> hold(answersGuard);
      answers.clear();
    }
    WkvipcSetTraceSink(CaptureAnswers, nullptr);
  }

  void TearDown() override {
    EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
    serialBase_.reset();
    svcMgr_.reset();
    sink_.reset();
    WkvipcSetTraceSink(nullptr, nullptr);
    // The module stays loaded, as in a host: its binding of the IPC library lasts until the
    // process ends.
  }

  // Writes the connections file into the scratch folder, loads it, and starts the services with
  // a SerialLineSink over it.
  void StartServices(const std::string& connectionsText) {
    const std::string path = scratch_.path() + "/connections.txt";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(connectionsText.c_str(), file);
    fclose(file);
    std::vector<ConnectionFileError> errors;
    ASSERT_TRUE(table_.Load(path, &errors)) << FormatConnectionFileError(path, errors.at(0));
    sink_.reset(new services::SerialLineSink(table_));
    svcMgr_.reset(new Served<services::SvcMgrNode>);
    serialBase_.reset(new Served<services::SerialBaseNode>(sink_.get()));
    ASSERT_TRUE(svcMgr_->Registered() && serialBase_->Registered());
    ASSERT_TRUE(services::AddConnections(table_, serialBase_.get()));
  }

  DWORD Forward(Bytes& alert, const std::string& connection, const std::string& routeText) {
    char route[RouteBufferSize];
    memset(route, 0x5A, sizeof route);
    memcpy(route, routeText.c_str(), routeText.size() + 1);
    const char* parameters[1] = {connection.c_str()};
    return handler_(1, alert.data(), parameters, nullptr, nullptr, route);
  }

  // SerialBase's only answer.
  Answer OnlyAnswer() {
    EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
    std::lock_guard<std::mutex> hold(answersGuard);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{0xFFFFFFFF, "no answer"} : answers[0];
  }

  QueueSettingsGuard queue_{0};
  ScratchFolder scratch_;
  ConnectionTable table_;
  std::unique_ptr<services::SerialLineSink> sink_;
  std::unique_ptr<services::SvcMgrNode> svcMgr_;
  std::unique_ptr<services::SerialBaseNode> serialBase_;
};

// ---- An alert on the line -------------------------------------------------------------------

struct LineCase {
  const char* name;
  const char* words;  // speed bits parity stop flow write-ms, as the file gives them
  speed_t speed;
  bool twoStopBits;
  bool rtsCts;
  bool xonXoff;
};

class AlertOnTheLineTest : public SerialLineForwardingTest,
                           public testing::WithParamInterface<LineCase> {};

TEST_P(AlertOnTheLineTest, AlertArrivesByteForByteWithTheFilesLineSettings) {
  PtyPair pty;  // keeps a slave descriptor open, so the settings stay for the test to read
  ASSERT_GE(pty.master(), 0);
  StartServices("COM-Line " + pty.slavePath() + " " + GetParam().words + "\n");
  Bytes alert = MakeAlert(60, 0x0101);

  EXPECT_EQ(Forward(alert, "COM-Line", "pager1::desk"), 1u);

  const std::string record = pty.ReadUntil("\r\n");
  AlertFrame frame;
  ASSERT_EQ(DecodeAlertFrame(record, &frame), FrameCheck::Good) << record;
  EXPECT_EQ(frame.alert, std::vector<uint8_t>(alert.begin(), alert.end()));
  EXPECT_EQ(frame.flags, 0x0101);
  EXPECT_EQ(frame.route, "pager1::desk::serbase");
  EXPECT_EQ(OnlyAnswer().code, 0u);

  const termios line = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), GetParam().speed);
  EXPECT_EQ(cfgetispeed(&line), GetParam().speed);
  EXPECT_EQ((line.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
  EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, GetParam().rtsCts);
  EXPECT_EQ((line.c_iflag & IXON) != 0, GetParam().xonXoff);
  queue_.ExpectEveryBlockReleasedOnce();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AlertOnTheLineTest,
    testing::Values(
        LineCase{"Speed19200TwoStopBitsRtsCts", "19200 8 none 2 rtscts 2000", B19200, true, true,
                 false},
        LineCase{"Speed4800XonXoff", "4800 8 none 1 xonxoff 2000", B4800, false, false, true},
        LineCase{"Speed9600NoFlowControl", "9600 8 none 1 none 2000", B9600, false, false, false}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// ---- Alerts that do not get through ---------------------------------------------------------

enum class Line { None, Missing, Stalled };

struct FailureCase {
  const char* name;
  Line line;
  const char* connection;  // the alert's connection
  size_t alertLength;
  DWORD code;        // SerialBase's answer
  const char* note;  // found in the answer's note
};

class UndeliveredAlertTest : public SerialLineForwardingTest,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(UndeliveredAlertTest, ForwardingReturnsZeroAndReleasesEveryBlock) {
  const FailureCase& failure = GetParam();
  PtyPair pty;
  ASSERT_GE(pty.master(), 0);
  std::string device = pty.slavePath();
  if (failure.line == Line::Missing) device = scratch_.path() + "/no-such-folder/ttyS9";
  // The stalled line never has its master side read; its write limit is short.
  StartServices("COM-Line " + device + " 9600 8 none 1 none 100\n");
  Bytes alert = MakeAlert(failure.alertLength, 0);

  EXPECT_EQ(Forward(alert, failure.connection, "pager1"), 0u);

  const Answer answer = OnlyAnswer();
  EXPECT_EQ(answer.code, failure.code) << answer.note;
  EXPECT_NE(answer.note.find(failure.note), std::string::npos) << answer.note;
  EXPECT_EQ(serialBase_->Delivered(), 0u);
  queue_.ExpectEveryBlockReleasedOnce();
}

const FailureCase failures[] = {
    {"UnknownConnection", Line::None, "COM-Other", 40, services::SerialUnknownConnection,
     "unknown connection"},
    {"DeviceThatCannotBeOpened", Line::Missing, "COM-Line", 40, services::SerialDeliveryFailed,
     "cannot open"},
    {"PeerThatStopsReading", Line::Stalled, "COM-Line", 60000, services::SerialDeliveryFailed,
     "write timed out"},
};

INSTANTIATE_TEST_SUITE_P(Failures, UndeliveredAlertTest, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Connection names that are no names -----------------------------------------------------

class UnsafeNameTest : public SerialLineForwardingTest,
                       public testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    SerialLineForwardingTest::TearDown();
  }
  std::string home_;
};

TEST_P(UnsafeNameTest, NameSelectsNothingAndOpensNothing) {
  // Connections whose names the unsafe ones contain, each at a line the test watches.
  PtyPair pty;
  ASSERT_GE(pty.master(), 0);
  const std::string device = pty.slavePath();
  StartServices("x " + device + " 9600 8 none 1 none 2000\n" + "a " + device +
                " 9600 8 none 1 none 2000\n" + "b " + device + " 9600 8 none 1 none 2000\n" +
                "id " + device + " 9600 8 none 1 none 2000\n");
  // The module and SerialBase run with a folder of their own as the current one, below the
  // scratch folder, so that a name taken as a path would leave something there or beside it.
  const std::string inner = scratch_.path() + "/current";
  ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  home_ = home;
  ASSERT_EQ(chdir(inner.c_str()), 0);
  Bytes alert = MakeAlert(40, 0);

  EXPECT_EQ(Forward(alert, GetParam(), "pager1"), 0u);

  const Answer answer = OnlyAnswer();
  EXPECT_EQ(answer.code, services::SerialUnknownConnection);
  EXPECT_EQ(answer.note.compare(0, 18, "unknown connection"), 0) << answer.note;
  EXPECT_EQ(pty.ReadFor(50), "");  // nothing was written to any line
  EXPECT_TRUE(Entries(inner).empty());
  EXPECT_EQ(Entries(scratch_.path()), (std::vector<std::string>{"connections.txt", "current"}))
      << "only the test's own files";
  queue_.ExpectEveryBlockReleasedOnce();
}

const char* const unsafeNames[] = {"../x", "a/b", "$(id)", "a;b", "/dev/null", "x "};
const char* const unsafeNameLabels[] = {"ParentPath", "Slash",    "CommandSubstitution",
                                        "Semicolon",  "Absolute", "TrailingSpace"};

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest, testing::ValuesIn(unsafeNames),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(unsafeNameLabels[info.index]);
                         });

}  // namespace
