// The exports of LOADERTEST.DLL, which the loader tests reach through GetProcAddress only.
#ifndef LOADER_TEST_DLL_H
#define LOADER_TEST_DLL_H

#include <windows.h>

extern "C" {

// How often DllMain saw DLL_PROCESS_ATTACH.
LONG WINAPI LoaderTestAttachCount(void);
// The module handle that DllMain was given with DLL_PROCESS_ATTACH.
HINSTANCE WINAPI LoaderTestAttachInstance(void);
// Whether the module's static initialiser had run when DllMain saw DLL_PROCESS_ATTACH.
BOOL WINAPI LoaderTestInitialisedBeforeAttach(void);
// LoaderDependencyValue() of LOADERDEP.DLL, plus one.
int WINAPI LoaderTestDependencyValue(void);
}

#endif
