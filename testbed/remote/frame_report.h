// How serialremote shows what arrives: one block of text per event of the frame reader.
//
//   alert 1: route "Node1::serbase" length 24 flags 0x0004
//     0000  18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
//     0010  00 00 00 00 00 00 04 00
//   bad record: checksum mismatch (87 bytes)
//   noise: 5 bytes outside records
//
// The route is shown as every trace of the testbed shows one (DoubleQuotedText): a byte outside
// printable ASCII, '"' and '\' as \xNN, so a route reads the same here as in alerthost's trace.
#ifndef KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H
#define KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H

#include <string>

#include "frame_reader.h"

// alertNumber counts the alerts received so far, this one included.
std::string FormatFrameEvent(const FrameEvent& event, unsigned alertNumber);

#endif  // KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H
