// The calling thread's last-error value, shared by every part of the layer.
#ifndef WIN32POSIX_LAST_ERROR_H
#define WIN32POSIX_LAST_ERROR_H

#include <windows.h>

namespace win32posix {

void StoreLastError(DWORD error);

}  // namespace win32posix

#endif
