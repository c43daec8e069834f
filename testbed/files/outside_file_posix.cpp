// Outside files on POSIX: stat, open without waiting, fstat, read.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "outside_file.h"
#include "outside_file_read.h"
#include "system_error_text.h"

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

// Callers pass errno straight after the failed call, before another call can overwrite it.
std::string CannotBeRead(int error) { return std::string("cannot be read: ") + strerror(error); }

// Owns the descriptor, so every early return in ReadUpTo closes it; copying is deleted because two
// owners would close it twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

}  // namespace

bool ReadUpTo(const std::string& path, size_t most, std::string* bytes, std::string* reason) {
  std::string why;
  // Looked at before the open because merely opening a device can have effects of its own.
  const FileKind kind = LookAtPath(path, &why);
  if (kind != FileKind::Regular) {
    *reason = kind == FileKind::Missing ? why : FileKindRefusal(kind);
    return false;
  }
  // O_NONBLOCK keeps a FIFO swapped in after the look from blocking the open, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of executed
  // programs.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    *reason = CannotBeRead(errno);
    return false;
  }
  struct stat status;
  // Asks about the opened file itself, which a later change of the path cannot alter.
  if (fstat(file.get(), &status) != 0) {
    *reason = CannotBeRead(errno);
    return false;
  }
  if (KindOf(status.st_mode) != FileKind::Regular) {  // swapped since the stat
    *reason = FileKindRefusal(KindOf(status.st_mode));
    return false;
  }
  std::string content;
  char buffer[4096];
  while (content.size() < most) {
    // Never asks for more than is still due: with most = 5000 and a long file, full reads take
    // 4096 and then 904 bytes.
    const size_t wanted =
        most - content.size() < sizeof buffer ? most - content.size() : sizeof buffer;
    const ssize_t got = read(file.get(), buffer, wanted);
    // A signal interrupted the read before any byte arrived, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = CannotBeRead(errno);
      return false;
    }
    // End of file: a shorter file is a success with fewer bytes.
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  bytes->swap(content);
  return true;
}

FileKind LookAtPath(const std::string& path, std::string* reason) {
  struct stat status;
  // stat follows symbolic links, so a link counts as what it points to, and a dangling one as
  // Missing.
  if (stat(path.c_str(), &status) != 0) {
    *reason = CannotBeRead(errno);
    return FileKind::Missing;
  }
  return KindOf(status.st_mode);
}

std::string Win32ErrorText(unsigned long) { return std::string(); }
