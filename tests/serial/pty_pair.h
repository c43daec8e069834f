// A pseudo-terminal pair for the serial tests on POSIX. The slave side stands for the serial
// device that a connection names; the test plays the remote system on the master side. The pair
// keeps one slave descriptor of its own open, so the line stays up and its settings stay in
// force while the code under test opens and closes the device.
#ifndef KVSERIAL_TESTS_SERIAL_PTY_PAIR_H
#define KVSERIAL_TESTS_SERIAL_PTY_PAIR_H

#include <termios.h>

#include <string>

namespace serial_test {

// How long a test waits for bytes that must come before it calls it a failure.
const int PatienceMs = 10000;

class PtyPair {
 public:
  PtyPair();  // on failure, master() is -1 and a test failure has been recorded
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  // The line's settings as they are now.
  termios SlaveSettings() const;
  // Sets the line raw from the test's side, so that what the master writes arrives unchanged.
  void MakeSlaveRaw();

  // Reads from the master until `end` ends what was read, or PatienceMs pass.
  std::string ReadUntil(const std::string& end);
  // Reads whatever arrives at the master within waitMs.
  std::string ReadFor(int waitMs);
  void WriteToMaster(const std::string& bytes);
  // Writes to the slave side, without blocking, until the line will take no more: a remote
  // system that has stopped reading. Returns the bytes written.
  size_t FillLine();
  void CloseMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace serial_test

#endif  // KVSERIAL_TESTS_SERIAL_PTY_PAIR_H
