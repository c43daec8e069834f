// serialremote: the remote system at the far end of a serial connection, for a person trying
// the serial service and for the tests that check what reached the line. It reads the framed
// alert records (alert_frame.h) and prints each alert, each bad record and any noise.
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "escaped_text.h"
#include "frame_reader.h"
#include "frame_report.h"
#include "interrupt_catch.h"
#include "pty_line.h"
#include "remote_command_line.h"
#include "serial_port.h"

namespace {

// The longest a single read waits, so that the time limit is looked at often enough.
const unsigned ReadSliceMs = 200;

struct Tally {
  unsigned alerts = 0;
  unsigned badRecords = 0;
  size_t noiseBytes = 0;
  unsigned Records() const { return alerts + badRecords; }
};

// Prints the events in order; false once the count of records has been reached (the events
// after that one are not shown).
bool Report(const std::vector<FrameEvent>& events, unsigned count, Tally* tally) {
  for (const FrameEvent& event : events) {
    if (event.kind == FrameEvent::Alert) ++tally->alerts;
    if (event.kind == FrameEvent::BadRecord) ++tally->badRecords;
    if (event.kind == FrameEvent::Noise) tally->noiseBytes += event.size;
    fputs(FormatFrameEvent(event, tally->alerts).c_str(), stdout);
    fflush(stdout);
    if (count != 0 && tally->Records() >= count) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RemoteOptions options;
  int status = ExitUsage;
  if (!ParseRemoteCommandLine(argc, argv, &options, &status)) return status;

  // The line read: the device, or a pseudo-terminal pair of serialremote's own.
  SerialPort port;
  PtyLine pty;
  std::string device = options.device;
  if (options.openPty) {
    std::string error;
    if (!pty.Open(options.settings, &error)) {
      fprintf(stderr, "serialremote: %s\n", error.c_str());
      return ExitLineFailure;
    }
    device = pty.SlavePath();
    // The first line, for whoever started serialremote to point a connection at: the system's
    // own name of the pseudo-terminal, as it is, for a script to read.
    printf("%s\n", device.c_str());
    fflush(stdout);
  } else {
    const SerialResult opened = port.Open(device, options.settings);
    if (opened != SerialResult::Opened) {
      fprintf(stderr, "serialremote: %s %s: %s\n", SerialResultName(opened),
              QuotedPath(device).c_str(), port.LastErrorText().c_str());
      return ExitLineFailure;
    }
  }
  auto read = [&](void* buffer, size_t capacity, unsigned waitMs, size_t* received) {
    return options.openPty ? pty.Read(buffer, capacity, waitMs, received)
                           : port.Read(buffer, capacity, waitMs, received);
  };
  auto errorText = [&] { return options.openPty ? pty.LastErrorText() : port.LastErrorText(); };
  // Ctrl-C ends the reading after the read in progress, with the summary; caught from before
  // the line that says the reading begins.
  command_line::InterruptCatch catching(
      "serialremote", "ending after the read in progress (at most " + std::to_string(ReadSliceMs) +
                          " ms), then the summary");
  fprintf(stderr, "serialremote: reading %s%s (%d %d %s %d %s)\n", QuotedPath(device).c_str(),
          options.openPty ? " (a pseudo-terminal of its own)" : "",
          static_cast<int>(options.settings.speed), static_cast<int>(options.settings.dataBits),
          ParityName(options.settings.parity), static_cast<int>(options.settings.stopBits),
          FlowControlName(options.settings.flow));

  typedef std::chrono::steady_clock Clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs);
  FrameReader reader;
  Tally tally;
  std::vector<FrameEvent> events;
  std::vector<char> buffer(4096);
  status = ExitSuccess;
  const char* ending = "time limit";
  bool going = true;
  while (going) {
    if (command_line::InterruptCatch::Interrupted()) {
      status = ExitInterrupted;
      ending = "interrupted";
      break;
    }
    unsigned waitMs = ReadSliceMs;
    if (options.timeLimitMs != 0) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (left < waitMs) waitMs = static_cast<unsigned>(left);
    }
    size_t received = 0;
    if (read(buffer.data(), buffer.size(), waitMs, &received) != SerialResult::Received) {
      fprintf(stderr, "serialremote: read failed on %s: %s\n", QuotedPath(device).c_str(),
              errorText().c_str());
      status = ExitLineFailure;
      ending = "line failed";
      break;
    }
    events.clear();
    reader.Feed(buffer.data(), received, &events);
    going = Report(events, options.count, &tally);
  }
  const bool countReached = !going;
  if (!countReached) {
    // Stopped by the time limit or the line: what was begun is shown for what it is, but it
    // does not make up the count.
    events.clear();
    reader.Finish(&events);
    Report(events, 0, &tally);
  }
  if (countReached) {
    ending = "count reached";
  } else if (status == ExitSuccess && options.count != 0) {
    status = ExitCountNotMet;
  }
  fprintf(stderr, "serialremote: %s: %u alerts, %u bad records, %u bytes of noise\n", ending,
          tally.alerts, tally.badRecords, static_cast<unsigned>(tally.noiseBytes));
  return status;
}
