// The termios record for a connection's line settings, and the check that a device kept them.
// The POSIX serial port uses both; they are apart from it so that what is asked of a device
// can be checked without one.
#ifndef KVSERIAL_TESTBED_SERIAL_POSIX_TERMIOS_H
#define KVSERIAL_TESTBED_SERIAL_POSIX_TERMIOS_H

#include <termios.h>

#include "line_settings.h"

// The termios constant of a standard rate; false for any other.
bool SpeedConstant(unsigned speed, speed_t* constant);

// `current` set to raw 8-bit transfer (cfmakeraw: no line editing, echo, signals or
// translation), reads that never wait (VMIN 0, VTIME 0), no wait for carrier (CLOCAL), and the
// settings' speed, character format and flow control. A byte received with a parity error
// reads as NUL (INPCK), which no framed record holds. False when the speed has no constant.
bool TermiosForSettings(const termios& current, const LineSettings& settings, termios* wanted);

// Whether the device kept what `wanted` asked for, as tcgetattr then reports it in `kept`
// (tcsetattr succeeds when any part of a change took). A pseudo-terminal carries bytes, not
// characters on a wire, and Linux keeps it at 8 data bits without parity whatever is asked;
// with pseudoTerminal set, that answer is accepted.
bool SettingsKept(const termios& wanted, const termios& kept, bool pseudoTerminal);

#endif  // KVSERIAL_TESTBED_SERIAL_POSIX_TERMIOS_H
