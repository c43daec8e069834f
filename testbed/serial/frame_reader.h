// Finds the framed alert records in a byte stream as it arrives from a serial line, in pieces
// of any size. Every byte ends up in exactly one event: a good alert, a bad record (with what
// was wrong and its size), or noise, the bytes outside any record. A record runs from a start
// marker '$' to the next LF; a new '$' before that LF ends the record begun as truncated, so one
// damaged record never swallows the next. Nothing grows without bound: a record longer than
// MaxFrameRecordLength is reported as too long and the rest of it counts as noise.
#ifndef KVSERIAL_TESTBED_SERIAL_FRAME_READER_H
#define KVSERIAL_TESTBED_SERIAL_FRAME_READER_H

#include <stddef.h>

#include <string>
#include <vector>

#include "alert_frame.h"

struct FrameEvent {
  enum Kind { Alert, BadRecord, Noise };
  Kind kind;
  FrameCheck check;  // Good for an alert; what was wrong for a bad record
  size_t size;       // bytes the event covers
  AlertFrame frame;  // the alert, for Alert
};

class FrameReader {
 public:
  // Takes the next bytes of the stream and appends the events they complete.
  void Feed(const char* data, size_t size, std::vector<FrameEvent>* events);
  // The stream has ended: reports a record begun and not ended as truncated, and any noise.
  void Finish(std::vector<FrameEvent>* events);

 private:
  void EndNoise(std::vector<FrameEvent>* events);
  void EndRecord(FrameCheck check, std::vector<FrameEvent>* events);

  bool inRecord_ = false;
  std::string record_;  // the record begun, from its '$'
  size_t noise_ = 0;    // noise bytes not yet reported
};

#endif  // KVSERIAL_TESTBED_SERIAL_FRAME_READER_H
