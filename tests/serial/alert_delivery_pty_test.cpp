// Delivering alerts over a real terminal line (a pseudo-terminal): the other end receives
// exactly one framed record, a line that stops reading ends the delivery as timed out, and a
// delivery that selects nothing never touches the line.
#include <termios.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "alert_delivery.h"
#include "frame_reader.h"
#include "pty_pair.h"
#include "serial_test_support.h"

namespace {

using serial_test::MakeAlert;
using serial_test::PtyPair;

// Sends alerts with DeliverAlert to the slave side of a pseudo-terminal and reads the other side
// to see what arrived. The fixture parses a one-line connection table naming the slave path; tests
// then call Deliver and check the outcome, the raw bytes and what the frame decoder makes of them.
// Tests of a stalled line shorten the write limit first, and the parameterized cases check that a
// refused delivery leaves the line settings and the stream alone.
class DeliveryOverPty : public testing::Test {
 protected:
  // A table with one connection, "Pager", on the pseudo-terminal, with the given write limit.
  void SetUp() override { UseWriteLimit(2000); }

  // Runs once from SetUp and again in tests that need a shorter limit; the last field of the table
  // line is the limit in milliseconds. The ASSERT here only leaves this function, so a calling
  // test would carry on after a parse failure.
  void UseWriteLimit(unsigned ms) {
    std::vector<ConnectionFileError> errors;
    ASSERT_TRUE(connections_.Parse("# the test's line\nPager " + pty_.slavePath() +
                                       " 19200 8 even 1 none " + std::to_string(ms) + "\n",
                                   &errors));
  }

  DeliveryOutcome Deliver(const std::string& name, const std::vector<uint8_t>& alert,
                          const std::string& route) {
    return DeliverAlert(connections_, name, alert.data(), alert.size(), route);
  }

  // Constructed with the fixture, before SetUp runs, because the table text needs the slave path.
  PtyPair pty_;
  ConnectionTable connections_;
};

TEST_F(DeliveryOverPty, OtherEndReceivesExactlyOneRecord) {
  const std::vector<uint8_t> alert = MakeAlert(57, 0x0004);
  const DeliveryOutcome outcome = Deliver("Pager", alert, "Node1::Node2::serbase");
  ASSERT_EQ(outcome.result, SerialResult::Delivered) << outcome.note;

  std::string expected;
  std::string reason;
  // The expected bytes come from the same encoder, so the comparison shows that the line altered
  // nothing; decoding the received bytes further down checks the content itself.
  ASSERT_TRUE(
      EncodeAlertFrame(alert.data(), alert.size(), "Node1::Node2::serbase", &expected, &reason));
  EXPECT_EQ(outcome.note, "delivered " + std::to_string(expected.size()) + " bytes to 'Pager' ('" +
                              pty_.slavePath() + "')");
  const std::string received = pty_.ReadUntil("\r\n");
  EXPECT_EQ(received, expected);
  EXPECT_EQ(pty_.ReadFor(50), "") << "nothing follows the record";

  AlertFrame frame;
  ASSERT_EQ(DecodeAlertFrame(received, &frame), FrameCheck::Good);
  EXPECT_EQ(frame.alert, alert);
  EXPECT_EQ(frame.flags, 0x0004);
  EXPECT_EQ(frame.route, "Node1::Node2::serbase");
}

TEST_F(DeliveryOverPty, EachDeliveryIsOneRecordOfItsOwn) {
  const std::vector<uint8_t> first = MakeAlert(24, 0);
  const std::vector<uint8_t> second = MakeAlert(65535, 0x0001);
  ASSERT_EQ(Deliver("Pager", first, "a").result, SerialResult::Delivered);
  // The first record is taken off the line before the second is written, so the later read up to
  // the line end belongs to the second one.
  std::string stream = pty_.ReadUntil("\r\n");
  // The longest alert needs the other end to read while it is written.
  DeliveryOutcome outcome;
  std::thread writer([&] { outcome = Deliver("Pager", second, "b"); });
  stream += pty_.ReadUntil("\r\n");
  // The outcome is written by the other thread, so it may be read only after the join.
  writer.join();
  ASSERT_EQ(outcome.result, SerialResult::Delivered) << outcome.note;

  FrameReader reader;
  std::vector<FrameEvent> events;
  // Both records go in with one call, so the reader has to find the boundary between them itself.
  reader.Feed(stream.data(), stream.size(), &events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame.alert, first);
  EXPECT_EQ(events[1].frame.alert, second);
  EXPECT_EQ(events[1].frame.route, "b");
}

TEST_F(DeliveryOverPty, LineThatStopsReadingTimesOutAndTheNextRecordStillReads) {
  UseWriteLimit(100);
  // With the line already full and nobody reading, the delivery below cannot finish and must run
  // into the 100 ms limit.
  ASSERT_GT(pty_.FillLine(), 0u);
  const std::vector<uint8_t> stalled = MakeAlert(2000, 0);
  const DeliveryOutcome outcome = Deliver("Pager", stalled, "stalled");
  EXPECT_EQ(outcome.result, SerialResult::WriteTimedOut);
  // A find result of 0 means that the note starts with this text; more may follow it.
  EXPECT_EQ(
      outcome.note.find("write timed out on '" + pty_.slavePath() + "' for 'Pager' after 100 ms"),
      0u)
      << outcome.note;

  // The remote system reads again: whatever part of the stalled record got through is refused,
  // and the next delivery arrives whole.
  std::string stream;
  // Draining until a read comes back empty makes room for the next delivery. What is drained is
  // kept, so the reader later sees the filler and any partial record ahead of the good one.
  for (std::string piece = pty_.ReadFor(50); !piece.empty(); piece = pty_.ReadFor(50)) {
    stream += piece;
  }
  const std::vector<uint8_t> next = MakeAlert(30, 0x0002);
  ASSERT_EQ(Deliver("Pager", next, "next").result, SerialResult::Delivered);
  stream += pty_.ReadUntil("\r\n");

  FrameReader reader;
  std::vector<FrameEvent> events;
  reader.Feed(stream.data(), stream.size(), &events);
  reader.Finish(&events);
  ASSERT_FALSE(events.empty());
  // Written as i + 1 < size to stop before the last event, which must be the only alert; size - 1
  // would wrap around if the list were empty.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_NE(events[i].kind, FrameEvent::Alert) << "event " << i;
  }
  EXPECT_EQ(events.back().kind, FrameEvent::Alert);
  EXPECT_EQ(events.back().frame.alert, next);
}

