#include "module_file_check.h"

#include <windows.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <vector>

#include "default_module_path.h"
#include "escaped_text.h"
#include "outside_file.h"

namespace alerthost {
namespace {

struct ModuleFormat {
  const char* magic;  // the file's first bytes
  size_t size;
  const char* refusal;  // when this alerthost is of another format
};

const ModuleFormat Formats[] = {
    {"\x7f"
     "ELF",
     4, "ELF module: run the Linux alerthost"},
    {"MZ", 2, "PE32 module: run alerthost.exe"},
};
const size_t LongestMagic = 4;

// The format whose first bytes the file starts with; null for any other file.
const ModuleFormat* FormatOf(const std::string& start) {
  for (const ModuleFormat& format : Formats)
    if (start.compare(0, format.size, format.magic, format.size) == 0) return &format;
  return nullptr;
}

bool Exists(const std::string& path) {
  std::string reason;
  return LookAtPath(path, &reason) != FileKind::Missing;
}

bool HasFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// A name in a folder, with the folder's own kind of separator.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + name;
}

#ifdef _WIN32
std::string FullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

std::string CurrentFolder() { return FullPath("."); }
#else
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() >= 1u << 20) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Made whole from the current folder, without its "./" steps, as Windows makes a path whole; it
// is not resolved further, so it still names what the operator named when it does not exist.
std::string FullPath(const std::string& path) {
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, rest.find_first_not_of('/', 1));
  if (!rest.empty() && rest[0] == '/') return rest;
  const std::string folder = CurrentFolder();
  return folder.empty() ? path : folder + "/" + rest;
}
#endif

}  // namespace

ModuleFile FindModuleFile(const std::string& name) {
  ModuleFile file;
  if (HasFolder(name)) {
    file.path = FullPath(name);
    file.found = Exists(file.path);
    file.missing = "no such file";
    return file;
  }
  // Both folders are whole already; a name made whole by the system may change its kind
  // ("NUL" becomes "\\.\NUL").
  const std::string own = ExecutableFolder();
  const std::string current = CurrentFolder();
  for (const std::string& folder : {own, current}) {
    const std::string candidate = InFolder(folder, name);
    if (!folder.empty() && Exists(candidate)) {
      file.path = candidate;
      file.found = true;
      return file;
    }
  }
  file.path = name;
  file.missing = "no such file in alerthost's folder " + QuotedPath(own) +
                 ", in the current folder " + QuotedPath(current) +
                 " or on the loader's search path";
  return file;
}

bool CheckModuleFile(const ModuleFile& file, std::string* refusal) {
  std::string reason;
  const FileKind kind = LookAtPath(file.path, &reason);
  if (kind == FileKind::Missing) {
    if (!HasFolder(file.path)) return true;         // a bare name: the loader searches on
    *refusal = file.found ? reason : file.missing;  // found, then gone or unreadable
    return false;
  }
  if (kind != FileKind::Regular) {
    *refusal = FileKindRefusal(kind);
    return false;
  }
  std::string start;
  if (!ReadFileStart(file.path, LongestMagic, &start, refusal)) return false;
  // The module is of this alerthost's own format, or of none that it knows: the loader judges.
  std::string own;
  const ModuleFormat* format = FormatOf(start);
  if (format == nullptr || !ReadFileStart(ModuleFileName(nullptr), LongestMagic, &own, &reason) ||
      FormatOf(own) == format)
    return true;
  *refusal = format->refusal;
  return false;
}

}  // namespace alerthost
