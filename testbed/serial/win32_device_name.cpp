/*
 * Recognises "COM" plus a number from 1 to 999 by its form alone, in either letter case, without
 * asking the system whether such a port exists.
 */
#include "win32_device_name.h"

namespace {

bool IsComPortName(const std::string& device) {
  if (device.size() < 4 || device.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i) {
    const char c = static_cast<char>(device[i] | 0x20);  // lower case for letters
    if (c != "com"[i]) return false;
  }
  // No leading zero: "COM0" and "COM01" are passed on unprefixed.
  if (device[3] < '1' || device[3] > '9') return false;
  for (size_t i = 4; i < device.size(); ++i) {
    if (device[i] < '0' || device[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string Win32DeviceName(const std::string& device) {
  if (IsComPortName(device)) return "\\\\.\\" + device;
  return device;
}
