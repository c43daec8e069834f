// The system's own words for a Win32 error code (GetLastError), for a message that says why a
// call failed: FormatMessageA's text on Windows, without its line end and full stop. The POSIX
// layer keeps no message table, so there the text is empty and the caller says the code alone.
#ifndef KVSERIAL_TESTBED_FILES_SYSTEM_ERROR_TEXT_H
#define KVSERIAL_TESTBED_FILES_SYSTEM_ERROR_TEXT_H

#include <string>

std::string Win32ErrorText(unsigned long error);

#endif  // KVSERIAL_TESTBED_FILES_SYSTEM_ERROR_TEXT_H
