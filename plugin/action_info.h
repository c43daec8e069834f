// ActionInfo: the record in which the host receives the action's description (command 0).
// 148 bytes at the host boundary, little-endian, packed, with a 32-bit pointer to the table of
// parameter labels; the table lives in the module and stays valid while the module is loaded.
#ifndef KVSERIAL_PLUGIN_ACTION_INFO_H
#define KVSERIAL_PLUGIN_ACTION_INFO_H

#include <windows.h>

// Bytes of room for the description, the terminating NUL included.
const DWORD DescriptionCapacity = 128;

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
static_assert(sizeof(const char* const*) == 4, "the host's records hold 32-bit pointers");

#endif  // KVSERIAL_PLUGIN_ACTION_INFO_H
