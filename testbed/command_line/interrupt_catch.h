// InterruptCatch: Ctrl-C (SIGINT) as every program of the testbed takes it, for as long as the
// object lives. The first Ctrl-C asks the program to end once what it is doing is done, and says
// so at once on stderr with the note it was given ("waiting for the alert in progress, at most
// 20000 ms"), so that nobody waits in silence; the program then ends with its summary and
// ExitInterrupted. A second Ctrl-C ends the program at once with ExitInterrupted, without the
// summary. A program started with SIGINT ignored (a background job) leaves it ignored. On
// Windows the C runtime raises SIGINT for Ctrl-C on a thread of its own; Ctrl-Break is left to
// end the process.
#ifndef KVSERIAL_TESTBED_COMMAND_LINE_INTERRUPT_CATCH_H
#define KVSERIAL_TESTBED_COMMAND_LINE_INTERRUPT_CATCH_H

#include <string>

namespace command_line {

class InterruptCatch {
 public:
  // `program` names the program in its lines ("alerthost").
  InterruptCatch(const std::string& program, const std::string& note);
  ~InterruptCatch();
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;

  // Whether Ctrl-C came since the catch began.
  static bool Interrupted();
  // While a line of progress is drawn on stderr without its newline, the note starts a line of
  // its own.
  static void SetLineOpen(bool open);
};

}  // namespace command_line

#endif  // KVSERIAL_TESTBED_COMMAND_LINE_INTERRUPT_CATCH_H
