// What the serial port and a delivery make of a device that is not there or is no serial line,
// on either platform: the same codes, a note that names the device, nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_delivery.h"
#include "serial_port.h"
#include "serial_test_support.h"

namespace {

TEST(SerialPortOpen, MissingDeviceCannotBeOpened) {
  SerialPort port;
  EXPECT_EQ(port.Open("kvserial-no-such-device", LineSettings()), SerialResult::CannotOpen);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.LastErrorText().empty());
}

TEST(SerialPortOpen, PlainFileCannotBeConfigured) {
  const serial_test::TempFile file("plain", "not a serial line");
  SerialPort port;
  EXPECT_EQ(port.Open(file.path(), LineSettings()), SerialResult::CannotConfigure);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortOpen, PortThatIsNotOpenNeitherWritesNorReads) {
  SerialPort port;
  size_t count = 99;
  EXPECT_EQ(port.Write("x", 1, 100, &count), SerialResult::NotOpen);
  EXPECT_EQ(count, 0u);
  char byte = 0;
  count = 99;
  EXPECT_EQ(port.Read(&byte, 1, 0, &count), SerialResult::NotOpen);
  EXPECT_EQ(count, 0u);
}

struct DeliveryFailureCase {
  const char* label;
  bool plainFile;  // the device is a plain file; otherwise it does not exist
  SerialResult result;
  const char* note;
};

void PrintTo(const DeliveryFailureCase& c, std::ostream* os) { *os << c.label; }

class DeliveryToNoLine : public testing::TestWithParam<DeliveryFailureCase> {};

TEST_P(DeliveryToNoLine, FailsWithANoteThatNamesTheDevice) {
  const DeliveryFailureCase& c = GetParam();
  const serial_test::TempFile file("device", "before");
  const std::string device = c.plainFile ? file.path() : file.path() + "-missing";
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Pager " + device + " 9600 8 none 1 none 2000\n", &errors));
  const std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  const DeliveryOutcome outcome = DeliverAlert(table, "Pager", alert.data(), alert.size(), "r");
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.note.find(std::string(c.note) + " '" + device +
                              "' for 'Pager' (9600 8 none 1 "
                              "none 2000 ms): "),
            0u)
      << outcome.note;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeliveryToNoLine,
    testing::Values(DeliveryFailureCase{"Missing", false, SerialResult::CannotOpen, "cannot open"},
                    DeliveryFailureCase{"PlainFile", true, SerialResult::CannotConfigure,
                                        "cannot configure"}),
    [](const testing::TestParamInfo<DeliveryFailureCase>& info) { return info.param.label; });

// The alert is checked before the line is touched: a device that would fail to configure is
// not even opened.
TEST(DeliveryOfBadAlert, IsRejectedBeforeTheDeviceIsOpened) {
  const serial_test::TempFile file("device", "");
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Pager " + file.path() + " 9600 8 none 1 none 2000\n", &errors));
  std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  alert[0] = 200;
  const DeliveryOutcome outcome = DeliverAlert(table, "Pager", alert.data(), alert.size(), "r");
  EXPECT_EQ(outcome.result, SerialResult::AlertRejected);
  EXPECT_EQ(outcome.note,
            "alert for 'Pager' not sent: alert length word 200 differs from its 24 bytes");
}

}  // namespace
