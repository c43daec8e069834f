/*
 * Makes a pseudo-terminal pair and reads its master side with a bounded wait. Open has to succeed
 * before Read is of use. Both descriptors are kept in the object as soon as they are made, so the
 * destructor also closes what an Open that failed half way left behind. A failing step saves errno
 * in lastError_, from which LastErrorText makes its words.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "posix_termios.h"
#include "pty_line.h"

PtyLine::~PtyLine() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyLine::Open(const LineSettings& settings, std::string* error) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of this process.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    // Saved before the message is built, as later library calls may change errno.
    lastError_ = errno;
    *error = "cannot make a pseudo-terminal pair: " + LastErrorText();
    return false;
  }
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios current;
  termios wanted;
  if (slave_ < 0 || tcgetattr(slave_, &current) != 0) {
    lastError_ = errno;
    *error = "cannot open " + slavePath_ + ": " + LastErrorText();
    return false;
  }
  // The character format does not take on a pseudo-terminal; the rest does, and raw mode keeps
  // every byte as it was written.
  if (!TermiosForSettings(current, settings, &wanted) ||
      (tcsetattr(slave_, TCSANOW, &wanted) != 0 && errno != EINVAL)) {
    lastError_ = errno;
    *error = "cannot set up " + slavePath_ + ": " + LastErrorText();
    return false;
  }
  return true;
}

SerialResult PtyLine::Read(void* buffer, size_t capacity, unsigned waitMs, size_t* received) {
  *received = 0;
  pollfd wait = {master_, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(waitMs));
  if (ready < 0 && errno != EINTR) {
    lastError_ = errno;
    return SerialResult::ReadFailed;
  }
  // A timeout (0) and a wait broken off by a signal (-1 with EINTR) both count as a read of
  // nothing, with *received still 0.
  if (ready <= 0) return SerialResult::Received;
  const ssize_t count = read(master_, buffer, capacity);
  if (count < 0) {
    if (errno == EAGAIN || errno == EINTR) return SerialResult::Received;
    lastError_ = errno;
    return SerialResult::ReadFailed;
  }
  *received = static_cast<size_t>(count);
  return SerialResult::Received;
}

std::string PtyLine::LastErrorText() const { return strerror(lastError_); }
