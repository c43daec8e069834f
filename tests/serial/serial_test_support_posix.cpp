/*
 * Checks a termios against the requested settings, leaving out speed, data bits and the parity
 * flags in c_cflag, which a pseudo-terminal may not keep and which callers compare themselves
 * where they can.
 */
#include <termios.h>

#include <gtest/gtest.h>

#include "serial_test_support.h"

namespace serial_test {

void ExpectRawLineWith(const termios& line, const LineSettings& settings) {
  EXPECT_EQ((line.c_cflag & CSTOPB) != 0, settings.stopBits == 2);
  EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, settings.flow == FlowControl::RtsCts);
  const bool xonxoff = settings.flow == FlowControl::XonXoff;
  EXPECT_EQ((line.c_iflag & IXON) != 0, xonxoff);
  EXPECT_EQ((line.c_iflag & IXOFF) != 0, xonxoff);
  EXPECT_EQ((line.c_iflag & INPCK) != 0, settings.parity != Parity::None);
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL), 0u);
  // With both at 0 a read does not wait for a first byte or a timer.
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

}  // namespace serial_test
