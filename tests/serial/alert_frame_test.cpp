// The framed record: its checksum, the documented example, round trips of alerts and routes of
// every kind, what the encoder refuses, and how the decoder judges damaged records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_frame.h"
#include "serial_test_support.h"

namespace {

using serial_test::EncodeFrame;
using serial_test::MakeAlert;
using serial_test::WithFlags;
using serial_test::WithLengthWord;

// A record around `body` with the right checksum, so that the decoder's field checks are reached.
std::string Signed(const std::string& body) {
  // Four hex digits and the closing NUL need five bytes, so eight leave room to spare.
  char crc[8];
  // The checksum covers only what stands between '$' and '*'. %04X keeps leading zeros and
  // capitals, so a value of 0x9A is written as 009A and the field stays four characters wide.
  snprintf(crc, sizeof crc, "%04X", Crc16Ccitt(body.data(), body.size()));
  return "$" + body + "*" + crc + "\r\n";
}

// The body of a record as the encoder writes it, for hand-made variants.
std::string Body(const std::vector<uint8_t>& alert, const std::string& routeField) {
  // The empty route leaves "KVA1,,24,..." with nothing between the first two commas, which is the
  // gap filled below.
  std::string record = EncodeFrame(alert, "");
  // Eight characters go: the '$' in front and the seven of "*", four checksum digits, CR and LF at
  // the end.
  std::string body = record.substr(1, record.size() - 8);
  // The route field goes in as given, without escaping, so a case can hold text that the encoder
  // would never write. The old checksum is gone by now, so the result has to pass through Signed.
  return body.replace(5, 0, routeField);  // after "KVA1,"
}

// 0x29B1 is the published check value of this CRC variant for the digits 1 to 9. Empty input
// returns the start value 0xFFFF unchanged, which tells it apart from variants that start at zero.
TEST(FrameChecksum, IsCrc16CcittFalse) {
  EXPECT_EQ(Crc16Ccitt("123456789", 9), 0x29B1);
  EXPECT_EQ(Crc16Ccitt("", 0), 0xFFFF);
}

TEST(FrameEncoding, MatchesTheDocumentedExample) {
  // Both words in the alert are stored low byte first: byte 0 holds the length 24, written as hex
  // 18, and byte 22 holds the low half of the flags. The record repeats them as decimal 24 and as
  // 0004, high digit first.
  std::vector<uint8_t> alert(24, 0);
  alert[0] = 24;
  alert[22] = 0x04;
  EXPECT_EQ(EncodeFrame(alert, "Node1::serbase"),
            "$KVA1,Node1::serbase,24,0004,"
            "180000000000000000000000000000000000000000000400*409A\r\n");
}

TEST(FrameEncoding, RecordIsOnePrintableLine) {
  std::string route;
  // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
  // not end.
  for (int c = 0; c < 256; ++c) route.push_back(static_cast<char>(c));
  const std::string record = EncodeFrame(MakeAlert(300, 0xFFFF), route);
  // Stops here on a shorter record, since size() - 2 below is unsigned and would wrap round.
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
  EXPECT_EQ(record.rfind('$'), 0u) << "the start marker appears only at the start";
  // Leaves out the CR and LF already checked. Adding 2 to i instead of subtracting it from the
  // size keeps the unsigned arithmetic from wrapping.
  for (size_t i = 0; i + 2 < record.size(); ++i) {
    // A byte of 0x80 or more fails whether char is signed or not: it is either negative or greater
    // than 0x7E.
    EXPECT_TRUE(record[i] >= 0x20 && record[i] <= 0x7E) << "byte " << i;
  }
}

struct RoundTripCase {
  const char* label;
  size_t length;
  uint16_t flags;
  // A std::string rather than a C string, because some routes contain a NUL that must count as
  // part of the route.
  std::string route;
};

// GoogleTest finds this overload by the type's namespace and prints the label in place of a dump
// of the object's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class FrameRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(FrameRoundTrip, DecodesToTheSameAlert) {
  const RoundTripCase& c = GetParam();
  const std::vector<uint8_t> alert = MakeAlert(c.length, c.flags);
  AlertFrame frame;
  // An assertion, not an expectation: the fields of the frame mean something only after the
  // decoder has answered Good.
  ASSERT_EQ(DecodeAlertFrame(EncodeFrame(alert, c.route), &frame), FrameCheck::Good);
  EXPECT_EQ(frame.alert, alert);
  EXPECT_EQ(frame.flags, c.flags);
  EXPECT_EQ(frame.route, c.route);
}

// Returns 256 bytes, from 0xFF down to NUL, so a route cut at its NUL would come back one byte
// short.
std::string EveryByte() {
  std::string route;
  for (int c = 255; c >= 0; --c) route.push_back(static_cast<char>(c));
  return route;
}

