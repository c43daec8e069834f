// What the POSIX serial port asks of a device for each line setting, and which answers it
// accepts, without a device.
#include <gtest/gtest.h>

#include "posix_termios.h"
#include "serial_test_support.h"

namespace {

using serial_test::ExpectRawLineWith;
using serial_test::Settings;

// `speed` and `size` are the termios constants expected for `settings`, written out by hand so
// that the code under test does not supply its own answer.
struct TermiosCase {
  const char* label;
  LineSettings settings;
  speed_t speed;
  tcflag_t size;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. It makes
// failures show the label instead of raw bytes.
void PrintTo(const TermiosCase& c, std::ostream* os) { *os << c.label; }

// A line as a terminal leaves it: cooked, echoing, translating, 7 bits with parity.
termios CookedLine() {
  termios line = {};
  // These flags are set so that the code under test has to clear them. A bit that was already off
  // would pass the raw line checks without any work being done.
  line.c_iflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK;
  line.c_oflag = OPOST | ONLCR;
  line.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  line.c_lflag = ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN;
  // Both are nonzero because the finished line must have 0 in each.
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 5;
  // No case asks for 300 baud, so a rate left over from here shows up as a mismatch.
  cfsetispeed(&line, B300);
  cfsetospeed(&line, B300);
  return line;
}

class RequestedTermios : public testing::TestWithParam<TermiosCase> {};

TEST_P(RequestedTermios, IsRawWithTheSettings) {
  const TermiosCase& c = GetParam();
  termios line = {};
  ASSERT_TRUE(TermiosForSettings(CookedLine(), c.settings, &line));
  EXPECT_EQ(cfgetospeed(&line), c.speed);
  EXPECT_EQ(cfgetispeed(&line), c.speed);
  // The character size is a field of several bits, so it is masked and compared whole instead of
  // being tested as a flag.
  EXPECT_EQ(line.c_cflag & CSIZE, c.size);
  // Both parity bits start out set in CookedLine: even parity must clear PARODD, and no parity
  // must clear the two of them.
  EXPECT_EQ((line.c_cflag & PARENB) != 0, c.settings.parity != Parity::None);
  EXPECT_EQ((line.c_cflag & PARODD) != 0, c.settings.parity == Parity::Odd);
  // CookedLine leaves these characters at 0, so they have to be filled in for XON (0x11) and XOFF
  // (0x13) to work.
  if (c.settings.flow == FlowControl::XonXoff) {
    EXPECT_EQ(line.c_cc[VSTART], 0x11);
    EXPECT_EQ(line.c_cc[VSTOP], 0x13);
  }
  ExpectRawLineWith(line, c.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RequestedTermios,
    testing::Values(
        TermiosCase{"Plain", Settings(9600, 8, Parity::None, 1, FlowControl::None), B9600, CS8},
        TermiosCase{"EvenTwoStopsRtsCts", Settings(115200, 7, Parity::Even, 2, FlowControl::RtsCts),
                    B115200, CS7},
        TermiosCase{"OddXonXoff", Settings(1200, 6, Parity::Odd, 1, FlowControl::XonXoff), B1200,
                    CS6},
        TermiosCase{"FiveBitsTwoStops", Settings(110, 5, Parity::None, 2, FlowControl::None), B110,
                    CS5},
        TermiosCase{"Fastest", Settings(921600, 8, Parity::Even, 1, FlowControl::RtsCts), B921600,
                    CS8}),
    [](const testing::TestParamInfo<TermiosCase>& info) { return info.param.label; });

// The instantiated cases above run under the suite name Lines/RequestedTermios, so this plain test
// can share the fixture's name.
TEST(RequestedTermios, EveryStandardRateHasItsConstant) {
  for (unsigned speed : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u,
                         115200u, 230400u, 460800u, 921600u}) {
    speed_t constant = 0;
    EXPECT_TRUE(SpeedConstant(speed, &constant)) << speed;
  }
  speed_t constant = 0;
  // A rate without a constant is refused, not rounded to the nearby 9600, and TermiosForSettings
  // passes the refusal on.
  EXPECT_FALSE(SpeedConstant(9601, &constant));
  termios line = {};
  EXPECT_FALSE(TermiosForSettings(CookedLine(),
                                  Settings(9601, 8, Parity::None, 1, FlowControl::None), &line));
}

struct KeptCase {
  const char* label;
  void (*change)(termios* kept);  // what the device did differently
  bool pseudoTerminal;
  bool accepted;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.label; }

class KeptTermios : public testing::TestWithParam<KeptCase> {};

// Asked for 7 data bits, even parity, 2 stop bits, RTS/CTS at 19200.
TEST_P(KeptTermios, IsAcceptedOnlyWhenTheLineIsAsAsked) {
  termios wanted = {};
  ASSERT_TRUE(TermiosForSettings(
      CookedLine(), Settings(19200, 7, Parity::Even, 2, FlowControl::RtsCts), &wanted));
  // Starts as an exact copy, so a case differs from what was asked only by its own change.
  termios kept = wanted;
  GetParam().change(&kept);
  EXPECT_EQ(SettingsKept(wanted, kept, GetParam().pseudoTerminal), GetParam().accepted);
}

void KeepAll(termios*) {}
void OtherSpeed(termios* kept) { cfsetospeed(kept, B9600); }
// The size field is cleared first, since OR-ing CS8 into the old bits would mix two sizes. PARODD
// needs no clearing because even parity was asked.
void EightBitsNoParity(termios* kept) {
  kept->c_cflag &= ~(CSIZE | PARENB);
  kept->c_cflag |= CS8;
}
// Parity stays on, so the number of data bits is the only difference.
void SixBits(termios* kept) {
  kept->c_cflag &= ~CSIZE;
  kept->c_cflag |= CS6;
}
void NoRtsCts(termios* kept) { kept->c_cflag &= ~CRTSCTS; }
void OneStopBit(termios* kept) { kept->c_cflag &= ~CSTOPB; }
void StillCanonical(termios* kept) { kept->c_lflag |= ICANON; }
void StillTranslating(termios* kept) { kept->c_oflag |= OPOST; }

// EightBitsNoParity appears twice: refused on a real device, accepted on a pseudo-terminal, which
// cannot hold anything else. SixBits and StillTranslating show that being a pseudo-terminal
// excuses no other difference.
INSTANTIATE_TEST_SUITE_P(
    Answers, KeptTermios,
    testing::Values(KeptCase{"AllKept", KeepAll, false, true},
                    KeptCase{"OtherSpeed", OtherSpeed, false, false},
                    KeptCase{"EightBitsNoParity", EightBitsNoParity, false, false},
                    KeptCase{"EightBitsNoParityOnPty", EightBitsNoParity, true, true},
                    KeptCase{"SixBitsOnPty", SixBits, true, false},
                    KeptCase{"NoRtsCts", NoRtsCts, false, false},
                    KeptCase{"OneStopBit", OneStopBit, false, false},
                    KeptCase{"StillCanonical", StillCanonical, false, false},
                    KeptCase{"StillTranslating", StillTranslating, true, false}),
    [](const testing::TestParamInfo<KeptCase>& info) { return info.param.label; });

}  // namespace
