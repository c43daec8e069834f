// Which device names go through the Win32 device namespace.
#include <gtest/gtest.h>

#include "win32_device_name.h"

namespace {

struct DeviceNameCase {
  const char* device;
  const char* opened;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failing case is identified by its device name.
void PrintTo(const DeviceNameCase& c, std::ostream* os) { *os << c.device; }

class Win32DeviceNames : public testing::TestWithParam<DeviceNameCase> {};

TEST_P(Win32DeviceNames, ComPortsGoThroughTheDeviceNamespace) {
  EXPECT_EQ(Win32DeviceName(GetParam().device), GetParam().opened);
}

// COM with a number from the tested 1, 3, 12 and 256 gains the prefix and keeps its letter case. A
// name that already has it is not prefixed twice, and COM0, COM1000 or a trailing letter leaves
// the name as it was.
INSTANTIATE_TEST_SUITE_P(
    Names, Win32DeviceNames,
    testing::Values(DeviceNameCase{"COM1", "\\\\.\\COM1"}, DeviceNameCase{"COM12", "\\\\.\\COM12"},
                    DeviceNameCase{"com3", "\\\\.\\com3"},
                    DeviceNameCase{"COM256", "\\\\.\\COM256"},
                    DeviceNameCase{"\\\\.\\COM4", "\\\\.\\COM4"}, DeviceNameCase{"COM0", "COM0"},
                    DeviceNameCase{"COM", "COM"}, DeviceNameCase{"COM1000", "COM1000"},
                    DeviceNameCase{"COM1x", "COM1x"}, DeviceNameCase{"/dev/ttyS0", "/dev/ttyS0"},
                    DeviceNameCase{"LPT1", "LPT1"}));

}  // namespace
