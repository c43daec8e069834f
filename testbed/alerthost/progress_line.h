// ProgressLine: how far a run of many alerts has got, as one line on stderr that is rewritten
// about once a second, on a terminal only: a log or a pipe gets the summary alone, and so does
// a run told to be --quiet.
#ifndef KVSERIAL_TESTBED_ALERTHOST_PROGRESS_LINE_H
#define KVSERIAL_TESTBED_ALERTHOST_PROGRESS_LINE_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace alerthost {

class ProgressLine {
 public:
  ProgressLine(DWORD total, bool quiet);
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // One more alert done, not forwarded or forwarded; from any thread.
  void Count(bool failed);

  // Clears the line before anything else is written to the terminal.
  void Finish();

 private:
  typedef std::chrono::steady_clock Clock;

  const DWORD total_;
  const bool shown_;
  std::atomic<DWORD> done_{0};
  std::atomic<DWORD> failed_{0};
  std::mutex drawing_;
  bool drawn_ = false;
  Clock::time_point last_;
};

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_PROGRESS_LINE_H
