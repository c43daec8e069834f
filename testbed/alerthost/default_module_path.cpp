#include "default_module_path.h"

#include <vector>

const char DefaultModuleName[] = "KVSERIAL.alt";

namespace {

// The longest path that the system's wide calls take; no module's name is longer.
const size_t LongestModulePath = 32768;

}  // namespace

std::string ModuleFileName(HMODULE module) {
  std::vector<char> buffer(260);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameA(module, buffer.data(), size);
    if (length == 0) return std::string();
    if (length < size - 1) return std::string(buffer.data(), length);  // not cut: the whole path
    if (buffer.size() >= LongestModulePath) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableFolder() {
  const std::string executable = ModuleFileName(nullptr);
  // Both separators: '\\' on Windows, '/' on POSIX (and accepted by Windows too).
  const size_t separator = executable.find_last_of("/\\");
  if (separator == std::string::npos) return std::string();
  return executable.substr(0, separator + 1);
}

std::string DefaultModulePath() {
  const std::string folder = ExecutableFolder();
  return folder.empty() ? std::string(DefaultModuleName) : folder + DefaultModuleName;
}
