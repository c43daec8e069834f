// DescribeAction (command 0): fills the host's ActionInfo with the description (text 1371) and
// the address of the process-wide parameter-label table, whose one entry points to the label
// buffer holding text 1372, and writes the record's size to *infoSize. Both texts come from the
// module's own string table. Neither pointer is checked: the host passes a writable 148-byte
// record and a writable 32-bit location. A text that cannot be loaded leaves the result at 1.
#ifndef KVSERIAL_PLUGIN_DESCRIBE_ACTION_H
#define KVSERIAL_PLUGIN_DESCRIBE_ACTION_H

#include <windows.h>

#include "action_records.h"

DWORD DescribeAction(ActionInfo* actionInfo, DWORD* infoSize);

#endif  // KVSERIAL_PLUGIN_DESCRIBE_ACTION_H
