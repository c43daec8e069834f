// One serial line, opened on a device and set to a connection's line settings. The build picks
// the platform's implementation: serial_port_posix.cpp (termios) or serial_port_win32.cpp (the
// Win32 comm API); this header is the whole of what the rest of the code sees.
//
// Open: the device is opened without becoming a controlling terminal and without waiting for
// carrier, set to raw 8-bit transfer with the given speed, character format and flow control,
// and the settings are read back; a device that is no serial line, or that does not keep the
// settings, is "cannot configure" and is closed again.
// Write: every byte or failure. The write time limit bounds the whole write (on POSIX also the
// wait until the device has sent what its queue holds), so a peer that stops reading or holds
// the flow control ends it as "write timed out" within the limit; what is still queued then is
// discarded so that closing does not wait either. A partial write is never a success.
// Read: waits at most waitMs for bytes and returns what has arrived, possibly none.
#ifndef KVSERIAL_TESTBED_SERIAL_SERIAL_PORT_H
#define KVSERIAL_TESTBED_SERIAL_SERIAL_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "line_settings.h"
#include "serial_result.h"

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opened, CannotOpen or CannotConfigure. A port already open is closed first.
  SerialResult Open(const std::string& device, const LineSettings& settings);
  // Written, WriteFailed, WriteTimedOut or NotOpen; *written (may be null) gets the bytes that
  // the device accepted.
  SerialResult Write(const void* data, size_t size, unsigned limitMs, size_t* written);
  // Received (with *received 0 when nothing came within waitMs), ReadFailed or NotOpen.
  SerialResult Read(void* buffer, size_t capacity, unsigned waitMs, size_t* received);
  void Close();

  bool IsOpen() const { return handle_ != NoHandle; }
  // The platform's handle: a file descriptor on POSIX, a HANDLE on Windows.
  intptr_t NativeHandle() const { return handle_; }
  // The platform's text for the error behind the last failure ("No such file or directory").
  std::string LastErrorText() const;

 private:
  static const intptr_t NoHandle = -1;  // also the value of INVALID_HANDLE_VALUE

  intptr_t handle_ = NoHandle;
  uint32_t lastError_ = 0;  // errno or GetLastError of the last failure
};

#endif  // KVSERIAL_TESTBED_SERIAL_SERIAL_PORT_H
