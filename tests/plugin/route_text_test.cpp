// The route text in the host's buffer: its colon pairs, and whether the suffix fits the room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "route_text.h"

namespace {

// Runs MeasureRoute over a buffer of RouteBufferSize bytes and passes its result to
// RouteTakesSuffix, comparing length, colon pairs and room with the expected values. Pairs
// overlap: three colons in a row count as 2, and 255 as 254. A second test fills the buffer
// without a NUL, where the measured length stops one short of the buffer size.
struct MeasureCase {
  std::string route;
  DWORD length;
  DWORD pairs;
  bool takesSuffix;
};

TEST(RouteText, MeasuresLengthPairsAndRoom) {
  const std::vector<MeasureCase> cases = {
      {"", 0, 0, true},
      {":", 1, 0, true},
      {"::", 2, 1, true},
      {":::", 3, 2, true},
      {"::::", 4, 3, true},
      {"a::b::c", 7, 2, true},
      {": :", 3, 0, true},
      {std::string(246, 'x'), 246, 0, true},   // 246 + 9 + NUL = 256
      {std::string(247, 'x'), 247, 0, false},  // one more does not fit
      {std::string(255, ':'), 255, 254, false},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.route.substr(0, 20) + " (" + std::to_string(c.route.size()) + ")");
    // The filler after the NUL is not blank, so reading on past the end of the route would show up
    // as a greater length.
    std::vector<char> buffer(RouteBufferSize, 'z');
    std::copy(c.route.begin(), c.route.end(), buffer.begin());
    buffer[c.route.size()] = '\0';
    const RouteText text = MeasureRoute(buffer.data());
    EXPECT_TRUE(text.terminated);
    EXPECT_EQ(text.length, c.length);
    EXPECT_EQ(text.pairs, c.pairs);
    EXPECT_EQ(RouteTakesSuffix(text), c.takesSuffix);
  }
}

TEST(RouteText, TextWithoutANulInTheRoomIsReadOnlyToTheRoom) {
  std::vector<char> buffer(RouteBufferSize, ':');
  const RouteText text = MeasureRoute(buffer.data());  // ASan: nothing read past 256 bytes
  EXPECT_FALSE(text.terminated);
  // All 256 bytes are colons, yet the length is capped at 255, and 255 adjacent colons form 254
  // pairs.
  EXPECT_EQ(text.length, RouteBufferSize - 1);
  EXPECT_EQ(text.pairs, RouteBufferSize - 2);
  EXPECT_FALSE(RouteTakesSuffix(text));
}

}  // namespace
