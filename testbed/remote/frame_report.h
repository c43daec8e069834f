// How serialremote shows what arrives: one block of text per event of the frame reader.
//
//   alert 1: route "Node1::serbase" length 24 flags 0x0004
//     0000  18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
//     0010  00 00 00 00 00 00 04 00
//   bad record: checksum mismatch (87 bytes)
//   noise: 5 bytes outside records
//
// In the route, a byte outside printable ASCII, '"' and '\' are shown as \xNN.
#ifndef KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H
#define KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H

#include <string>

#include "frame_reader.h"

// alertNumber counts the alerts received so far, this one included.
std::string FormatFrameEvent(const FrameEvent& event, unsigned alertNumber);

#endif  // KVSERIAL_TESTBED_REMOTE_FRAME_REPORT_H
