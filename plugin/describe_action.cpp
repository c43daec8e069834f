/*
 * Fills the host's record with texts found through the handle that DllMain stored, so process
 * attach must come first.
 */
#include "describe_action.h"

#include "action_texts.h"
#include "load_text.h"
#include "plugin_state.h"

DWORD DescribeAction(ActionInfo* actionInfo, DWORD* infoSize) {
  actionInfo->size = sizeof(ActionInfo);
  LoadText(IDS_ACTION_DESCRIPTION, PluginState.module, actionInfo->description,
           DescriptionCapacity);
  actionInfo->reserved1 = 0;
  actionInfo->reserved2 = 0;
  actionInfo->parameterCount = ParameterCount;
  // Process-wide storage keeps the label reachable after the return; a repeated call rewrites the
  // same buffer.
  PluginState.parameterLabels[0] = PluginState.labelBuffer;
  actionInfo->parameterLabels = PluginState.parameterLabels;
  LoadText(IDS_CONNECTION_LABEL, PluginState.module, PluginState.labelBuffer, LabelCapacity);
  *infoSize = actionInfo->size;
  return 1;
}
