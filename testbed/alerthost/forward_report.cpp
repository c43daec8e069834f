#include "forward_report.h"

#include "exit_status.h"

namespace alerthost {

std::string AnsweredBy(const ForwardReport& report) {
  if (report.services == AnsweringServices::Queue) return "the queue's own SerialBase";
  if (report.serialLines)
    return "alerthost's own stand-in SerialBase, on the serial lines of the connections file";
  return "alerthost's own stand-in SerialBase: nothing was written to a serial line";
}

int ExitStatusOf(const ForwardReport& report) {
  if (report.interrupted) return ExitInterrupted;
  if (!report.routeRoomIntact) return ExitModuleFault;
  const bool failed = report.tally.Returned0() != 0 || report.nestedTally.Returned0() != 0;
  if (!failed) return ExitSuccess;
  return report.failures.AllTimedOut() ? ExitTimedOut : ExitNotForwarded;
}

}  // namespace alerthost
