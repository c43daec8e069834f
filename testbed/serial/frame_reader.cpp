/*
 * Splits a byte stream into records and noise, keeping its state between Feed calls so that a
 * record may arrive in pieces. A '$' opens a record, an LF sends it to DecodeAlertFrame, and bytes
 * outside a record are only counted. Finish must follow the last Feed, or a pending record or
 * noise count goes unreported.
 */
#include "frame_reader.h"

void FrameReader::Feed(const char* data, size_t size, std::vector<FrameEvent>* events) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '$') {
      // noise_ is 0 while a record is open, so at most one of these two calls adds an event.
      if (inRecord_) EndRecord(FrameCheck::Truncated, events);
      EndNoise(events);
      inRecord_ = true;
      record_.assign(1, c);
      continue;
    }
    if (!inRecord_) {
      ++noise_;
      continue;
    }
    record_.push_back(c);
    if (c == '\n') {
      AlertFrame frame;
      const FrameCheck check = DecodeAlertFrame(record_, &frame);
      if (check == FrameCheck::Good) {
        events->push_back({FrameEvent::Alert, check, record_.size(), std::move(frame)});
        inRecord_ = false;
        record_.clear();
      } else {
        EndRecord(check, events);
      }
    } else if (record_.size() >= MaxFrameRecordLength) {
      // A record of exactly the maximum length still gets decoded, since its LF takes the branch
      // above.
      EndRecord(FrameCheck::TooLong, events);
    }
  }
}

void FrameReader::Finish(std::vector<FrameEvent>* events) {
  if (inRecord_) EndRecord(FrameCheck::Truncated, events);
  EndNoise(events);
}

void FrameReader::EndNoise(std::vector<FrameEvent>* events) {
  if (noise_ == 0) return;
  events->push_back({FrameEvent::Noise, FrameCheck::Good, noise_, AlertFrame()});
  noise_ = 0;
}

void FrameReader::EndRecord(FrameCheck check, std::vector<FrameEvent>* events) {
  events->push_back({FrameEvent::BadRecord, check, record_.size(), AlertFrame()});
  inRecord_ = false;
  record_.clear();
  record_.shrink_to_fit();
}