// The lengths touch both ends of the range: 24 is the least that holds the flags, 65535 the most
// that a 16-bit length word can say. The longest route consists of '%' alone, and each one is
// escaped to three characters, so the route limit counts bytes before escaping. Labels become part
// of the test names and must be unique, made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Alerts, FrameRoundTrip,
    testing::Values(RoundTripCase{"Shortest", 24, 0x0000, "Node1::serbase"},
                    RoundTripCase{"DoNotForward", 25, 0x0004, "a::b::serbase"},
                    RoundTripCase{"AllFlags", 300, 0xFFFF, "x"},
                    RoundTripCase{"Longest", 65535, 0x1234, "Node1::serbase"},
                    RoundTripCase{"EmptyRoute", 40, 0x8001, ""},
                    RoundTripCase{"RouteWithMarkers", 24, 0, "$a,b*c%d$,*%"},
                    RoundTripCase{"RouteWithLineEnds", 24, 0, "a\r\nb\n"},
                    RoundTripCase{"RouteWithNul", 24, 0, std::string("a\0b", 3)},
                    RoundTripCase{"RouteOfEveryByte", 24, 0, EveryByte()},
                    RoundTripCase{"LongestRoute", 24, 0, std::string(MaxFrameRouteLength, '%')}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

struct RefusalCase {
  const char* label;
  std::vector<uint8_t> alert;
  std::string route;
  // Only a part of the expected message, so its wording around that part may change.
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class FrameRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(FrameRefusal, MakesNoRecord) {
  const RefusalCase& c = GetParam();
  // A marker value: it shows that a refusal leaves the caller's record as it was, not merely
  // empty.
  std::string record = "untouched";
  std::string reason;
  EXPECT_FALSE(EncodeAlertFrame(c.alert.data(), c.alert.size(), c.route, &record, &reason));
  EXPECT_EQ(record, "untouched");
  EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
}

// Each alert is wrong in one respect where that is possible. The 23-byte one has a matching length
// word, so only its size can be the reason; flags end at byte 23, which takes 24 bytes. The 65536
// zero bytes also carry a length word of 0, yet the reason must name the alert length. Words of 39
// and 41 on a 40-byte alert miss by one in either direction.
INSTANTIATE_TEST_SUITE_P(
    Alerts, FrameRefusal,
    testing::Values(RefusalCase{"ShorterThanItsFlags", WithLengthWord(std::vector<uint8_t>(23), 23),
                                "r", "alert length 23"},
                    RefusalCase{"LongerThanAWord", std::vector<uint8_t>(65536), "r",
                                "alert length 65536"},
                    RefusalCase{"LengthWordTooSmall", WithLengthWord(MakeAlert(40, 0), 39), "r",
                                "length word 39"},
                    RefusalCase{"LengthWordTooLarge", WithLengthWord(MakeAlert(40, 0), 41), "r",
                                "length word 41"},
                    RefusalCase{"RouteTooLong", MakeAlert(24, 0),
                                std::string(MaxFrameRouteLength + 1, 'r'), "route of 1025 bytes"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

struct DamageCase {
  const char* label;
  std::string record;
  FrameCheck check;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedFrame : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFrame, IsRefusedForWhatIsWrong) {
  AlertFrame frame;
  // Set beforehand so that a decoder that fills in the route before it finds the fault is caught.
  frame.route = "untouched";
  EXPECT_EQ(DecodeAlertFrame(GetParam().record, &frame), GetParam().check)
      << GetParam().record.substr(0, 120);
  EXPECT_EQ(frame.route, "untouched");
  EXPECT_TRUE(frame.alert.empty());
}

// Has to stay above Good, which is built from it: objects at namespace scope in one file are
// initialised from top to bottom.
const std::vector<uint8_t> Alert24 = MakeAlert(24, 0x0004);
const std::string Good = EncodeFrame(Alert24, "Node1::serbase");

// Takes the text by value, so the shared Good record stays intact. The position must lie inside
// the text.
std::string Changed(std::string text, size_t at, char c) {
  text[at] = c;
  return text;
}

std::string HexOf(const std::vector<uint8_t>& alert) {
  const std::string record = EncodeFrame(alert, "");
  // The alert is the last field, so its digits run from behind the last comma to the '*': 48 of
  // them for 24 bytes.
  const size_t start = record.rfind(',') + 1;
  return record.substr(start, record.find('*') - start);
}

// The cases fix the order of judgement: line end, structure, checksum, fields, then agreement
// between them. SecondStartMarker keeps the old checksum and must still be BadStructure, so
// structure comes before the checksum. Later faults are wrapped by Signed, or ChecksumMismatch
// would hide them. Counted from the end of Good, LF is 1, CR 2, the checksum digits 3 to 6 and '*'
// 7; index 6 from the front is the first route character. LengthWordDisagrees has 25 bytes and
// says 25, but the word inside still says 24.
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedFrame,
    testing::Values(
        DamageCase{"AlertByteChanged", Changed(Good, Good.size() - 12, 'F'),
                   FrameCheck::ChecksumMismatch},
        DamageCase{"RouteChanged", Changed(Good, 6, 'M'), FrameCheck::ChecksumMismatch},
        DamageCase{"ChecksumChanged",
                   Changed(Good, Good.size() - 3, Good[Good.size() - 3] == '0' ? '1' : '0'),
                   FrameCheck::ChecksumMismatch},
        DamageCase{"CutInHalf", Good.substr(0, Good.size() / 2), FrameCheck::Truncated},
        DamageCase{"WithoutLineFeed", Good.substr(0, Good.size() - 1), FrameCheck::Truncated},
        DamageCase{"Empty", "", FrameCheck::Truncated},
        DamageCase{"WithoutCarriageReturn", Good.substr(0, Good.size() - 2) + "\n",
                   FrameCheck::BadStructure},
        DamageCase{"WithoutStartMarker", Good.substr(1), FrameCheck::BadStructure},
        DamageCase{"WithoutChecksumMarker", Changed(Good, Good.size() - 7, '#'),
                   FrameCheck::BadStructure},
        DamageCase{"ChecksumNotHex", Changed(Good, Good.size() - 4, 'G'), FrameCheck::BadStructure},
        DamageCase{"SecondStartMarker", Changed(Good, 6, '$'), FrameCheck::BadStructure},
        DamageCase{"OnlyMarkers", Signed(""), FrameCheck::BadStructure},
        DamageCase{"OtherKind", Signed("KVA2,r,24,0004," + HexOf(Alert24)),
                   FrameCheck::BadStructure},
        DamageCase{"FieldMissing", Signed("KVA1,24,0004," + HexOf(Alert24)),
                   FrameCheck::BadStructure},
        DamageCase{"FieldExtra", Signed("KVA1,r,x,24,0004," + HexOf(Alert24)),
                   FrameCheck::BadStructure},
        DamageCase{"RouteEscapeCut", Signed(Body(Alert24, "ab%4")), FrameCheck::BadField},
        DamageCase{"RouteEscapeNotHex", Signed(Body(Alert24, "%G1")), FrameCheck::BadField},
        DamageCase{"RouteEscapeOfPlainCharacter", Signed(Body(Alert24, "%41")),
                   FrameCheck::BadField},
        DamageCase{"RouteWithRawControlByte", Signed(Body(Alert24, "a\tb")), FrameCheck::BadField},
        DamageCase{"RouteTooLong", Signed(Body(Alert24, std::string(MaxFrameRouteLength + 1, 'r'))),
                   FrameCheck::BadField},
        DamageCase{"LengthWithLeadingZero", Signed("KVA1,r,024,0004," + HexOf(Alert24)),
                   FrameCheck::BadField},
        DamageCase{"LengthBelowFlags", Signed("KVA1,r,23,0004," + HexOf(Alert24).substr(0, 46)),
                   FrameCheck::BadField},
        DamageCase{"LengthNotANumber", Signed("KVA1,r,2x,0004," + HexOf(Alert24)),
                   FrameCheck::BadField},
        DamageCase{"FlagsTooShort", Signed("KVA1,r,24,004," + HexOf(Alert24)),
                   FrameCheck::BadField},
        DamageCase{"FlagsInLowerCase", Signed("KVA1,r,24,000a," + HexOf(WithFlags(Alert24, 10))),
                   FrameCheck::BadField},
        DamageCase{"AlertHexOdd", Signed("KVA1,r,24,0004," + HexOf(Alert24) + "0"),
                   FrameCheck::BadField},
        DamageCase{"AlertHexNotHex", Signed("KVA1,r,24,0004," + Changed(HexOf(Alert24), 10, 'g')),
                   FrameCheck::BadField},
        DamageCase{"LengthDisagreesWithBytes", Signed("KVA1,r,25,0004," + HexOf(Alert24)),
                   FrameCheck::Inconsistent},
        DamageCase{"FlagsDisagreeWithBytes", Signed("KVA1,r,24,0000," + HexOf(Alert24)),
                   FrameCheck::Inconsistent},
        DamageCase{"LengthWordDisagrees", Signed("KVA1,r,25,0004," + HexOf(Alert24) + "00"),
                   FrameCheck::Inconsistent}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.label; });

}  // namespace
