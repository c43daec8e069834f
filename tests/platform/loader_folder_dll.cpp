// A module built once per folder that the loader searches; its marker tells which copy a bare
// name found.
#include <windows.h>

#include "loader_folder.h"

extern "C" int WINAPI LoaderFolderMarker(void) { return LOADER_FOLDER_MARKER; }
