// Outside files on Windows: the attributes, then the handle's type, then the read.
#include <windows.h>

#include "outside_file.h"
#include "outside_file_read.h"
#include "system_error_text.h"

namespace {

std::string CannotBeRead(DWORD error) {
  const std::string words = Win32ErrorText(error);
  return "cannot be read: " + (words.empty() ? "error " + std::to_string(error) : words);
}

// Owns the handle that CreateFileA gave, if any.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Opens the path for reading, sharing it with writers; false when it cannot be opened.
  bool OpenForReading(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

FileKind KindOfHandle(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return FileKind::Regular;
    case FILE_TYPE_PIPE:
      return FileKind::Fifo;
    case FILE_TYPE_CHAR:
      return FileKind::Device;
    default:
      return FileKind::Other;
  }
}

// Opens what the path names for reading, without reading: the folder is told by its attributes
// before anything is opened, the rest by the handle's type. A device or pipe opens at once (a
// pipe without a free instance fails). Missing, with *reason, when it cannot be opened.
FileKind Open(const std::string& path, FileHandle* file, std::string* reason) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
    // Wine answers ERROR_INVALID_PARAMETER for a FIFO or a device: the handle tells those.
    *reason = CannotBeRead(GetLastError());
    return FileKind::Missing;
  }
  if (!file->OpenForReading(path)) {
    *reason = CannotBeRead(GetLastError());
    return FileKind::Missing;
  }
  return KindOfHandle(file->get());
}

}  // namespace

std::string Win32ErrorText(unsigned long error) {
  char text[256] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

FileKind LookAtPath(const std::string& path, std::string* reason) {
  FileHandle file;
  return Open(path, &file, reason);
}

bool ReadUpTo(const std::string& path, size_t most, std::string* bytes, std::string* reason) {
  FileHandle file;
  const FileKind kind = Open(path, &file, reason);
  if (kind != FileKind::Regular) {
    if (kind != FileKind::Missing) *reason = FileKindRefusal(kind);
    return false;
  }
  std::string content;
  char buffer[4096];
  while (content.size() < most) {
    const DWORD wanted = static_cast<DWORD>(
        most - content.size() < sizeof buffer ? most - content.size() : sizeof buffer);
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
      *reason = CannotBeRead(GetLastError());
      return false;
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  bytes->swap(content);
  return true;
}
