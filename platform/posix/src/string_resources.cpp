// LoadStringA over the string table that a module carries as Win32PosixStringTable.
#include <windows.h>

#include <string.h>

#include "last_error.h"
#include "loaded_module.h"

extern "C" int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const auto* table = static_cast<const Win32PosixStringEntry*>(
      win32posix::ModuleSymbol(instance, WIN32POSIX_STRING_TABLE_SYMBOL));
  // An entry with null text ends the table; a module that lacks the symbol gives a null table and
  // ends the same way as an unknown id.
  for (; table != nullptr && table->text != nullptr; ++table) {
    if (table->id != id) continue;
    size_t length = strlen(table->text);
    // With capacity 8, a 10-character text is cut to 7 characters, which leaves buffer[7] for the
    // NUL.
    if (length > static_cast<size_t>(capacity) - 1) length = static_cast<size_t>(capacity) - 1;
    memcpy(buffer, table->text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  }
  buffer[0] = '\0';
  win32posix::StoreLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}
