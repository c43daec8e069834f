// Outside files on Windows: the attributes, then the handle's type, then the read.
#include <windows.h>

#include "outside_file.h"
#include "outside_file_read.h"

namespace {

// The system's text for an error, without its trailing line end and full stop.
std::string SystemText(DWORD error) {
  char text[256] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(error);
  return message;
}

std::string CannotBeRead(DWORD error) { return "cannot be read: " + SystemText(error); }

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  const HANDLE handle_;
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

}  // namespace

FileKind LookAtPath(const std::string& path, std::string* reason) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
    // Wine answers ERROR_INVALID_PARAMETER for a FIFO or a device: the handle tells those.
    *reason = CannotBeRead(GetLastError());
    return FileKind::Missing;
  }
  // A device or pipe opens at once (a pipe without a free instance fails); nothing is read.
  const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    *reason = CannotBeRead(GetLastError());
    return FileKind::Missing;
  }
  return KindOfHandle(file.get());
}

bool ReadUpTo(const std::string& path, size_t most, std::string* bytes, std::string* reason) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *reason = FileKindRefusal(FileKind::Directory);
    return false;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_INVALID_PARAMETER) {
    *reason = CannotBeRead(GetLastError());
    return false;
  }
  const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    *reason = CannotBeRead(GetLastError());
    return false;
  }
  const FileKind kind = KindOfHandle(file.get());
  if (kind != FileKind::Regular) {
    *reason = FileKindRefusal(kind);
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
