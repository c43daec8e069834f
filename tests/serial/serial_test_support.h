// Helpers for the serial delivery tests: line settings, alert records of a given size and flags,
// and a file of the test's own in the temporary folder.
#ifndef KVSERIAL_TESTS_SERIAL_SERIAL_TEST_SUPPORT_H
#define KVSERIAL_TESTS_SERIAL_SERIAL_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "line_settings.h"

namespace serial_test {

// Line settings from their five words, as a connections file gives them (write limit left as is).
LineSettings Settings(unsigned speed, unsigned bits, Parity parity, unsigned stop,
                      FlowControl flow);

// An alert record of `length` bytes (at least 24): its length word, a pattern that differs from
// byte to byte, and `flags` at offset 22.
std::vector<uint8_t> MakeAlert(size_t length, uint16_t flags);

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
