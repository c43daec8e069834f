/*
 * Loads the module for each test, finds its handler and calls it with patterned buffers, so that
 * stray writes show up by comparison. SetUp fills module_ and handler_, which Call depends on, and
 * TearDown gives the load back. A test copies its HostArguments before the call and compares the
 * copy with the original afterwards.
 */
#include "module_host.h"

#include <string.h>

namespace {

const char ModuleFileName[] = "KVSERIAL.alt";

BYTE PatternByte(unsigned seed, size_t position) {
  // Seed 0 gives 0xAE at position 0 and 0x95 at position 1. As 37 is odd, bytes less than 256
  // positions apart differ, so a shifted byte shows.
  return static_cast<BYTE>(0xA5u ^ (seed * 0x3Bu) ^ (position * 37u + 11u));
}

template <typename Buffer>
void FillPattern(Buffer& buffer, unsigned seed) {
  for (size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = static_cast<typename Buffer::value_type>(PatternByte(seed, i));
}

}  // namespace

DWORD ReadLittleEndian32(const BYTE* bytes) {
  // Each byte is widened before its shift, as a top byte of 0x80 or more would overflow a signed
  // int.
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
         static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

void WriteLittleEndian32(BYTE* bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

HostArguments::HostArguments(unsigned seed) {
  FillPattern(actionInfo, seed);
  infoSize = 0xA5A5A5A5u ^ seed;
  // Each buffer gets its own seed, so data copied from one to another at the same position shows.
  FillPattern(alert, seed + 1);
  FillPattern(route, seed + 2);
  FillPattern(connectionName, seed + 3);
  connectionName.back() = '\0';
  parameters[0] = connectionName.data();
}

testing::AssertionResult SameBytes(const BYTE* expected, const BYTE* actual, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (expected[i] != actual[i])
      return testing::AssertionFailure() << "byte " << i << " is " << unsigned(actual[i])
                                         << ", expected " << unsigned(expected[i]);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult SameAlertArguments(const HostArguments& before,
                                            const HostArguments& after) {
  // A copy of HostArguments still points at the original's connectionName, so the pointers match
  // for a copy but not for two objects built from the same seed.
  if (after.parameters[0] != before.parameters[0])
    return testing::AssertionFailure() << "the parameter array was rewritten";
  if (testing::AssertionResult same = SameBuffer(before.alert, after.alert); !same)
    return testing::AssertionFailure() << "alert: " << same.message();
  if (testing::AssertionResult same = SameBuffer(before.connectionName, after.connectionName);
      !same)
    return testing::AssertionFailure() << "connection name: " << same.message();
  if (testing::AssertionResult same = SameBuffer(before.route, after.route); !same)
    return testing::AssertionFailure() << "route: " << same.message();
  return testing::AssertionSuccess();
}

void LoadedModule::SetUp() {
  module_ = LoadLibraryA(ModuleFileName);
  ASSERT_NE(module_, nullptr) << "cannot load " << ModuleFileName << ", error " << GetLastError();
  // A FARPROC converts to any function type through the catch-all void(*)(void).
  const FARPROC proc = GetProcAddress(module_, "AlertHandler0");
  ASSERT_NE(proc, nullptr) << ModuleFileName << " does not export AlertHandler0";
  handler_ = reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
}

void LoadedModule::TearDown() {
  // TearDown runs even when an assertion in SetUp failed, so the handle may be null.
  if (module_ != nullptr) FreeLibrary(module_);
}

DWORD LoadedModule::Call(DWORD command, HostArguments& host) const {
  return handler_(command, host.alert.data(), host.parameters, host.actionInfo.data(),
                  &host.infoSize, host.route.data());
}
