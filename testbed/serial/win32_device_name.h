// The name CreateFileA needs for a device of the connections file on Windows. Only COM1 to
// COM9 are reserved names that open as written; every COM port opens through the device
// namespace, so "COM3" and "COM12" become "\\.\COM3" and "\\.\COM12". Any other name, one
// already in the device namespace included, is passed as written.
#ifndef KVSERIAL_TESTBED_SERIAL_WIN32_DEVICE_NAME_H
#define KVSERIAL_TESTBED_SERIAL_WIN32_DEVICE_NAME_H

#include <string>

std::string Win32DeviceName(const std::string& device);

#endif  // KVSERIAL_TESTBED_SERIAL_WIN32_DEVICE_NAME_H
