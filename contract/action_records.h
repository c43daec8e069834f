// What a host of the alert action relies on: the commands of AlertHandler0, the ActionInfo record
// in which command 0 describes the action, and the order of the action's parameter values.
// AlertHandler0 is the module's only export (ordinal 1, undecorated), stdcall with six 32-bit
// arguments:
//
//   command 0  describe: fills actionInfo and *infoSize; result 1
//   command 1  forward the alert with its parameter values and route text; result 1 or 0
//   2, 3, 4    nothing, no argument is read; result 1
//   otherwise  nothing, no argument is read; result 0 (the comparison is unsigned)
#ifndef KVSERIAL_CONTRACT_ACTION_RECORDS_H
#define KVSERIAL_CONTRACT_ACTION_RECORDS_H

#include <windows.h>

#include <stddef.h>

#include "alert_record.h"

enum AlertCommand : DWORD {
  CommandDescribe = 0,
  CommandForward = 1,
  CommandReserved2 = 2,
  CommandReserved3 = 3,
  CommandReserved4 = 4,
};

// The name under which a host finds the handler (GetProcAddress).
const char AlertHandlerName[] = "AlertHandler0";

// The action has one parameter, the name of the serial connection: the host passes the values
// in the order of the labels, so entry 0 of the parameter array is that name.
const DWORD ParameterCount = 1;
const DWORD ConnectionNameParameter = 0;

// Bytes of room for the description, the terminating NUL included.
const DWORD DescriptionCapacity = 128;

// ActionInfo: the record in which the host receives the action's description (command 0). 148
// bytes at the host boundary, little-endian, packed, with a 32-bit pointer to the table of
// parameter labels; the table lives in the module and stays valid while the module is loaded.
#pragma pack(push, 1)
struct ActionInfo {
  DWORD size;                             // 148, the size of the record
  char description[DescriptionCapacity];  // bytes after the NUL are the host's
  DWORD reserved1;                        // 0
  DWORD reserved2;                        // 0
  DWORD parameterCount;                   // entries in the parameter-label table
  const char* const* parameterLabels;     // the module's parameter-label table
};
#pragma pack(pop)
static_assert(sizeof(ActionInfo) == 148, "ActionInfo is 148 bytes at the host boundary");
static_assert(offsetof(ActionInfo, description) == 4, "the description follows the size word");
static_assert(offsetof(ActionInfo, parameterCount) == 140, "the parameter count is at offset 140");
static_assert(offsetof(ActionInfo, parameterLabels) == 144, "the label table is at offset 144");
static_assert(sizeof(const char* const*) == 4, "the host's records hold 32-bit pointers");

// AlertHandler0 as a host calls it.
typedef DWORD(WINAPI* AlertHandlerProc)(DWORD command, AlertRecord* alert,
                                        const char* const* parameters, ActionInfo* actionInfo,
                                        DWORD* infoSize, char* route);

#endif  // KVSERIAL_CONTRACT_ACTION_RECORDS_H
