#include "module_file_check.h"

#include "default_module_path.h"
#include "outside_file.h"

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

}  // namespace

std::string FileTheLoaderTakes(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  const std::string folder = ExecutableFolder();
  if (!folder.empty() && Exists(folder + name)) return folder + name;
  if (Exists(name)) return name;
  return std::string();
}

bool CheckModuleFile(const std::string& name, std::string* refusal) {
  const std::string file = FileTheLoaderTakes(name);
  if (file.empty()) return true;
  std::string reason;
  const FileKind kind = LookAtPath(file, &reason);
  if (kind == FileKind::Missing) return true;
  if (kind != FileKind::Regular) {
    *refusal = FileKindRefusal(kind);
    return false;
  }
  std::string start;
  if (!ReadFileStart(file, LongestMagic, &start, refusal)) return false;
  // The module is of this alerthost's own format, or of none that it knows: the loader judges.
  std::string own;
  const ModuleFormat* format = FormatOf(start);
  if (format == nullptr || !ReadFileStart(ModuleFileName(nullptr), LongestMagic, &own, &reason) ||
      FormatOf(own) == format)
    return true;
  *refusal = format->refusal;
  return false;
}
