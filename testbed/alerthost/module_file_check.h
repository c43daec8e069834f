// What alerthost finds out about a module file before it hands the name to LoadLibraryA, so that
// nothing waits and a person is told what the name names: a folder, a FIFO or a device is
// refused by its kind (a loader would open a FIFO and wait for a writer for ever), and a module
// built for the other platform is refused with the alerthost that runs it. Loading the ELF32
// module into alerthost.exe under Wine would not even fail cleanly: Wine maps an ELF file as a
// library of its own, with its sanitizer runtime, which then aborts the process because it was
// not loaded first.
#ifndef KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H
#define KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H

#include <string>

// The file that LoadLibraryA takes for this name, as far as alerthost can tell: the path itself
// when it names a folder; for a bare name the file in alerthost's own folder, else the one in
// the current folder (the first places that the loaders of both platforms search); "" when
// neither holds one, and the loader searches on.
std::string FileTheLoaderTakes(const std::string& name);

// False, with *refusal ("is a directory", "PE32 module: run alerthost.exe", "cannot be read:
// Permission denied"), when that file is no module that this alerthost can load. A name that
// names no file is left to the loader, which says so in its own words.
bool CheckModuleFile(const std::string& name, std::string* refusal);

#endif  // KVSERIAL_TESTBED_ALERTHOST_MODULE_FILE_CHECK_H
