// What alerthost --version says of the module: the version resource of the file, read without
// loading it, so that a module that cannot be loaded still shows which build it is.
#ifndef KVSERIAL_TESTBED_ALERTHOST_VERSION_RESOURCE_READER_H
#define KVSERIAL_TESTBED_ALERTHOST_VERSION_RESOURCE_READER_H

#include <string>

struct ModuleVersion {
  bool found = false;   // the file has a version resource
  std::string version;  // its FileVersion, "1.0.0.0"
  std::string build;    // its PrivateBuild or Comments (the commit of its build); may be empty
  std::string why;      // without one: why, "the file has no version resource"
};

ModuleVersion ReadModuleVersion(const std::string& path);

#endif  // KVSERIAL_TESTBED_ALERTHOST_VERSION_RESOURCE_READER_H
