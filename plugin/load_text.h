// LoadText: loads text `id` of the string table of `resourceModule` into `buffer` through
// LoadStringA: at most capacity - 1 characters and a NUL; a longer text is cut. Returns the
// number of characters copied, 0 when the text does not exist.
#ifndef KVSERIAL_PLUGIN_LOAD_TEXT_H
#define KVSERIAL_PLUGIN_LOAD_TEXT_H

#include <windows.h>

int LoadText(UINT id, HMODULE resourceModule, char* buffer, int capacity);

#endif  // KVSERIAL_PLUGIN_LOAD_TEXT_H
