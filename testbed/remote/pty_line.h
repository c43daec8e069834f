// PtyLine: a serial line that serialremote makes for itself, a pseudo-terminal pair. The slave
// side is the device a connection names (its path is what Open gives back); serialremote reads
// the master side, where whatever is written to the slave arrives, as it reads a real device.
//
// The line keeps a slave descriptor of its own open for as long as it lives, so that the line
// stays up between the serial service's deliveries (each opens and closes the device) and the
// settings in force stay in force. POSIX only: on Windows, Open fails with a message.
#ifndef KVSERIAL_TESTBED_REMOTE_PTY_LINE_H
#define KVSERIAL_TESTBED_REMOTE_PTY_LINE_H

#include <stddef.h>

#include <string>

#include "line_settings.h"
#include "serial_result.h"

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Makes the pair and sets the slave side raw with the given settings. False, with *error
  // saying why, when it cannot.
  bool Open(const LineSettings& settings, std::string* error);
  // The slave side's path, "/dev/pts/7".
  const std::string& SlavePath() const { return slavePath_; }
  // As SerialPort::Read: Received (possibly nothing within waitMs) or ReadFailed.
  SerialResult Read(void* buffer, size_t capacity, unsigned waitMs, size_t* received);
  // The platform's text for the last failure.
  std::string LastErrorText() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  int lastError_ = 0;
  std::string slavePath_;
};

#endif  // KVSERIAL_TESTBED_REMOTE_PTY_LINE_H
