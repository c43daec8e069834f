// Files that a person names on a command line (a connections file, a payload file, a module):
// the path is outside input as much as what the file holds. It may name a FIFO that nobody
// writes to (reading it would wait for ever), a device that never ends (/dev/zero), a folder, or
// nothing at all. So a path is looked at before it is opened, opened without waiting, looked at
// again through what was opened, and only a regular file is read; every refusal says what the
// path names, or the system's own reason why it cannot be read.
//
// The reasons read as the rest of a sentence that begins with the path:
//   'conn.txt': is a directory
//   'conn.txt': is a FIFO (named pipe)
//   'conn.txt': cannot be read: No such file or directory
//
// POSIX: stat() before the open, then open(O_NONBLOCK) (a FIFO opened for reading does not wait
// for a writer) and fstat() of the descriptor, so a path swapped in between is caught as well.
// Windows: GetFileAttributesA before the open (a folder), then CreateFileA and GetFileType of the
// handle, before anything is read: a pipe or a character device (COM1, NUL) is refused. Wine
// opens a POSIX FIFO behind a Windows path without waiting, fails GetFileAttributesA on it with
// ERROR_INVALID_PARAMETER, and gives its handle the type FILE_TYPE_PIPE; read, it would end at
// once as an empty file.
#ifndef KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_H
#define KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_H

#include <stddef.h>

#include <string>

enum class FileKind {
  Missing,    // nothing of that name, or it cannot be looked at (the reason says why)
  Regular,    // an ordinary file
  Directory,  // a folder
  Fifo,       // a FIFO or a pipe
  Device,     // a character or block device
  Socket,
  Other,
};

// "is a directory", "is a FIFO (named pipe)", "is a device": what a refusal of a file of that
// kind says. Empty for Regular and Missing.
std::string FileKindRefusal(FileKind kind);

// What the path names, without opening it; for Missing, *reason is "cannot be read: " and the
// system's text.
FileKind LookAtPath(const std::string& path, std::string* reason);

// Reads a regular file whole. False, with *reason, when the path names anything else, when it
// cannot be opened or read (the system's reason), or when it holds more than `limit` bytes
// ("is larger than N bytes: not read"); it never reads more than limit + 1 bytes.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes,
                     std::string* reason);

// The first `count` bytes of a regular file (fewer when it is shorter), refused as above.
bool ReadFileStart(const std::string& path, size_t count, std::string* bytes, std::string* reason);

#endif  // KVSERIAL_TESTBED_FILES_OUTSIDE_FILE_H
