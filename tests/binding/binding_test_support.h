// What the binding tests read off the library that binding loaded: its call log, through the
// stand-in's control exports, found with GetProcAddress (the test executables do not link the
// library: they must also run where it is missing or unloadable).
#ifndef KVSERIAL_TESTS_BINDING_BINDING_TEST_SUPPORT_H
#define KVSERIAL_TESTS_BINDING_BINDING_TEST_SUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

#include "entry_point_names.h"
#include "ipc_entry_points.h"

// The call log of the loaded WKVIPC32.DLL; empty when it is not loaded.
std::vector<std::string> LoadedLibraryCalls();

// Why a case that needs the library unbound skips itself in a process where an earlier case bound
// it: a binding lasts until the process ends, so only a process of its own can judge the case,
// and ctest gives it one.
extern const char LibraryAlreadyBoundNote[];

// The names of the table's entry points that binding filled in, in the order of
// entry_point_names.h.
std::vector<std::string> BoundEntryPoints(const IpcEntryPointsRecord& table);

// How many logged calls start with `prefix`.
int CallsStartingWith(const std::string& prefix);

// Position of the first logged call that starts with `prefix`, or -1.
int FirstCallStartingWith(const std::string& prefix);

#endif  // KVSERIAL_TESTS_BINDING_BINDING_TEST_SUPPORT_H
