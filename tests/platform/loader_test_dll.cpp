// LOADERTEST.DLL: records what DllMain saw at DLL_PROCESS_ATTACH, and imports one function from
// LOADERDEP.DLL, so that a test can show GetProcAddress does not reach into a dependency.
#include "loader_test_dll.h"

#include "loader_dependency.h"

namespace {

bool initialised = false;
LONG attachCount = 0;
HINSTANCE attachInstance = nullptr;
bool initialisedBeforeAttach = false;

// Run by the module's static initialisation, which must come before DllMain.
struct StaticInitialiser {
  StaticInitialiser() { initialised = true; }
} staticInitialiser;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++attachCount;
    attachInstance = instance;
    initialisedBeforeAttach = initialised;
  }
  return TRUE;
}

extern "C" {

LONG WINAPI LoaderTestAttachCount(void) { return attachCount; }

HINSTANCE WINAPI LoaderTestAttachInstance(void) { return attachInstance; }

BOOL WINAPI LoaderTestInitialisedBeforeAttach(void) { return initialisedBeforeAttach; }

int WINAPI LoaderTestDependencyValue(void) { return LoaderDependencyValue() + 1; }
}
