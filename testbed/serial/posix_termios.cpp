/*
 * Builds the termios record to request from a device and judges the record the device reports
 * back. TermiosForSettings starts from the current record, clears the bits the settings decide and
 * then sets the wanted ones; SettingsKept compares the same groups of bits. A flag newly set by
 * the first belongs in the mask constants too, or the comparison overlooks it.
 */
#include "posix_termios.h"

namespace {

tcflag_t CharacterSize(unsigned dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
  }
  return CS8;
}

// The bits that the settings decide.
const tcflag_t FormatFlags = CSIZE | PARENB | PARODD;
// Kept apart from FormatFlags because SettingsKept excuses a pseudo-terminal from the format bits
// only.
const tcflag_t LineFlags = CSTOPB | CRTSCTS | CLOCAL | CREAD;
const tcflag_t InputFlags = IXON | IXOFF | INPCK;
const tcflag_t RawLocalFlags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

}  // namespace

bool SpeedConstant(unsigned speed, speed_t* constant) {
  static const struct {
    unsigned speed;
    speed_t constant;
  } speeds[] = {{110, B110},       {300, B300},      {600, B600},       {1200, B1200},
                {2400, B2400},     {4800, B4800},    {9600, B9600},     {19200, B19200},
                {38400, B38400},   {57600, B57600},  {115200, B115200}, {230400, B230400},
                {460800, B460800}, {921600, B921600}};
  // The B constants need not equal the rates they stand for, so the number cannot be used
  // directly.
  for (const auto& entry : speeds) {
    if (entry.speed == speed) {
      *constant = entry.constant;
      return true;
    }
  }
  return false;
}

bool TermiosForSettings(const termios& current, const LineSettings& settings, termios* wanted) {
  speed_t speed = 0;
  if (!SpeedConstant(settings.speed, &speed)) return false;
  termios line = current;
  cfmakeraw(&line);
  // CSIZE is a field of several bits, so the old size must go before the new one is OR-ed in. This
  // has to follow cfmakeraw, which itself sets CS8 and clears PARENB.
  line.c_cflag &= ~(FormatFlags | LineFlags);
  line.c_cflag |= CharacterSize(settings.dataBits) | CREAD | CLOCAL;
  line.c_iflag &= ~InputFlags;
  if (settings.parity != Parity::None) {
    line.c_cflag |= PARENB;
    line.c_iflag |= INPCK;
  }
  if (settings.parity == Parity::Odd) line.c_cflag |= PARODD;
  if (settings.stopBits == 2) line.c_cflag |= CSTOPB;
  if (settings.flow == FlowControl::RtsCts) line.c_cflag |= CRTSCTS;
  if (settings.flow == FlowControl::XonXoff) {
    line.c_iflag |= IXON | IXOFF;
    // The standard XON (DC1) and XOFF (DC3) characters, set here because the current record may
    // hold others.
    line.c_cc[VSTART] = 0x11;
    line.c_cc[VSTOP] = 0x13;
  }
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return false;
  *wanted = line;
  return true;
}

bool SettingsKept(const termios& wanted, const termios& kept, bool pseudoTerminal) {
  if (cfgetospeed(&kept) != cfgetospeed(&wanted) || cfgetispeed(&kept) != cfgetispeed(&wanted)) {
    return false;
  }
  if ((kept.c_cflag & LineFlags) != (wanted.c_cflag & LineFlags)) return false;
  if ((kept.c_iflag & InputFlags) != (wanted.c_iflag & InputFlags)) return false;
  if ((kept.c_lflag & RawLocalFlags) != 0 || (kept.c_oflag & OPOST) != 0) return false;
  const tcflag_t format = kept.c_cflag & FormatFlags;
  if (format == (wanted.c_cflag & FormatFlags)) return true;
  // Asked for 7 bits with even parity, a pseudo-terminal that reports CS8 without PARENB passes.
  // PARODD is left out of the test, as it has no effect without PARENB.
  return pseudoTerminal && (format & (CSIZE | PARENB)) == CS8;
}
