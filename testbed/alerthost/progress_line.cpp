#include "progress_line.h"

#include <stdio.h>
#include <unistd.h>

#include "interrupt_catch.h"

namespace alerthost {

namespace {

const auto Period = std::chrono::seconds(1);
const int LineWidth = 72;

}  // namespace

ProgressLine::ProgressLine(DWORD total, bool quiet)
    : total_(total), shown_(!quiet && isatty(fileno(stderr)) != 0), last_(Clock::now()) {}

void ProgressLine::Count(bool failed) {
  const DWORD done = ++done_;
  const DWORD notForwarded = failed ? ++failed_ : failed_.load();
  if (!shown_) return;
  std::lock_guard<std::mutex> hold(drawing_);
  if (Clock::now() - last_ < Period) return;
  last_ = Clock::now();
  fprintf(stderr, "\ralerthost: %lu of %lu alerts, %lu not forwarded ",
          static_cast<unsigned long>(done), static_cast<unsigned long>(total_),
          static_cast<unsigned long>(notForwarded));
  fflush(stderr);
  drawn_ = true;
  command_line::InterruptCatch::SetLineOpen(true);
}

void ProgressLine::Finish() {
  std::lock_guard<std::mutex> hold(drawing_);
  if (!drawn_) return;
  fprintf(stderr, "\r%*s\r", LineWidth, "");
  fflush(stderr);
  drawn_ = false;
  command_line::InterruptCatch::SetLineOpen(false);
}

}  // namespace alerthost
