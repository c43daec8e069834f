#include "pty_line.h"

// Windows has no pseudo-terminal that a COM device name could stand for: a pair of virtual COM
// ports (com0com and the like) does that job there, and serialremote reads one of them.
PtyLine::~PtyLine() {}

bool PtyLine::Open(const LineSettings&, std::string* error) {
  *error =
      "--open-pty needs pseudo-terminals, which Windows does not have; give the COM device "
      "of the line to read instead (one side of a virtual COM port pair)";
  return false;
}

SerialResult PtyLine::Read(void*, size_t, unsigned, size_t* received) {
  *received = 0;
  return SerialResult::ReadFailed;
}

std::string PtyLine::LastErrorText() const { return "no pseudo-terminals on Windows"; }
