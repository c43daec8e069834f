/*
 * Creates a pseudo-terminal and lets a test act as the far end of a serial line. The constructor
 * opens both sides and makes the master non-blocking, which the read and write helpers rely on to
 * poll in short steps and give up in the end. Failures are recorded as test failures, not thrown,
 * so a test carries on with whatever descriptors it has.
 */
#include "pty_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace serial_test {

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master_, 0) << "posix_openpt: " << errno;
  if (master_ < 0) return;
  EXPECT_EQ(grantpt(master_), 0);
  EXPECT_EQ(unlockpt(master_), 0);
  const char* name = ptsname(master_);
  EXPECT_NE(name, nullptr);
  if (name != nullptr) slavePath_ = name;
  // The slave can be opened only after unlockpt. O_NOCTTY keeps it from becoming the test
  // process's controlling terminal.
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(slave_, 0) << slavePath_;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  CloseMaster();
}

termios PtyPair::SlaveSettings() const {
  termios settings = {};
  EXPECT_EQ(tcgetattr(slave_, &settings), 0);
  return settings;
}

void PtyPair::MakeSlaveRaw() {
  termios settings = SlaveSettings();
  cfmakeraw(&settings);
  EXPECT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
}

std::string PtyPair::ReadUntil(const std::string& end) {
  std::string text;
  // Counts rounds, not real time: at most 1000 rounds of 10 ms, and a round that finds data ends
  // sooner.
  for (int waited = 0; waited < PatienceMs; waited += 10) {
    text += ReadFor(10);
    // The size test comes first because the unsigned subtraction would wrap while less than `end`
    // has arrived.
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
      break;
    }
  }
  return text;
}

std::string PtyPair::ReadFor(int waitMs) {
  std::string text;
  pollfd wait = {master_, POLLIN, 0};
  if (poll(&wait, 1, waitMs) <= 0) return text;
  char buffer[4096];
  ssize_t count = 0;
  // Ends when the non-blocking master has nothing left; a blocking one would hang here.
  while ((count = read(master_, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

void PtyPair::WriteToMaster(const std::string& bytes) {
  size_t done = 0;
  for (int waited = 0; done < bytes.size() && waited < PatienceMs;) {
    const ssize_t count = write(master_, bytes.data() + done, bytes.size() - done);
    // Progress costs no patience: only rounds that wrote nothing count towards the limit.
    if (count > 0) {
      done += static_cast<size_t>(count);
    } else {
      pollfd wait = {master_, POLLOUT, 0};
      poll(&wait, 1, 10);
      waited += 10;
    }
  }
  EXPECT_EQ(done, bytes.size());
}

size_t PtyPair::FillLine() {
  // A separate open gives this descriptor its own O_NONBLOCK flag and leaves slave_ blocking.
  const int filler = open(slavePath_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(filler, 0);
  if (filler < 0) return 0;
  // The line moves bytes on towards the master side's own buffer a little later, so it is full
  // only once it has stayed unwritable for a while.
  const std::string noise(4096, 'x');
  size_t total = 0;
  for (;;) {
    ssize_t count = 0;
    while ((count = write(filler, noise.data(), noise.size())) > 0) {
      total += static_cast<size_t>(count);
    }
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    pollfd wait = {filler, POLLOUT, 0};
    if (poll(&wait, 1, 50) == 0) break;
  }
  close(filler);
  return total;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  // Lets the destructor call this again after a test has closed the master itself.
  master_ = -1;
}

}  // namespace serial_test
