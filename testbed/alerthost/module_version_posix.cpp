#include "module_version.h"

// The POSIX lane's module is an ELF shared object: it has no resources, and the version it was
// built as is the one alerthost itself shows.
ModuleVersion ReadModuleVersion(const std::string&) {
  ModuleVersion read;
  read.why = "an ELF module carries no version resource";
  return read;
}
