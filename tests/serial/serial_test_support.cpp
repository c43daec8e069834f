/*
 * Builds the inputs of the serial tests: line settings, patterned alert records, their encoded
 * frames and short-lived files. MakeAlert fills a record, then passes it through the same two word
 * setters that tests use to alter one. TempFile takes its path from the running test, creates the
 * file on construction and removes it on destruction.
 */
#include "serial_test_support.h"

#include <unistd.h>

#include <stdio.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "alert_frame.h"

namespace serial_test {

LineSettings Settings(unsigned speed, unsigned bits, Parity parity, unsigned stop,
                      FlowControl flow) {
  LineSettings settings;
  settings.speed = speed;
  settings.dataBits = bits;
  settings.parity = parity;
  settings.stopBits = stop;
  settings.flow = flow;
  return settings;
}

namespace {

std::vector<uint8_t> WithWord(std::vector<uint8_t> alert, size_t offset, uint16_t word) {
  // Low byte first: 0x1234 is stored as 34 12. at() throws when the record ends before offset + 2.
  alert.at(offset) = static_cast<uint8_t>(word & 0xFF);
  alert.at(offset + 1) = static_cast<uint8_t>(word >> 8);
  return alert;
}

}  // namespace

std::vector<uint8_t> WithLengthWord(std::vector<uint8_t> alert, uint16_t length) {
  return WithWord(std::move(alert), 0, length);
}

std::vector<uint8_t> WithFlags(std::vector<uint8_t> alert, uint16_t flags) {
  return WithWord(std::move(alert), 22, flags);
}

std::vector<uint8_t> MakeAlert(size_t length, uint16_t flags) {
  std::vector<uint8_t> alert(length);
  // 37 is odd, so the values (11, 48, 85, ...) repeat only after 256 bytes.
  for (size_t i = 0; i < length; ++i) alert[i] = static_cast<uint8_t>(i * 37 + 11);
  return WithFlags(WithLengthWord(std::move(alert), static_cast<uint16_t>(length)), flags);
}

std::string EncodeFrame(const std::vector<uint8_t>& alert, const std::string& route) {
  std::string record;
  std::string reason;
  EXPECT_TRUE(EncodeAlertFrame(alert.data(), alert.size(), route, &record, &reason)) << reason;
  return record;
}

namespace {

// The running test's full name and the process, fit for a file name, so that test processes
// running side by side (one case in two lanes or two checkouts at once) never share a file.
std::string TestFilePrefix() {
  // Null outside a running test, so a TempFile must be made within one.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = std::string("kvserial_") + std::to_string(getpid()) + "_" +
                       test->test_suite_name() + "_" + test->name();
  // Parameterised tests have '/' in their names, which would otherwise split the path into
  // folders.
  for (char& c : prefix) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return prefix + "_";
}

}  // namespace

TempFile::TempFile(const std::string& name, const std::string& contents)
    : path_(testing::TempDir() + TestFilePrefix() + name) {
  FILE* file = fopen(path_.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path_;
  // A constructor cannot use ASSERT_NE, so it returns here before fwrite gets a null stream.
  if (file == nullptr) return;
  EXPECT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
  fclose(file);
}

TempFile::~TempFile() { remove(path_.c_str()); }

}  // namespace serial_test
