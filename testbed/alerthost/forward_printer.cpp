#include "forward_printer.h"

#include <stdio.h>

#include "forward_options.h"
#include "forward_setting.h"
#include "program_output.h"
#include "route_room.h"

namespace alerthost {

namespace {

using nlohmann::json;

// "forwarded", "nothing-sent", "not-forwarded": what became of the one alert.
const char* Outcome(const ForwardReport& report) {
  if (report.tally.Returned0() != 0) return "not-forwarded";
  if (report.tally.notSent != 0) return "nothing-sent";
  return "forwarded";
}

std::string Figure(double milliseconds) {
  char text[32];
  snprintf(text, sizeof text, "%.3f ms", milliseconds);
  return text;
}

std::string HeldLine(const LatencySummary& held) {
  return "min " + Figure(held.minimum) + ", median " + Figure(held.median) + ", 99th percentile " +
         Figure(held.percentile99) + ", max " + Figure(held.maximum);
}

// "3 forwarded, 0 not forwarded (AlertHandler0 returned 1 for 3, 0 for 0)", with the alerts
// that it answered with 1 without sending anything apart.
std::string TallyWords(const AlertTally& tally) {
  std::string words = std::to_string(tally.Forwarded()) + " forwarded, ";
  if (tally.notSent != 0)
    words += std::to_string(tally.notSent) + " with nothing sent (DoNotForward), ";
  return words + std::to_string(tally.Returned0()) +
         " not forwarded (AlertHandler0 returned 1 for " + std::to_string(tally.returned1) +
         ", 0 for " + std::to_string(tally.Returned0()) + ")";
}

// The one line on stderr of a run that did not forward every alert.
void ReportFailureLines(const ForwardReport& report) {
  const AlertTally& tally = report.tally;
  if (tally.Returned0() != 0) {
    const std::string what = report.count == 0 ? report.reason.what
                                               : std::to_string(tally.Returned0()) + " of " +
                                                     std::to_string(tally.alerts) +
                                                     " alerts: " + report.failures.Summary();
    fprintf(stderr, "alerthost: not forwarded: %s\n", what.c_str());
  } else if (report.nestedTally.Returned0() != 0) {
    fprintf(stderr, "alerthost: not forwarded: %lu of %lu nested alerts\n",
            static_cast<unsigned long>(report.nestedTally.Returned0()),
            static_cast<unsigned long>(report.nestedTally.alerts));
  }
  if (!report.routeRoomIntact)
    fprintf(stderr, "alerthost: the module wrote past the %u bytes of the route buffer\n",
            static_cast<unsigned>(RouteBufferSize));
  fflush(stderr);
}

json FailureReasonJson(const FailureReason& reason) {
  json failure = {{"text", reason.what}};
  failure["exchange"] = reason.exchange.empty() ? json() : json(reason.exchange);
  failure["code"] = reason.exchange.empty() ? json() : json(reason.code);
  failure["codeName"] = reason.codeName.empty() ? json() : json(reason.codeName);
  failure["note"] = reason.note.empty() ? json() : json(reason.note);
  return failure;
}

json HeldJson(const LatencySummary& held) {
  return {{"minMs", held.minimum},
          {"medianMs", held.median},
          {"p99Ms", held.percentile99},
          {"maxMs", held.maximum}};
}

json TallyJson(const AlertTally& tally) {
  return {{"alerts", tally.alerts},         {"returned1", tally.returned1},
          {"returned0", tally.Returned0()}, {"forwardedAlerts", tally.Forwarded()},
          {"nothingSent", tally.notSent},   {"notForwarded", tally.Returned0()}};
}

// What the module reported and what the host's records show.
void PrintAfterwards(const ForwardReport& report) {
  printf("flags now:   0x%04x", static_cast<unsigned>(report.flagsAfter));
  if (report.flagsAfter & DoNotForward) printf(" (DoNotForward)");
  printf("\nroute now:   %s", Quoted(report.routeAfter).c_str());
  if (!report.routeTerminated)
    printf(" (no NUL within its %u bytes)", static_cast<unsigned>(RouteBufferSize));
  printf("\n");
  if (!report.routeRoomIntact)
    printf("route room:  the module wrote past the %u bytes\n",
           static_cast<unsigned>(RouteBufferSize));
  if (report.hasBlocks)
    printf("blocks:      %lu delivered, %lu outstanding\n",
           static_cast<unsigned long>(report.blocksDelivered),
           static_cast<unsigned long>(report.blocksOutstanding));
}

void PrintNested(const ForwardReport& report) {
  if (!report.nested) return;
  printf("nested:      %lu started from a window message during a wait: %s\n",
         static_cast<unsigned long>(report.nestedTally.alerts),
         TallyWords(report.nestedTally).c_str());
  if (report.nestedNotDispatched != 0)
    printf("             %lu messages no wait of the module dispatched\n",
           static_cast<unsigned long>(report.nestedNotDispatched));
}

void PrintOneAlert(const ForwardReport& report) {
  if (report.traced && report.traceEvents == 0) printf("queue:       nothing was sent\n");
  if (report.hasStandInCounts && report.standIn.serialNoReply != 0)
    printf("SerialBase:  left %lu request without a reply\n",
           static_cast<unsigned long>(report.standIn.serialNoReply));
  printf("result:      %lu (AlertHandler0 returned after %.0f ms): ",
         static_cast<unsigned long>(report.result), report.heldMs);
  const std::string outcome = Outcome(report);
  if (outcome == "forwarded") {
    printf("forwarded, answered by %s\n", AnsweredBy(report).c_str());
  } else if (outcome == "nothing-sent") {
    printf("nothing was sent (the alert carries DoNotForward)\n");
  } else {
    printf("not forwarded (%s)\n", report.services == AnsweringServices::Queue
                                       ? "the queue's own services"
                                       : "alerthost's own stand-in services");
    printf("failed:      %s\n", report.reason.what.c_str());
  }
  if (report.shortTimeOut && report.result == 0 && report.standIn.serialNoReply != 0)
    printf("time-out:    the module's wait for SerialBase ran out (%u ms)\n",
           static_cast<unsigned>(NoReplyTimeoutMs));
}

void PrintManyAlerts(const ForwardReport& report) {
  if (report.interrupted)
    printf("interrupted: after %lu of %lu alerts (SIGINT)\n",
           static_cast<unsigned long>(report.tally.alerts),
           static_cast<unsigned long>(report.count * (report.threads == 0 ? 1 : report.threads)));
  printf("alerts:      %lu in %.3f s: %s\n", static_cast<unsigned long>(report.tally.alerts),
         report.seconds, TallyWords(report.tally).c_str());
  printf("answered:    by %s\n", AnsweredBy(report).c_str());
  printf("rate:        %.0f alerts per second\n",
         report.seconds > 0 ? report.tally.alerts / report.seconds : 0.0);
  for (size_t i = 0; i < report.perThread.size(); ++i) {
    const ThreadFigures& thread = report.perThread[i];
    printf("thread %-4lu  %lu alerts: %s\n", static_cast<unsigned long>(i + 1),
           static_cast<unsigned long>(thread.tally.alerts), TallyWords(thread.tally).c_str());
    printf("             held %s per alert\n", HeldLine(thread.held).c_str());
  }
  printf("held:        %s per alert%s\n", HeldLine(report.held).c_str(),
         report.perThread.empty() ? "" : ", all threads");
  for (const FailureCount::Entry& entry : report.failures.Entries())
    printf("failed:      %lu alerts: %s\n", static_cast<unsigned long>(entry.alerts),
           entry.reason.what.c_str());
  if (report.hasStandInCounts) {
    printf("SvcMgr:      %lu answered, %lu refused\n",
           static_cast<unsigned long>(report.standIn.svcMgrRequests),
           static_cast<unsigned long>(report.standIn.svcMgrRefused));
    printf("SerialBase:  %lu delivered, %lu refused, %lu left without a reply\n",
           static_cast<unsigned long>(report.standIn.serialDelivered),
           static_cast<unsigned long>(report.standIn.serialRefused),
           static_cast<unsigned long>(report.standIn.serialNoReply));
  }
}

void PrintText(const ForwardReport& report) {
  if (report.count == 0) {
    PrintOneAlert(report);
    if (report.interrupted) printf("interrupted: the alert in progress was waited for (SIGINT)\n");
  } else {
    PrintManyAlerts(report);
  }
  PrintNested(report);
  if (!report.likelyCause.empty()) printf("cause:       %s\n", report.likelyCause.c_str());
  PrintAfterwards(report);  // of the last alert
}

}  // namespace

json ForwardJson(const ForwardReport& report) {
  const AlertTally& tally = report.tally;
  json out = {{"command", "forward"},
              {"module", report.module},
              {"services", report.services == AnsweringServices::Queue ? "queue" : "stand-in"},
              {"answeredBy", AnsweredBy(report)},
              {"connection", report.connection},
              {"alerts", tally.alerts},
              {"interrupted", report.interrupted},
              {"exitStatus", ExitStatusOf(report)},
              {"flagsAfter", report.flagsAfter},
              {"routeAfter", report.routeAfter},
              {"routeTerminated", report.routeTerminated},
              {"routeRoomIntact", report.routeRoomIntact}};
  // true only when every alert went out and AlertHandler0 answered it with 1.
  out["forwarded"] = tally.alerts != 0 && tally.Forwarded() == tally.alerts &&
                     report.routeRoomIntact && !report.interrupted &&
                     report.nestedTally.Returned0() == 0;
  out["blocks"] =
      report.hasBlocks
          ? json({{"delivered", report.blocksDelivered}, {"outstanding", report.blocksOutstanding}})
          : json();
  out["cause"] = report.likelyCause.empty() ? json() : json(report.likelyCause);
  if (report.nested)
    out["nested"] = {{"tally", TallyJson(report.nestedTally)},
                     {"notDispatched", report.nestedNotDispatched}};
  if (report.count == 0) {
    out["result"] = report.result;
    out["outcome"] = Outcome(report);
    out["heldMs"] = report.heldMs;
    out["failure"] = report.result != 1 ? FailureReasonJson(report.reason) : json();
    return out;
  }
  const bool forwarded = out["forwarded"];
  out.update(TallyJson(tally));
  out["forwarded"] = forwarded;
  out["count"] = report.count;
  out["seconds"] = report.seconds;
  out["rate"] = report.seconds > 0 ? tally.alerts / report.seconds : 0.0;
  out["held"] = HeldJson(report.held);
  json failures = json::array();
  for (const FailureCount::Entry& entry : report.failures.Entries()) {
    json failure = FailureReasonJson(entry.reason);
    failure["alerts"] = entry.alerts;
    failures.push_back(failure);
  }
  out["failures"] = failures;
  if (!report.perThread.empty()) {
    json threads = json::array();
    for (const ThreadFigures& thread : report.perThread) {
      json one = TallyJson(thread.tally);
      one["held"] = HeldJson(thread.held);
      threads.push_back(one);
    }
    out["threads"] = threads;
  }
  const StandInCounts& counts = report.standIn;
  out["svcMgr"] =
      report.hasStandInCounts
          ? json({{"requests", counts.svcMgrRequests}, {"refused", counts.svcMgrRefused}})
          : json();
  out["serialBase"] = report.hasStandInCounts ? json({{"delivered", counts.serialDelivered},
                                                      {"refused", counts.serialRefused},
                                                      {"noReply", counts.serialNoReply}})
                                              : json();
  return out;
}

int PrintForwardReport(const ForwardReport& report, OutputFormat format) {
  ReportFailureLines(report);
  if (format == OutputFormat::Json) {
    PrintJson(ForwardJson(report));
  } else {
    PrintText(report);
  }
  return FinishOutput(ExitStatusOf(report));
}

}  // namespace alerthost
