#include "load_error_text.h"

#include "system_error_text.h"

namespace alerthost {

std::string LoadErrorText(DWORD error) {
  const std::string text = "error " + std::to_string(error);
  switch (error) {
    case ERROR_MOD_NOT_FOUND:
      // alerthost has found the file and the IPC library before it asks the loader.
      return text + ": a library that it needs is not there";
    case ERROR_BAD_EXE_FORMAT:
      return text +
             ": not a valid module for this system: cut short, damaged, or built for "
             "another one";
    default: {
      const std::string words = Win32ErrorText(error);
      return words.empty() ? text : text + ": " + words;
    }
  }
}

}  // namespace alerthost
