// Helpers for the serial delivery tests: line settings, alert records of a given size and flags,
// their framed records, the checks of a raw POSIX line, and a file of the test's own in the
// temporary folder.
#ifndef KVSERIAL_TESTS_SERIAL_SERIAL_TEST_SUPPORT_H
#define KVSERIAL_TESTS_SERIAL_SERIAL_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "line_settings.h"

struct termios;

namespace serial_test {

// Line settings from their five words, as a connections file gives them (write limit left as is).
LineSettings Settings(unsigned speed, unsigned bits, Parity parity, unsigned stop,
                      FlowControl flow);

// An alert record of `length` bytes (at least 24): its length word, a pattern that differs from
// byte to byte, and `flags` at offset 22.
std::vector<uint8_t> MakeAlert(size_t length, uint16_t flags);

// `alert` with its length word (offset 0) or its flags (offset 22) replaced, little-endian as the
// record holds them; the alert is at least as long as the word's end.
std::vector<uint8_t> WithLengthWord(std::vector<uint8_t> alert, uint16_t length);
std::vector<uint8_t> WithFlags(std::vector<uint8_t> alert, uint16_t flags);

// The framed record of `alert` and `route`, as the serial service writes it to the line; the
// encoder must accept them.
std::string EncodeFrame(const std::vector<uint8_t>& alert, const std::string& route);

// POSIX only (serial_test_support_posix.cpp): what every line that the serial port sets up for
// `settings` holds, whatever else the device keeps of what was asked: the stop bits, the flow
// control and the parity check as set, the receiver on with the modem lines ignored, and raw
// bytes (no line editing, echo, signals or translation in either direction), each read returning
// at once with what is there.
void ExpectRawLineWith(const termios& line, const LineSettings& settings);

// A file in the temporary folder, holding `contents`, for as long as the object lives. Its name
// is `name` behind the running test's own name.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace serial_test

#endif  // KVSERIAL_TESTS_SERIAL_SERIAL_TEST_SUPPORT_H
