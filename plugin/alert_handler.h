// AlertHandler0: the module's only export (ordinal 1, undecorated), through which the host asks
// for the action's description and has it carried out. stdcall with six 32-bit arguments.
//
//   command 0  describe: fills actionInfo and *infoSize; result 1
//   command 1  forward the alert with its parameter values and route text; result 1 or 0
//   2, 3, 4    nothing, no argument is read; result 1
//   otherwise  nothing, no argument is read; result 0 (the comparison is unsigned)
//
// No exception leaves it.
#ifndef KVSERIAL_PLUGIN_ALERT_HANDLER_H
#define KVSERIAL_PLUGIN_ALERT_HANDLER_H

#include <windows.h>

#include "action_info.h"
#include "alert_record.h"

enum AlertCommand : DWORD {
  CommandDescribe = 0,
  CommandForward = 1,
  CommandReserved2 = 2,
  CommandReserved3 = 3,
  CommandReserved4 = 4,
};

extern "C" DWORD WINAPI AlertHandler0(DWORD command, AlertRecord* alert,
                                      const char* const* parameters, ActionInfo* actionInfo,
                                      DWORD* infoSize, char* route) noexcept;

#endif  // KVSERIAL_PLUGIN_ALERT_HANDLER_H
