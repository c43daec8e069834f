#include <windows.h>

#include <vector>

#include "version_resource_reader.h"

namespace {

// A value of the resource's first translation, "" when it has none.
std::string StringValue(std::vector<char>& data, const char* name) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT size = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &size) ||
      size < sizeof(Translation))
    return std::string();
  char path[96];
  snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translations[0].language,
           translations[0].codePage, name);
  char* value = nullptr;
  if (!VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &size) || size == 0)
    return std::string();
  return std::string(value, strnlen(value, size));
}

}  // namespace

ModuleVersion ReadModuleVersion(const std::string& path) {
  ModuleVersion read;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) {
    read.why = GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND ||
                       GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND
                   ? "the file has no version resource"
                   : "no version resource read (error " + std::to_string(GetLastError()) + ")";
    return read;
  }
  std::vector<char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
      !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    read.why = "the version resource cannot be read";
    return read;
  }
  read.found = true;
  read.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionLS));
  read.build = StringValue(data, "PrivateBuild");
  if (read.build.empty()) read.build = StringValue(data, "Comments");
  return read;
}
