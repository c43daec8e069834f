// The POSIX serial port on a real terminal line (a pseudo-terminal): the settings that Open
// puts in force, devices it cannot use, and writes that cannot finish.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "pty_pair.h"
#include "serial_port.h"
#include "serial_test_support.h"

namespace {

using serial_test::ExpectRawLineWith;
using serial_test::Settings;

using serial_test::PtyPair;

// `speed` is the termios constant that the line must report for `settings`.
struct SettingsCase {
  const char* label;
  LineSettings settings;
  speed_t speed;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

class SerialPortSettings : public testing::TestWithParam<SettingsCase> {};

// What the line reports once the port is open. Linux keeps a pseudo-terminal at 8 data bits
// without parity whatever is asked (it carries bytes, not characters on a wire); what the port
// asks for those is checked in RequestedTermios.
TEST_P(SerialPortSettings, AreInForceOnTheLine) {
  const SettingsCase& c = GetParam();
  // Declared before the port, so it is destroyed after it and the line stays up until the port has
  // closed.
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), c.settings), SerialResult::Opened) << port.LastErrorText();
  termios line = {};
  // Asks through the port's own descriptor, so the answer covers the line that the port really
  // opened.
  ASSERT_EQ(tcgetattr(static_cast<int>(port.NativeHandle()), &line), 0);

  EXPECT_EQ(cfgetospeed(&line), c.speed);
  EXPECT_EQ(cfgetispeed(&line), c.speed);
  ExpectRawLineWith(line, c.settings);
  // A blocking descriptor could hold a write to a full line past its time limit.
  EXPECT_NE(fcntl(static_cast<int>(port.NativeHandle()), F_GETFL) & O_NONBLOCK, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SerialPortSettings,
    testing::Values(
        SettingsCase{"Plain", Settings(9600, 8, Parity::None, 1, FlowControl::None), B9600},
        SettingsCase{"EvenTwoStopsRtsCts",
                     Settings(115200, 7, Parity::Even, 2, FlowControl::RtsCts), B115200},
        SettingsCase{"OddXonXoff", Settings(1200, 6, Parity::Odd, 1, FlowControl::XonXoff), B1200},
        SettingsCase{"FiveBitsTwoStops", Settings(110, 5, Parity::None, 2, FlowControl::None),
                     B110},
        SettingsCase{"Fastest", Settings(921600, 8, Parity::Even, 1, FlowControl::RtsCts),
                     B921600}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.label; });

TEST(SerialPortOnPty, ReopeningAppliesTheNewSettings) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), Settings(115200, 7, Parity::Odd, 2, FlowControl::RtsCts)),
            SerialResult::Opened);
  // Makes sure the first settings took effect; otherwise finding RTS/CTS off at the end would
  // prove nothing. The pair's own descriptor can tell, because settings belong to the line and not
  // to one descriptor.
  ASSERT_NE(pty.SlaveSettings().c_cflag & CRTSCTS, 0u);
  // The port is still open here: a second Open has to replace the first without a Close between
  // them.
  ASSERT_EQ(port.Open(pty.slavePath(), Settings(9600, 8, Parity::None, 1, FlowControl::None)),
            SerialResult::Opened);
  const termios line = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
  EXPECT_EQ(line.c_cflag & (CSTOPB | CRTSCTS), 0u);
}

struct UnusableDeviceCase {
  const char* label;
  const char* device;
  SerialResult result;
};

void PrintTo(const UnusableDeviceCase& c, std::ostream* os) { *os << c.label; }

class UnusableDevice : public testing::TestWithParam<UnusableDeviceCase> {};

TEST_P(UnusableDevice, IsRefusedAndLeftClosed) {
  SerialPort port;
  EXPECT_EQ(port.Open(GetParam().device, LineSettings()), GetParam().result);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.LastErrorText().empty());
}

