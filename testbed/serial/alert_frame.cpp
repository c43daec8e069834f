/*
 * Turns an alert and its route into one line of printable ASCII ended by CR LF, and back. The
 * encoder checks its input, builds the comma-separated body, and puts the markers and a checksum
 * around it. The decoder works from the outside in: line end, markers, checksum, fields, and last
 * whether the fields agree with the alert's own words. Both sides share the escaping rule, the
 * word order and the checksum, so a change to one of these changes the format for both. A result
 * is handed over only once every check has passed.
 */
#include "alert_frame.h"

namespace {

const char StartMarker = '$';
const char ChecksumMarker = '*';
const char EndMarker[] = "\r\n";
const char KindField[] = "KVA1";
const char HexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string* text, uint8_t byte) {
  text->push_back(HexDigits[byte >> 4]);
  text->push_back(HexDigits[byte & 0x0F]);
}

void AppendHexWord(std::string* text, uint16_t word) {
  AppendHexByte(text, static_cast<uint8_t>(word >> 8));
  AppendHexByte(text, static_cast<uint8_t>(word & 0xFF));
}

// Upper-case hex digits only, as the encoder writes them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller makes sure that the digits lie within the text. *value is left alone on failure, and
// more than eight digits would overflow it.
bool ReadHex(const std::string& text, size_t at, size_t digits, uint32_t* value) {
  uint32_t number = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexValue(text[at + i]);
    if (digit < 0) return false;
    number = number * 16 + static_cast<uint32_t>(digit);
  }
  *value = number;
  return true;
}

// Besides unprintable bytes, the characters that the record uses itself are escaped, so a marker
// or comma cannot turn up inside a route: "a,b" travels as "a%2Cb". A space goes as it is.
bool NeedsEscape(uint8_t byte) {
  return byte < 0x20 || byte > 0x7E || byte == '$' || byte == ',' || byte == '*' || byte == '%';
}

// Low byte first: the bytes 18 00 give 0x0018, which is 24. Both bytes have to lie within the
// array.
uint16_t WordAt(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

bool ReadRoute(const std::string& field, std::string* route) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(field[i]);
    if (c != '%') {
      if (NeedsEscape(c)) return false;
      text.push_back(field[i]);
      continue;
    }
    uint32_t value = 0;
    // Two digits must follow the '%': "%2C" passes with 2 < 3, "%2" is refused with 2 >= 2.
    if (i + 2 >= field.size()) return false;
    if (!ReadHex(field, i + 1, 2, &value)) return false;
    // Only what the encoder escapes may be escaped, so every route has exactly one record text.
    if (!NeedsEscape(static_cast<uint8_t>(value))) return false;
    text.push_back(static_cast<char>(value));
    i += 2;
  }
  // The limit holds for the decoded bytes, as in the encoder; the escaped field may be up to three
  // times as long.
  if (text.size() > MaxFrameRouteLength) return false;
  *route = text;
  return true;
}

bool ReadLength(const std::string& field, size_t* length) {
  // Five digits are enough for the largest length and keep the sum below from overflowing. A
  // leading zero is refused, so "024" fails and each length has one spelling.
  if (field.empty() || field.size() > 5 || field[0] == '0') return false;
  size_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value < MinAlertLength || value > MaxAlertLength) return false;
  *length = value;
  return true;
}

}  // namespace

