// What each platform's file (outside_file_posix.cpp, outside_file_win32.cpp) gives the shared
// part of outside_file.h.
#ifndef KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_READ_H
#define KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_READ_H

#include <stddef.h>

#include <string>

// The first `most` bytes of the regular file at `path` (fewer only at its end), refused as
// ReadRegularFile refuses a path.
bool ReadUpTo(const std::string& path, size_t most, std::string* bytes, std::string* reason);

#endif  // KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_READ_H
