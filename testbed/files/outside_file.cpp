/*
 * Adds the size rule and the refusal wording on top of ReadUpTo, which does the platform's
 * looking, opening and reading.
 */
#include "outside_file.h"

#include "outside_file_read.h"

std::string FileKindRefusal(FileKind kind) {
  switch (kind) {
    case FileKind::Directory:
      return "is a directory";
    case FileKind::Fifo:
      return "is a FIFO (named pipe)";
    case FileKind::Device:
      return "is a device";
    case FileKind::Socket:
      return "is a socket";
    case FileKind::Other:
      return "is not a regular file";
    // Missing gets no text here because its reason comes from LookAtPath with the system's own
    // error.
    case FileKind::Missing:
    case FileKind::Regular:
      break;
  }
  return std::string();
}

bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes,
                     std::string* reason) {
  // One byte more than the limit tells a file of exactly the limit from a larger one.
  std::string content;
  if (!ReadUpTo(path, limit + 1, &content, reason)) return false;
  if (content.size() > limit) {
    *reason = "is larger than " + std::to_string(limit) + " bytes: not read";
    return false;
  }
  // Swapped in only after the size check, so a refused file leaves *bytes untouched.
  bytes->swap(content);
  return true;
}

bool ReadFileStart(const std::string& path, size_t count, std::string* bytes, std::string* reason) {
  // Unlike ReadRegularFile, a longer file is no error here: the rest is simply not read.
  return ReadUpTo(path, count, bytes, reason);
}
