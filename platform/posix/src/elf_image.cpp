/*
 * Opens the file, then reads and compares its ELF header and program header table with the file's
 * size, without reading segment contents. Each step relies on the one before: the size bounds the
 * header, the header gives the table's place, and the table gives the segments' ranges. The first
 * mismatch ends the check.
 */
#include "elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace win32posix {

namespace {

#if __SIZEOF_POINTER__ == 8
const unsigned char OwnClass = ELFCLASS64;
#else
const unsigned char OwnClass = ELFCLASS32;
#endif

// Closes the descriptor when the check ends, whichever way.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

// pread may return fewer bytes than asked, so it repeats from where it stopped; end of file and an
// error both give false, with the buffer perhaps partly filled.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  char* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// offset + size <= fileSize, without overflow: both come from the file.
bool Within(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // For offset 900, size 200 and fileSize 1000, 200 exceeds the remaining 100, so it fails; the
  // first test keeps the subtraction from wrapping.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

ElfImage CheckElfImage(const std::string& path) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return ElfImage::Missing;
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return ElfImage::BadFormat;
  const uint64_t fileSize = static_cast<uint64_t>(status.st_size);

  ElfW(Ehdr) header;
  if (fileSize < sizeof header || !ReadAt(file.get(), &header, sizeof header, 0))
    return ElfImage::BadFormat;
  // The entry size must match because the table is read straight into an array of Phdr.
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != OwnClass ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phnum == 0)
    return ElfImage::BadFormat;
  const uint64_t tableSize = static_cast<uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
  if (!Within(header.e_phoff, tableSize, fileSize)) return ElfImage::BadFormat;

  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(file.get(), segments.data(), tableSize, header.e_phoff)) return ElfImage::BadFormat;
  for (const ElfW(Phdr) & segment : segments) {
    // A segment without file bytes, such as pure zero-filled memory, may carry any offset.
    if (segment.p_filesz != 0 && !Within(segment.p_offset, segment.p_filesz, fileSize))
      return ElfImage::BadFormat;
  }
  return ElfImage::Fits;
}

}  // namespace win32posix
