// The stream reader: records in pieces of any size, noise between them, records cut short or
// damaged, and a start marker with no end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "serial_test_support.h"

namespace {

using serial_test::EncodeFrame;
using serial_test::MakeAlert;

// These four objects are initialised from top to bottom, so the alerts must stay above the records
// made from them. 24 bytes is the shortest alert MakeAlert can build, since the flags fill offsets
// 22 and 23.
const std::vector<uint8_t> First = MakeAlert(24, 0x0004);
const std::vector<uint8_t> Second = MakeAlert(100, 0x0001);
const std::string FirstRecord = EncodeFrame(First, "one::serbase");
const std::string SecondRecord = EncodeFrame(Second, "two::serbase");

// What an event says, in a form that compares and prints well.
std::string Describe(const FrameEvent& event) {
  // The number means different things: for an alert it is the length of the decoded alert, for the
  // other kinds the bytes the event took from the stream.
  switch (event.kind) {
    case FrameEvent::Alert:
      return "alert " + event.frame.route + " " + std::to_string(event.frame.alert.size());
    case FrameEvent::BadRecord:
      return std::string("bad ") + FrameCheckName(event.check) + " " + std::to_string(event.size);
    case FrameEvent::Noise:
      return "noise " + std::to_string(event.size);
  }
  return "?";
}

// `piece` must be above 0, or the loop would never advance. The last piece is cut to what is left:
// 10 bytes in pieces of 7 are fed as 7 and 3.
std::vector<std::string> ReadAll(const std::string& stream, size_t piece) {
  FrameReader reader;
  std::vector<FrameEvent> events;
  for (size_t at = 0; at < stream.size(); at += piece) {
    reader.Feed(stream.data() + at, std::min(piece, stream.size() - at), &events);
  }
  // A record still waiting for its end can only be reported once the reader knows that no more
  // bytes will come, so this must precede the adding up of sizes.
  reader.Finish(&events);
  std::vector<std::string> described;
  size_t covered = 0;
  for (const FrameEvent& event : events) {
    described.push_back(Describe(event));
    // Describe leaves out how many stream bytes an alert's record took, so this sum is what checks
    // that size.
    covered += event.size;
  }
  EXPECT_EQ(covered, stream.size()) << "every byte is in exactly one event";
  return described;
}

// Finish is not called here: both records have to come out of Feed alone.
TEST(FrameReader, ReadsRecordsBackToBack) {
  FrameReader reader;
  std::vector<FrameEvent> events;
  const std::string stream = FirstRecord + SecondRecord;
  reader.Feed(stream.data(), stream.size(), &events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame.alert, First);
  EXPECT_EQ(events[0].frame.flags, 0x0004);
  EXPECT_EQ(events[1].frame.alert, Second);
  EXPECT_EQ(events[1].frame.route, "two::serbase");
}

// Pieces of 1, 7 and 4096 bytes: where a piece ends changes nothing.
class FrameReaderPieces : public testing::TestWithParam<size_t> {};

TEST_P(FrameReaderPieces, SkipsNoiseBetweenRecords) {
  // The length 3 is given because the literal starts with a zero byte, at which a plain conversion
  // to a string would stop.
  const std::string stream =
      "\r\nxx" + FirstRecord + std::string("\0\xff\n", 3) + SecondRecord + "tail";
  EXPECT_EQ(ReadAll(stream, GetParam()),
            (std::vector<std::string>{"noise 4", "alert one::serbase 24", "noise 3",
                                      "alert two::serbase 100", "noise 4"}));
}

TEST_P(FrameReaderPieces, RecordCutShortDoesNotSwallowTheNext) {
  // No end precedes the second record, so its start marker is what closes the first one after 30
  // bytes.
  const std::string stream = FirstRecord.substr(0, 30) + SecondRecord;
  EXPECT_EQ(ReadAll(stream, GetParam()),
            (std::vector<std::string>{"bad truncated 30", "alert two::serbase 100"}));
}

TEST_P(FrameReaderPieces, DamagedRecordIsReportedAndTheNextStillReads) {
  std::string damaged = FirstRecord;
  // Picks a letter that differs from the one in place, so the record is damaged whatever it held.
  // Its length stays the same, hence the size expected below.
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  const std::string stream = damaged + SecondRecord;
  EXPECT_EQ(ReadAll(stream, GetParam()),
            (std::vector<std::string>{"bad checksum mismatch " + std::to_string(damaged.size()),
                                      "alert two::serbase 100"}));
}

TEST_P(FrameReaderPieces, StrayStartMarkersAreShortBadRecords) {
  // The second marker cuts off the first after 1 byte, and the real record's marker cuts off "$x"
  // after 2.
  const std::string stream = "$$x" + FirstRecord;
  EXPECT_EQ(
      ReadAll(stream, GetParam()),
      (std::vector<std::string>{"bad truncated 1", "bad truncated 2", "alert one::serbase 24"}));
}

TEST_P(FrameReaderPieces, UnfinishedRecordAtTheEndIsTruncated) {
  const std::string stream = FirstRecord + SecondRecord.substr(0, SecondRecord.size() - 1);
  EXPECT_EQ(ReadAll(stream, GetParam()),
            (std::vector<std::string>{"alert one::serbase 24",
                                      "bad truncated " + std::to_string(SecondRecord.size() - 1)}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameReaderPieces, testing::Values(1, 7, 4096));

TEST(FrameReader, EndlessRecordIsTooLongAndTheRestIsNoise) {
  // The stream before FirstRecord is 1 + MaxFrameRecordLength + 10 bytes. The reader gives up
  // after MaxFrameRecordLength of them, which leaves 11 as noise up to the next marker.
  const std::string endless = "$" + std::string(MaxFrameRecordLength + 10, 'A');
  EXPECT_EQ(ReadAll(endless + FirstRecord, 65536),
            (std::vector<std::string>{"bad too long " + std::to_string(MaxFrameRecordLength),
                                      "noise 11", "alert one::serbase 24"}));
}

TEST(FrameReader, LongestRecordIsNotTooLong) {
  const std::vector<uint8_t> longest = MakeAlert(MaxAlertLength, 0);
  const std::string record = EncodeFrame(longest, std::string(MaxFrameRouteLength, ','));
  // Without this the test could pass with a record below the limit and say nothing about the limit
  // itself.
  ASSERT_EQ(record.size(), MaxFrameRecordLength);
  EXPECT_EQ(ReadAll(record, 65536),
            (std::vector<std::string>{"alert " + std::string(MaxFrameRouteLength, ',') + " " +
                                      std::to_string(MaxAlertLength)}));
}

}  // namespace
