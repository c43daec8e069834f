/*
 * Builds the display form of texts and raw bytes. The quoting functions wrap EscapedText and
 * differ only in their quotes, the extra characters they escape and the limit. EscapedText and
 * HexBytes share AppendHex for their digits.
 */
#include "escaped_text.h"

#include <string.h>

namespace {

const char HexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char byte) {
  out.push_back(HexDigits[byte >> 4]);
  out.push_back(HexDigits[byte & 0x0F]);
}

}  // namespace

// The limit counts bytes of the input, not of the result: an escaped byte grows to four
// characters, so the result can reach 4 * longest + 3 with the dots.
std::string EscapedText(const std::string& text, size_t longest, const char* alsoEscaped) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < longest; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // strchr would find the terminating NUL of alsoEscaped: a NUL is a control byte anyway.
    if (c >= 0x20 && c < 0x7F && strchr(alsoEscaped, c) == nullptr) {
      shown.push_back(static_cast<char>(c));
    } else {
      shown += "\\x";
      AppendHex(shown, c);
    }
  }
  if (text.size() > longest) shown += "...";
  return shown;
}

std::string QuotedText(const std::string& word, size_t longest) {
  return "'" + EscapedText(word, longest, "'\\") + "'";
}

std::string DoubleQuotedText(const std::string& text, size_t longest) {
  return "\"" + EscapedText(text, longest, "\"\\") + "\"";
}

std::string QuotedPath(const std::string& path) {
  return "'" + EscapedText(path, LongestPathShown, "'") + "'";
}

std::string HexBytes(const void* bytes, size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) AppendHex(out, data[i]);
  return out;
}
