/*
 * Keeps the module handle with which DescribeAction later loads its texts.
 */
#include "library_entry.h"

#include "plugin_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) PluginState.module = module;
  return TRUE;
}
