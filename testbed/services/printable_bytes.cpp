/*
 * Renders bytes as text by two routes, selective escaping or plain hex, which share AppendHex so
 * that both write digits alike.
 */
#include "printable_bytes.h"

#include <string.h>

namespace services {

namespace {

const char HexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char byte) {
  // High half first: 0x1e gives "1e".
  out += HexDigits[byte >> 4];
  out += HexDigits[byte & 0xF];
}

}  // namespace

std::string PrintableBytes(const void* bytes, size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  // A starting size only; an escaped byte grows to two or four characters.
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    // Unsigned, so bytes from 0x80 up are not negative and AppendHex indexes within its 16 digits.
    const unsigned char byte = data[i];
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      AppendHex(out, byte);
    }
  }
  return out;
}

// Stops at the first NUL; data that may contain one needs PrintableBytes.
std::string PrintableText(const char* text) { return PrintableBytes(text, strlen(text)); }

std::string HexBytes(const void* bytes, size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) AppendHex(out, data[i]);
  return out;
}

}  // namespace services
