/*
 * Defines the library name and the shared table, zeroed at start.
 */
#include "ipc_entry_points.h"

const char IpcLibraryName[] = "WKVIPC32.DLL";

IpcEntryPointsRecord IpcEntryPoints = {};
