#include "default_module_path.h"

#include <windows.h>

#include <vector>

const char DefaultModuleName[] = "KVSERIAL.alt";

std::string DefaultModulePath() {
  std::vector<char> buffer(260);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return DefaultModuleName;
    if (length < size - 1) break;  // not cut: the whole path is in the buffer
    if (buffer.size() >= 32768) return DefaultModuleName;
    buffer.resize(buffer.size() * 2);
  }
  const std::string executable(buffer.data());
  // Both separators: '\\' on Windows, '/' on POSIX (and accepted by Windows too).
  const size_t separator = executable.find_last_of("/\\");
  if (separator == std::string::npos) return DefaultModuleName;
  return executable.substr(0, separator + 1) + DefaultModuleName;
}
