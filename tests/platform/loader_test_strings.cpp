// The loader test executable's string table on POSIX.
#include <windows.h>

#include "loader_test_texts.h"

extern "C" const Win32PosixStringEntry Win32PosixStringTable[] = {
    {LOADER_TEST_SHARED_ID, LOADER_TEST_EXECUTABLE_SHARED_TEXT},
    {LOADER_TEST_EXECUTABLE_ONLY_ID, LOADER_TEST_EXECUTABLE_ONLY_TEXT},
    {0, nullptr},
};
