// The module's library entry, which the platform's loader calls at load and unload and when
// threads start and end. Process attach records the module handle, which every text is then
// loaded from; every other reason does nothing. The result is TRUE for every reason, so a load
// never fails here.
#ifndef KVSERIAL_PLUGIN_LIBRARY_ENTRY_H
#define KVSERIAL_PLUGIN_LIBRARY_ENTRY_H

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

#endif  // KVSERIAL_PLUGIN_LIBRARY_ENTRY_H
