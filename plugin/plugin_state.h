// The plug-in's process-wide state: one instance per process, no lock. The label table and the
// label buffer live as long as the module is loaded, so the pointers that a describe call hands
// to the host stay valid after it returns.
#ifndef KVSERIAL_PLUGIN_PLUGIN_STATE_H
#define KVSERIAL_PLUGIN_PLUGIN_STATE_H

#include <windows.h>

#include "action_records.h"

// Bytes of room for a parameter label, the terminating NUL included.
const DWORD LabelCapacity = 64;

struct PluginStateRecord {
  HMODULE module;  // the plug-in's own module, from process attach; null before it
  const char* parameterLabels[ParameterCount];  // entry 0 is (re)set by every describe call
  char labelBuffer[LabelCapacity];              // text 1372, loaded by every describe call
};

extern PluginStateRecord PluginState;

#endif  // KVSERIAL_PLUGIN_PLUGIN_STATE_H