const char* FrameCheckName(FrameCheck check) {
  switch (check) {
    case FrameCheck::Good:
      return "good";
    case FrameCheck::Truncated:
      return "truncated";
    case FrameCheck::TooLong:
      return "too long";
    case FrameCheck::BadStructure:
      return "bad structure";
    case FrameCheck::ChecksumMismatch:
      return "checksum mismatch";
    case FrameCheck::BadField:
      return "bad field";
    case FrameCheck::Inconsistent:
      return "fields disagree with the alert";
  }
  return "unknown check";
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, high bit first and no final inversion;
// "123456789" gives 0x29B1.
uint16_t Crc16Ccitt(const char* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(data[i]) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool EncodeAlertFrame(const uint8_t* alert, size_t length, const std::string& route,
                      std::string* record, std::string* reason) {
  // Has to come before WordAt reads at fixed offsets, which a shorter alert might not reach.
  if (length < MinAlertLength || length > MaxAlertLength) {
    *reason = "alert length " + std::to_string(length) + " is outside 24 to 65535 bytes";
    return false;
  }
  // The alert states its own length; one that disagrees is refused here, as the decoder would call
  // its record Inconsistent.
  if (WordAt(alert, AlertLengthOffset) != length) {
    *reason = "alert length word " + std::to_string(WordAt(alert, AlertLengthOffset)) +
              " differs from its " + std::to_string(length) + " bytes";
    return false;
  }
  if (route.size() > MaxFrameRouteLength) {
    *reason = "route of " + std::to_string(route.size()) + " bytes is longer than " +
              std::to_string(MaxFrameRouteLength);
    return false;
  }
  std::string body = KindField;
  body.push_back(',');
  for (char c : route) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (NeedsEscape(byte)) {
      body.push_back('%');
      AppendHexByte(&body, byte);
    } else {
      body.push_back(c);
    }
  }
  body.push_back(',');
  body += std::to_string(length);
  body.push_back(',');
  // Taken from the alert itself, so the flags field cannot differ from the bytes that follow.
  AppendHexWord(&body, WordAt(alert, AlertFlagsOffset));
  body.push_back(',');
  body.reserve(body.size() + 2 * length + 8);
  for (size_t i = 0; i < length; ++i) AppendHexByte(&body, alert[i]);

  std::string text(1, StartMarker);
  text += body;
  text.push_back(ChecksumMarker);
  // Covers the body alone, without '$' and '*'; the decoder has to take the same range.
  AppendHexWord(&text, Crc16Ccitt(body.data(), body.size()));
  text += EndMarker;
  record->swap(text);
  return true;
}

FrameCheck DecodeAlertFrame(const std::string& record, AlertFrame* frame) {
  const size_t size = record.size();
  if (size < 2 || record[size - 1] != '\n') return FrameCheck::Truncated;
  if (record[size - 2] != '\r' || record[0] != StartMarker) return FrameCheck::BadStructure;
  // "$" body "*" CRC4 "\r\n"
  if (size < 1 + 5 + 2 || record[size - 7] != ChecksumMarker) return FrameCheck::BadStructure;
  // The last seven characters are '*', four digits, CR and LF, so this is the index of '*'. In a
  // record of 84 characters it is 77, and the body is the 76 characters from index 1.
  const size_t bodyEnd = size - 7;
  uint32_t stated = 0;
  if (!ReadHex(record, bodyEnd + 1, 4, &stated)) return FrameCheck::BadStructure;
  // A second '$' means that another record began inside this one. It is reported as bad structure
  // because this test comes before the checksum.
  if (record.find(StartMarker, 1) != std::string::npos) return FrameCheck::BadStructure;
  // The first '*' has to be the one before the checksum, so none can stand in the body.
  if (record.find(ChecksumMarker) != bodyEnd) return FrameCheck::BadStructure;
  if (Crc16Ccitt(record.data() + 1, bodyEnd - 1) != stated) return FrameCheck::ChecksumMismatch;

  // Exactly five fields: kind, route, length, flags, alert.
  std::vector<std::string> fields;
  size_t start = 1;
  while (true) {
    const size_t comma = record.find(',', start);
    // The last field has no comma after it and ends at '*'. Empty fields are kept and counted.
    if (comma == std::string::npos || comma > bodyEnd) {
      fields.push_back(record.substr(start, bodyEnd - start));
      break;
    }
    fields.push_back(record.substr(start, comma - start));
    start = comma + 1;
  }
  if (fields.size() != 5 || fields[0] != KindField) return FrameCheck::BadStructure;

  AlertFrame decoded;
  size_t length = 0;
  uint32_t flags = 0;
  if (!ReadRoute(fields[1], &decoded.route) || !ReadLength(fields[2], &length) ||
      fields[3].size() != 4 || !ReadHex(fields[3], 0, 4, &flags) || fields[4].size() % 2 != 0) {
    return FrameCheck::BadField;
  }
  const std::string& hex = fields[4];
  decoded.alert.resize(hex.size() / 2);
  for (size_t i = 0; i < decoded.alert.size(); ++i) {
    uint32_t byte = 0;
    if (!ReadHex(hex, 2 * i, 2, &byte)) return FrameCheck::BadField;
    decoded.alert[i] = static_cast<uint8_t>(byte);
  }
  decoded.flags = static_cast<uint16_t>(flags);
  // The sizes are compared first: ReadLength lets through no length below the minimum, so once
  // they agree the alert is long enough for WordAt. An empty alert field stops at this first
  // comparison.
  if (decoded.alert.size() != length || WordAt(decoded.alert.data(), AlertLengthOffset) != length ||
      WordAt(decoded.alert.data(), AlertFlagsOffset) != decoded.flags) {
    return FrameCheck::Inconsistent;
  }
  *frame = decoded;
  return FrameCheck::Good;
}
