// AlertHandler0: the module's only export, through which the host asks for the action's
// description and has it carried out; its commands and records are the host's (action_records.h).
// No exception leaves it.
#ifndef KVSERIAL_PLUGIN_ALERT_HANDLER_H
#define KVSERIAL_PLUGIN_ALERT_HANDLER_H

#include <windows.h>

#include "action_records.h"
#include "alert_record.h"

extern "C" DWORD WINAPI AlertHandler0(DWORD command, AlertRecord* alert,
                                      const char* const* parameters, ActionInfo* actionInfo,
                                      DWORD* infoSize, char* route) noexcept;

#endif  // KVSERIAL_PLUGIN_ALERT_HANDLER_H