// A missing path and a folder fail at the opening itself. /dev/null opens but has no terminal
// settings, so it fails one step later with the other code.
INSTANTIATE_TEST_SUITE_P(
    Devices, UnusableDevice,
    testing::Values(UnusableDeviceCase{"Missing", "/nonexistent/ttyKV0", SerialResult::CannotOpen},
                    UnusableDeviceCase{"Folder", "/", SerialResult::CannotOpen},
                    UnusableDeviceCase{"NoTerminal", "/dev/null", SerialResult::CannotConfigure}),
    [](const testing::TestParamInfo<UnusableDeviceCase>& info) { return info.param.label; });

TEST(SerialPortOnPty, WritesEveryByteAsItIs) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), LineSettings()), SerialResult::Opened);
  std::string bytes;
  // Covers all 256 byte values, among them those a cooked line would act on. In this run 0x0D is
  // followed by 0x0E, so "\r\n" occurs only where it is appended, and ReadUntil cannot stop early
  // at it.
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  bytes += "\r\n";
  size_t written = 0;
  ASSERT_EQ(port.Write(bytes.data(), bytes.size(), 1000, &written), SerialResult::Written);
  EXPECT_EQ(written, bytes.size());
  EXPECT_EQ(pty.ReadUntil("\r\n"), bytes) << "no output processing (\\n to \\r\\n and the like)";
}

TEST(SerialPortOnPty, ReadsWhatTheOtherEndSends) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), LineSettings()), SerialResult::Opened);
  char buffer[64];
  // Starts at a value that cannot be right, so the check for 0 shows that Read sets the count
  // itself.
  size_t received = 99;
  // With a wait of 0, a quiet line is still a successful read, of no bytes.
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0, &received), SerialResult::Received);
  EXPECT_EQ(received, 0u) << "nothing sent yet";
  // A cooked line would turn the carriage return into a newline and take 0x03 as an interrupt.
  pty.WriteToMaster(std::string("a\rb\n\x03", 5));
  std::string text;
  // The bytes may arrive in several reads, so they are collected over up to 100 tries of 100 ms
  // each.
  for (int tries = 0; tries < 100 && text.size() < 5; ++tries) {
    ASSERT_EQ(port.Read(buffer, sizeof buffer, 100, &received), SerialResult::Received);
    text.append(buffer, received);
  }
  EXPECT_EQ(text, std::string("a\rb\n\x03", 5)) << "no input processing";
}

TEST(SerialPortOnPty, WriteToALineThatIsFullTimesOut) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), LineSettings()), SerialResult::Opened);
  // Nobody reads the master in this test, so the line stays full during the write that follows.
  ASSERT_GT(pty.FillLine(), 0u);
  size_t written = 99;
  EXPECT_EQ(port.Write("more", 4, 50, &written), SerialResult::WriteTimedOut);
  // The count must be set to 0 even though nothing was sent, and a timeout must leave the port
  // open for another try.
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(port.IsOpen());
}

TEST(SerialPortOnPty, WriteLargerThanTheLineHoldsIsAPartialWriteThatTimesOut) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), LineSettings()), SerialResult::Opened);
  // 512 KiB is meant to exceed what the line can buffer while the master is not read. The write
  // then sends a part, and the count has to lie strictly between nothing and everything.
  const std::string large(512 * 1024, 'y');
  size_t written = 0;
  EXPECT_EQ(port.Write(large.data(), large.size(), 50, &written), SerialResult::WriteTimedOut);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, large.size());
}

TEST(SerialPortOnPty, WriteAfterTheOtherEndHasGoneFails) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slavePath(), LineSettings()), SerialResult::Opened);
  // Closing the only master descriptor hangs up the line, although the pair still holds the slave
  // side open.
  pty.CloseMaster();
  // The count is optional: a null pointer is passed for it here.
  EXPECT_EQ(port.Write("x", 1, 1000, nullptr), SerialResult::WriteFailed);
  char byte = 0;
  size_t received = 0;
  // A line that is gone must not look like a quiet one, which gives Received with 0 bytes.
  EXPECT_EQ(port.Read(&byte, 1, 1000, &received), SerialResult::ReadFailed);
}

}  // namespace
