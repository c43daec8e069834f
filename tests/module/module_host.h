// A host's view of KVSERIAL.alt, for the tests that load the built module the way the alert
// manager does: LoadLibraryA by file name (found in the folder of the test executable), then
// GetProcAddress("AlertHandler0"). The host's records are plain bytes at the offsets of the host
// boundary, read and written little-endian, so the tests do not share the module's declarations
// of them.
#ifndef KVSERIAL_TESTS_MODULE_MODULE_HOST_H
#define KVSERIAL_TESTS_MODULE_MODULE_HOST_H

#include <windows.h>

#include <gtest/gtest.h>

#include <stddef.h>

#include <array>

// The handler as a host declares it: six 32-bit arguments, the callee removes them.
typedef DWORD(WINAPI* AlertHandlerProc)(DWORD command, void* alert, void* parameters,
                                        void* actionInfo, void* infoSize, void* route);

// The ActionInfo record at the host boundary.
const size_t ActionInfoSize = 148;
const size_t SizeOffset = 0;
const size_t DescriptionOffset = 4;
const size_t DescriptionRoom = 128;
const size_t Reserved1Offset = 132;
const size_t Reserved2Offset = 136;
const size_t ParameterCountOffset = 140;
const size_t ParameterLabelsOffset = 144;

typedef std::array<BYTE, ActionInfoSize> ActionInfoBytes;

// The room a host gives behind the route pointer: the module may write up to here, never past.
const size_t HostRouteRoom = 256;

DWORD ReadLittleEndian32(const BYTE* bytes);
void WriteLittleEndian32(BYTE* bytes, DWORD value);

// Everything a host hands the module in one call, each buffer filled with a pattern that
// depends on the position and on `seed`, so a byte written, moved or cleared shows.
struct HostArguments {
  explicit HostArguments(unsigned seed);

  ActionInfoBytes actionInfo;
  DWORD infoSize;
  std::array<BYTE, 64> alert;
  std::array<char, HostRouteRoom> route;
  std::array<char, 32> connectionName;
  const char* parameters[1];
};

// The first offset at which two byte ranges differ, or success.
testing::AssertionResult SameBytes(const BYTE* expected, const BYTE* actual, size_t size);

template <typename Buffer>
testing::AssertionResult SameBuffer(const Buffer& expected, const Buffer& actual) {
  return SameBytes(reinterpret_cast<const BYTE*>(expected.data()),
                   reinterpret_cast<const BYTE*>(actual.data()), sizeof expected);
}

// The alert, the parameter array and its text, and the route are as in `before`.
testing::AssertionResult SameAlertArguments(const HostArguments& before,
                                            const HostArguments& after);

class LoadedModule : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DWORD Call(DWORD command, HostArguments& host) const;

  HMODULE module_ = nullptr;
  AlertHandlerProc handler_ = nullptr;
};

#endif  // KVSERIAL_TESTS_MODULE_MODULE_HOST_H
