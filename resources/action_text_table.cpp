// The module's string table on POSIX. The Win32 layer's LoadStringA finds it by its name in the
// module's dynamic symbols, so the module's version script exports it.
#include <windows.h>

#include "action_texts.h"

extern "C" const Win32PosixStringEntry Win32PosixStringTable[] = {
    {IDS_ACTION_DESCRIPTION, ACTION_DESCRIPTION_TEXT},
    {IDS_CONNECTION_LABEL, CONNECTION_LABEL_TEXT},
    {0, nullptr},
};
