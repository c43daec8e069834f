// The serial line on POSIX: termios. The descriptor is non-blocking from the start (opening a
// modem line must not wait for carrier), and writes wait in poll() against one deadline.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "posix_termios.h"
#include "serial_port.h"

namespace {

// How often a write looks again whether the device has sent what it holds.
const long DrainPollNs = 2 * 1000 * 1000;

// Linux names the slave side of every pseudo-terminal /dev/pts/N.
bool IsPseudoTerminal(int fd) {
  char name[64];
  return ttyname_r(fd, name, sizeof name) == 0 && strncmp(name, "/dev/pts/", 9) == 0;
}

// Raw mode with the settings; false (errno set) when the device refuses them or does not keep
// them.
bool Configure(int fd, const LineSettings& settings) {
  termios current;
  if (tcgetattr(fd, &current) != 0) return false;
  termios wanted;
  if (!TermiosForSettings(current, settings, &wanted)) {
    errno = EINVAL;
    return false;
  }
  // glibc reads the settings back after setting them and fails with EINVAL when the parity or
  // character size did not take, as on every pseudo-terminal; the read-back below decides.
  if (tcsetattr(fd, TCSANOW, &wanted) != 0 && errno != EINVAL) return false;
  termios kept;
  if (tcgetattr(fd, &kept) != 0) return false;
  if (!SettingsKept(wanted, kept, IsPseudoTerminal(fd))) {
    errno = EINVAL;
    return false;
  }
  return true;
}

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec After(const timespec& start, unsigned ms) {
  timespec end = start;
  end.tv_sec += static_cast<time_t>(ms / 1000);
  end.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  return end;
}

// Milliseconds left until the deadline, rounded up, 0 once it has passed.
int RemainingMs(const timespec& deadline) {
  const timespec now = Now();
  const long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                       (deadline.tv_nsec - now.tv_nsec);
  if (ns <= 0) return 0;
  return static_cast<int>((ns + 999999) / 1000000);
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

SerialResult SerialPort::Open(const std::string& device, const LineSettings& settings) {
  Close();
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = static_cast<uint32_t>(errno);
    return SerialResult::CannotOpen;
  }
  if (!Configure(fd, settings)) {
    lastError_ = static_cast<uint32_t>(errno);
    close(fd);
    return SerialResult::CannotConfigure;
  }
  handle_ = fd;
  return SerialResult::Opened;
}

SerialResult SerialPort::Write(const void* data, size_t size, unsigned limitMs, size_t* written) {
  if (written != nullptr) *written = 0;
  if (!IsOpen()) return SerialResult::NotOpen;
  const int fd = static_cast<int>(handle_);
  const char* bytes = static_cast<const char*>(data);
  const timespec deadline = After(Now(), limitMs);
  size_t done = 0;
  SerialResult result = SerialResult::Written;
  while (done < size && result == SerialResult::Written) {
    const ssize_t count = write(fd, bytes + done, size - done);
    if (count > 0) {
      done += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      lastError_ = static_cast<uint32_t>(errno);
      result = SerialResult::WriteFailed;
      break;
    }
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) {
      result = SerialResult::WriteTimedOut;
      break;
    }
    pollfd wait = {fd, POLLOUT, 0};
    const int ready = poll(&wait, 1, remaining);
    if (ready < 0 && errno != EINTR) {
      lastError_ = static_cast<uint32_t>(errno);
      result = SerialResult::WriteFailed;
    } else if (ready > 0 && (wait.revents & POLLOUT) == 0) {
      lastError_ = EIO;  // hung up or in error: write() would never be ready again
      result = SerialResult::WriteFailed;
    }
  }
  // Bytes in the device's queue have not reached the line yet: wait for them within the limit.
  // A device that keeps no count (a pseudo-terminal) has sent what it accepted.
  while (result == SerialResult::Written) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (RemainingMs(deadline) == 0) {
      result = SerialResult::WriteTimedOut;
      break;
    }
    const timespec step = {0, DrainPollNs};
    nanosleep(&step, nullptr);
  }
  if (result == SerialResult::WriteTimedOut) {
    lastError_ = ETIMEDOUT;
    tcflush(fd, TCOFLUSH);  // so that closing the line does not wait for the stalled bytes
  }
  if (written != nullptr) *written = done;
  return result;
}

SerialResult SerialPort::Read(void* buffer, size_t capacity, unsigned waitMs, size_t* received) {
  *received = 0;
  if (!IsOpen()) return SerialResult::NotOpen;
  const int fd = static_cast<int>(handle_);
  pollfd wait = {fd, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(waitMs));
  if (ready < 0) {
    if (errno == EINTR) return SerialResult::Received;
    lastError_ = static_cast<uint32_t>(errno);
    return SerialResult::ReadFailed;
  }
  if (ready == 0) return SerialResult::Received;
  const ssize_t count = read(fd, buffer, capacity);
  if (count > 0) {
    *received = static_cast<size_t>(count);
    return SerialResult::Received;
  }
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return SerialResult::Received;
  }
  // End of input on a line: the other end has gone (a closed pseudo-terminal, a hang-up).
  lastError_ = count < 0 ? static_cast<uint32_t>(errno) : EIO;
  return SerialResult::ReadFailed;
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  close(static_cast<int>(handle_));
  handle_ = NoHandle;
}

std::string SerialPort::LastErrorText() const { return strerror(static_cast<int>(lastError_)); }
