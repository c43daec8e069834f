// The check that LoadLibraryA makes of a file before the dynamic linker maps it. The dynamic
// linker maps each segment that the file's program headers describe without comparing it with
// the file's size, and the first touch of a page past the end of a mapped file raises SIGBUS: a
// module cut short (a copy that did not finish) would kill the process that loads it. Windows
// refuses such a file with ERROR_BAD_EXE_FORMAT, and so does the layer.
#ifndef WIN32POSIX_ELF_IMAGE_H
#define WIN32POSIX_ELF_IMAGE_H

#include <string>

namespace win32posix {

enum class ElfImage {
  Fits,       // an ELF file of the process's own class and byte order, whose program header
              // table and every segment's bytes lie within the file
  Missing,    // no such file, or it cannot be opened
  BadFormat,  // anything else: not ELF, another class, headers or segments past the end
};

ElfImage CheckElfImage(const std::string& path);

}  // namespace win32posix

#endif
