// The one export of LOADERDEP.DLL, the loader test module's dependency. It is a plain C function
// (no stdcall decoration), so the import library that the linker writes for LOADERDEP.DLL links
// LOADERTEST.DLL to it as is.
#ifndef LOADER_DEPENDENCY_H
#define LOADER_DEPENDENCY_H

#define LOADER_DEPENDENCY_VALUE 4711

extern "C" int LoaderDependencyValue(void);

#endif
