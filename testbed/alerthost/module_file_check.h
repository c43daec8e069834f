// What alerthost finds out about a module file before it hands the name to LoadLibraryA, so that
// nothing waits and a person is told what the name names: a folder, a FIFO or a device is
// refused by its kind (a loader would open a FIFO and wait for a writer for ever), and a module
// built for the other platform is refused with the alerthost that runs it. Loading the ELF32
// module into alerthost.exe under Wine would not even fail cleanly: Wine maps an ELF file as a
// library of its own, with its sanitizer runtime, which then aborts the process because it was
// not loaded first.
//
// The loader is then given the file's full path. Windows searches its own list of folders for a
// relative name ("./KVSERIAL.alt" among them), the program's folder first, so the name alone
// could load another copy than the one the operator named, and another than --version reads.
#ifndef KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H
#define KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H

#include <string>

namespace alerthost {

// The file that alerthost takes for a module's name.
struct ModuleFile {
  // The full path: of the name itself when it names a folder; for a bare name of the file in
  // alerthost's own folder, else of the one in the current folder (the first places that the
  // loaders of both platforms search). Without such a file, the name's full path (a bare name:
  // the name itself).
  std::string path;
  bool found = false;
  // When nothing is there: "no such file"; for a bare name, which the loader then looks for on
  // its own search path, "no such file in alerthost's folder '...', in the current folder '...'
  // or on the loader's search path".
  std::string missing;
};

ModuleFile FindModuleFile(const std::string& name);

// False, with *refusal ("is a directory", "PE32 module: run alerthost.exe", "cannot be read:
// Permission denied", "no such file"), when the file found is no module that this alerthost can
// load. A bare name found nowhere is left to the loader's search.
bool CheckModuleFile(const ModuleFile& file, std::string* refusal);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H
