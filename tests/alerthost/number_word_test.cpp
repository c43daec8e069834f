// The one reader of numbers of alerthost, serialremote and the connections file.
#include "number_word.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using command_line::ReadNumber;

struct NumberCase {
  const char* word;
  unsigned long limit;
  bool read;
  // Compared only when `read` is true; the 0 of a refused row is a filler.
  unsigned long value;
};

// The limit itself is still accepted, as 1000000 under 1000000 shows. Words with a sign or a
// leading space are ones strtoul would take, so a reader that leant on it alone would fail those
// rows.
const NumberCase NumberCases[] = {
    {"0", 10, true, 0},
    {"10", 100, true, 10},
    {"010", 100, true, 10},  // a leading zero is no octal
    {"08", 100, true, 8},    // nor does it make 8 a wrong digit
    {"0x1F", 100, true, 31},
    {"0X1f", 100, true, 31},
    {"0xFFFF", 0xFFFF, true, 0xFFFF},
    {"0x10000", 0xFFFF, false, 0},
    {"1000000", 1000000, true, 1000000},
    {"1000001", 1000000, false, 0},
    {"4294967295", 4294967295ul, true, 4294967295ul},
    {"4294967296", 4294967295ul, false, 0},  // one past: refused, not wrapped to 0
    {"99999999999999999999999", 4294967295ul, false, 0},
    {"0x100000000", 4294967295ul, false, 0},
    {"", 100, false, 0},
    {"0x", 100, false, 0},
    {"x10", 100, false, 0},
    {"-1", 100, false, 0},
    {"+1", 100, false, 0},
    {" 1", 100, false, 0},
    {"1 ", 100, false, 0},
    {"1e3", 10000, false, 0},
    {"12a", 1000, false, 0},
    {"0x1G", 1000, false, 0},
};

TEST(NumberWordTest, ReadsDecimalAndHexWithinTheLimitAndNothingElse) {
  for (const NumberCase& c : NumberCases) {
    // No row holds 12345, so finding it afterwards shows that a refused word left the output
    // untouched.
    unsigned long value = 12345;
    EXPECT_EQ(ReadNumber(c.word, c.limit, &value), c.read) << "'" << c.word << "'";
    EXPECT_EQ(value, c.read ? c.value : 12345ul) << "'" << c.word << "' changed on refusal";
  }
}

TEST(NumberWordTest, UnsignedReaderStopsAtItsLargestValue) {
  // This overload takes no limit, the range of unsigned being its bound: 0xffffffff is 4294967295
  // and passes, while the next number, which 32 bits would wrap to 0, is refused.
  unsigned value = 0;
  EXPECT_TRUE(ReadNumber("0xffffffff", &value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_FALSE(ReadNumber("4294967296", &value));
  EXPECT_TRUE(ReadNumber("09600", &value));
  EXPECT_EQ(value, 9600u);
}

}  // namespace