TEST_F(DeliveryOverPty, RecordLargerThanTheLineHoldsTimesOutWhenNobodyReads) {
  UseWriteLimit(100);
  const std::vector<uint8_t> longest = MakeAlert(65535, 0);
  const DeliveryOutcome outcome = Deliver("Pager", longest, "r");
  EXPECT_EQ(outcome.result, SerialResult::WriteTimedOut);
  // How many bytes the line takes before it stalls is not fixed, so only the wording after the
  // count is checked.
  EXPECT_NE(outcome.note.find(" bytes went out"), std::string::npos) << outcome.note;
}

// One delivery that must be refused. The actual length and the length word stored in the alert are
// separate fields, so a row can make them disagree, as 24 bytes with a word of 25 does. The flag
// is needed because the device path is known only once the fixture exists, not when the rows are
// built.
struct UntouchedCase {
  const char* label;
  bool nameIsTheDevicePath;  // otherwise the name is `name`
  const char* name;
  size_t alertLength;
  uint16_t lengthWord;
  SerialResult result;
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.label; }

// Deriving from the fixture keeps its SetUp, so the connection Pager exists and a refusal is not
// due to an empty table.
class DeliveryThatSelectsNothing : public DeliveryOverPty,
                                   public testing::WithParamInterface<UntouchedCase> {};

// The line stays as the test left it (cooked, not raw) and nothing arrives on it.
TEST_P(DeliveryThatSelectsNothing, NeverTouchesTheLine) {
  const UntouchedCase& c = GetParam();
  std::vector<uint8_t> alert = MakeAlert(24, 0);
  alert.resize(c.alertLength);
  // The length word is stored low byte first: 25 becomes 0x19, 0x00. In the 23-byte row the word
  // matches the size, leaving the shortness as the reason for rejection.
  alert[0] = static_cast<uint8_t>(c.lengthWord & 0xFF);
  alert[1] = static_cast<uint8_t>(c.lengthWord >> 8);
  const std::string name = c.nameIsTheDevicePath ? pty_.slavePath() : c.name;
  EXPECT_EQ(Deliver(name, alert, "route").result, c.result);
  // Raw mode clears ICANON, so finding it still set shows that the line was not configured for a
  // delivery.
  EXPECT_NE(pty_.SlaveSettings().c_lflag & ICANON, 0u) << "the line was set up";
  EXPECT_EQ(pty_.ReadFor(50), "");
}

// The labels become test names, so they must be unique and hold no spaces or punctuation. The row
// with the name pager in lower case pins down that connection names match by exact case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryThatSelectsNothing,
    testing::Values(
        UntouchedCase{"UnknownName", false, "Other", 24, 24, SerialResult::UnknownConnection},
        UntouchedCase{"NameOfAnotherCase", false, "pager", 24, 24, SerialResult::UnknownConnection},
        UntouchedCase{"NameIsTheDevicePath", true, "", 24, 24, SerialResult::UnknownConnection},
        UntouchedCase{"AlertTooShort", false, "Pager", 23, 23, SerialResult::AlertRejected},
        UntouchedCase{"AlertLengthWordWrong", false, "Pager", 24, 25, SerialResult::AlertRejected}),
    [](const testing::TestParamInfo<UntouchedCase>& info) { return info.param.label; });

}  // namespace
