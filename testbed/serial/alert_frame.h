// The framed record that carries one alert over a serial line: one line of printable ASCII,
//
//   $KVA1,<route>,<length>,<flags>,<alert>*<crc>\r\n
//
//   $       start marker. It appears nowhere else in a record, so a reader that meets one starts
//           a new record whatever came before it, and noise between records is skipped.
//   KVA1    record kind and version.
//   route   the route text, at most MaxFrameRouteLength bytes; every byte outside 0x20..0x7E
//           and each of '$' ',' '*' '%' is written as '%' and two upper-case hex digits, so
//           "a,b" is "a%2Cb".
//   length  the alert record's length in bytes, decimal without leading zeros, 24 to 65535;
//           it equals the record's own length word (offset 0).
//   flags   the alert's flags word (offset 22, little-endian), 4 upper-case hex digits.
//   alert   the alert record's bytes, each as 2 upper-case hex digits: 2 * length digits.
//   crc     CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no reflection, no
//           final xor) of every character after '$' up to the '*', 4 upper-case hex digits.
//   \r\n    end marker.
//
// A 24-byte alert whose flags word is 0x0004 on the route "Node1::serbase":
//
//   $KVA1,Node1::serbase,24,0004,180000000000000000000000000000000000000000000400*409A\r\n
//
// The decoder takes nothing on trust: a record is an
// alert only when its markers, checksum, every field and the agreement between the fields and
// the alert's own bytes (length word, flags word) all hold.
#ifndef KVSERIAL_TESTBED_SERIAL_ALERT_FRAME_H
#define KVSERIAL_TESTBED_SERIAL_ALERT_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The alert record's layout as far as a frame reads it (little-endian words).
const size_t AlertLengthOffset = 0;
const size_t AlertFlagsOffset = 22;
const size_t MinAlertLength = 24;  // the record reaches at least to the end of its flags word
const size_t MaxAlertLength = 65535;
const size_t MaxFrameRouteLength = 1024;

// The longest record an encoder makes: the route fully escaped, the longest alert.
const size_t MaxFrameRecordLength =
    1 + 5 + 3 * MaxFrameRouteLength + 1 + 5 + 1 + 4 + 1 + 2 * MaxAlertLength + 1 + 4 + 2;

struct AlertFrame {
  std::string route;
  std::vector<uint8_t> alert;  // the whole alert record
  uint16_t flags = 0;          // the alert's flags word, as the record states it
};

enum class FrameCheck {
  Good,
  Truncated,         // the record ends before its end marker
  TooLong,           // longer than MaxFrameRecordLength without an end marker
  BadStructure,      // markers, kind, field count or checksum field wrong
  ChecksumMismatch,  // the checksum does not match the characters it covers
  BadField,          // a field is not in its format (escape, number, hex digits, range)
  Inconsistent,      // the fields disagree with the alert's bytes
};

// "good", "truncated", "checksum mismatch", ...
const char* FrameCheckName(FrameCheck check);

// CRC-16/CCITT-FALSE; of "123456789" it is 0x29B1.
uint16_t Crc16Ccitt(const char* data, size_t size);

// The record for one alert record of `length` bytes and its route text. False, with a reason
// and *record left alone, when the alert is shorter than MinAlertLength or longer than
// MaxAlertLength, when its length word differs from `length`, or when the route is longer than
// MaxFrameRouteLength.
bool EncodeAlertFrame(const uint8_t* alert, size_t length, const std::string& route,
                      std::string* record, std::string* reason);

// Checks one whole record, from its '$' to its CR LF, and on Good fills *frame.
FrameCheck DecodeAlertFrame(const std::string& record, AlertFrame* frame);

#endif  // KVSERIAL_TESTBED_SERIAL_ALERT_FRAME_H
