/*
 * Turns one frame reader event into the text printed for it, keeping no state between calls.
 * FormatFrameEvent chooses by the event's kind: an alert gets a head line followed by a hex dump
 * of its bytes, a bad record or noise a single line. The text for these three kinds ends in a
 * newline, so a caller can print one after another as they are.
 */
#include "frame_report.h"

#include <stdio.h>

#include "escaped_text.h"

namespace {

const size_t BytesPerLine = 16;

std::string HexDump(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t start = 0; start < bytes.size(); start += BytesPerLine) {
    char offset[16];
    snprintf(offset, sizeof offset, "  %04X ", static_cast<unsigned>(start));
    text += offset;
    // The first bound ends a short last row: of 24 bytes, the row at 16 stops after 8.
    for (size_t i = start; i < bytes.size() && i < start + BytesPerLine; ++i) {
      char byte[4];
      snprintf(byte, sizeof byte, " %02X", bytes[i]);
      text += byte;
    }
    text += "\n";
  }
  return text;
}

std::string FormatAlert(const AlertFrame& frame, unsigned alertNumber) {
  // The fixed buffers take only numbers and constant words; the route, whose length varies, is
  // joined as a string.
  char head[32];
  snprintf(head, sizeof head, "alert %u: route ", alertNumber);
  char tail[64];
  snprintf(tail, sizeof tail, " length %u flags 0x%04X\n",
           static_cast<unsigned>(frame.alert.size()), frame.flags);
  return head + DoubleQuotedText(frame.route, LongestTextShown) + tail + HexDump(frame.alert);
}

}  // namespace

std::string FormatFrameEvent(const FrameEvent& event, unsigned alertNumber) {
  char line[96];
  switch (event.kind) {
    case FrameEvent::Alert:
      return FormatAlert(event.frame, alertNumber);
    case FrameEvent::BadRecord:
      snprintf(line, sizeof line, "bad record: %s (%u bytes)\n", FrameCheckName(event.check),
               static_cast<unsigned>(event.size));
      return line;
    case FrameEvent::Noise:
      snprintf(line, sizeof line, "noise: %u bytes outside records\n",
               static_cast<unsigned>(event.size));
      return line;
  }
  return std::string();
}
