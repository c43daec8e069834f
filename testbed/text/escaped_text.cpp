#include "escaped_text.h"

#include <string.h>

std::string EscapedText(const std::string& text, size_t longest, const char* alsoEscaped) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size() && i < longest; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && strchr(alsoEscaped, c) == nullptr) {
      shown.push_back(static_cast<char>(c));
    } else {
      shown += "\\x";
      shown.push_back(hex[c >> 4]);
      shown.push_back(hex[c & 0x0F]);
    }
  }
  if (text.size() > longest) shown += "...";
  return shown;
}

std::string QuotedText(const std::string& word, size_t longest) {
  return "'" + EscapedText(word, longest, "'\\") + "'";
}
