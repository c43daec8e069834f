#include "connection_name.h"

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsSafeConnectionName(const std::string& name) {
  if (name.empty() || name.size() > MaxConnectionNameLength) return false;
  if (!IsLetterOrDigit(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsLetterOrDigit(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return name.find("..") == std::string::npos;
}

std::string QuotedConnectionName(const std::string& name) { return QuotedWord(name); }

std::string QuotedWord(const std::string& word) {
  static const char hex[] = "0123456789abcdef";
  const size_t shown = 2 * MaxConnectionNameLength;
  std::string text = "'";
  for (size_t i = 0; i < word.size() && i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x";
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 0x0F]);
    }
  }
  if (word.size() > shown) text += "...";
  return text + "'";
}
