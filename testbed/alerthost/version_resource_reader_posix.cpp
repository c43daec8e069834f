#include "outside_file.h"
#include "version_resource_reader.h"

// The POSIX lane's module is an ELF shared object: it has no resources, and the version it was
// built as is the one alerthost itself shows. Another file is named as what it is.
ModuleVersion ReadModuleVersion(const std::string& path) {
  ModuleVersion read;
  std::string start;
  if (!ReadFileStart(path, 4, &start, &read.why)) return read;
  read.why = start == "\x7f"
                      "ELF"
                 ? "an ELF module carries no version resource"
                 : "not an ELF module: this alerthost reads no version resource of it";
  return read;
}
