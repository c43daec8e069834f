/*
 * Static storage zeroes PluginState, so its pointers are null until set.
 */
#include "plugin_state.h"

PluginStateRecord PluginState;
