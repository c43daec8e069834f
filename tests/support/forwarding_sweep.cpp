#include "forwarding_sweep.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>

#include "child_run.h"
#include "svc_message.h"
#include "wkvipc_control.h"

std::vector<BYTE> SweepAlert() {
  const WORD length = 40, flags = 0;
  std::vector<BYTE> alert(length);
  for (size_t i = 0; i < alert.size(); ++i) alert[i] = static_cast<BYTE>(0x31 + i * 5);
  memcpy(alert.data(), &length, 2);
  memcpy(alert.data() + 22, &flags, 2);
  return alert;
}

bool IsWholeSweepForwarding(const SvcMessage& request) {
  const std::vector<BYTE> alert = SweepAlert();
  return request.RequestItemCount() == 3 && request.RequestItemSize(0) == 110 &&
         strcmp(reinterpret_cast<const char*>(request.RequestItem(0)) + 2, SweepConnection) == 0 &&
         request.RequestItemSize(1) == alert.size() &&
         memcmp(request.RequestItem(1), alert.data(), alert.size()) == 0 &&
         request.RequestItemSize(2) == sizeof SweepForwardedRoute &&
         memcmp(request.RequestItem(2), SweepForwardedRoute, sizeof SweepForwardedRoute) == 0;
}

namespace {

const char ChildSwitch[] = "--sweep-child";
const unsigned ChildTimeoutMs = 60000;
const char* reportPath = nullptr;

typedef std::map<std::string, std::string> ChildReport;

std::string Field(const ChildReport& report, const std::string& key) {
  const auto found = report.find(key);
  return found == report.end() ? "(none)" : found->second;
}

long Number(const ChildReport& report, const std::string& key) {
  const auto found = report.find(key);
  return found == report.end() ? -1 : strtol(found->second.c_str(), nullptr, 10);
}

ChildRun RunOnce(const char* setting, unsigned failAt) {
  return RunThisExecutable({ChildSwitch, setting, std::to_string(failAt)}, ChildTimeoutMs);
}

// What is wrong with one run, given the clean run of the same setting; empty when it is sound.
std::vector<std::string> ProblemsOf(const ChildRun& run, const ChildReport& clean) {
  const ChildReport& report = run.report;
  std::vector<std::string> problems;
  if (run.exitCode != 0 || Field(report, "done") != "1") {
    problems.push_back("ended with " + run.ending + ", crash: " + Field(report, "crash") +
                       ", error: " + Field(report, "error"));
    return problems;
  }
  const long result = Number(report, "result");
  const long wholeBefore = Number(report, "whole-before");
  const long whole = Number(report, "whole");
  const std::string route = Field(report, "route");
  if (result == 1) {
    if (whole != wholeBefore + 1) problems.push_back("result 1, but the alert did not arrive");
    if (route != SweepForwardedRoute) problems.push_back("result 1 with the route '" + route + "'");
  } else if (result == 0) {
    if (route != SweepHostRoute && route != SweepForwardedRoute)
      problems.push_back("the host's route became '" + route + "'");
  } else {
    problems.push_back("result " + std::to_string(result));
  }
  if (Number(report, "broken") != 0) problems.push_back("a broken alert reached the service");
  if (Field(report, "alert-unchanged") != "1") problems.push_back("the host's alert changed");
  if (Field(report, "idle") != "1") problems.push_back("the queue did not come to rest");
  const long liveAfter = Number(report, "live-after");
  if (liveAfter != Number(report, "live-before") && liveAfter != Number(clean, "live-after"))
    problems.push_back("allocations live after the forwarding: " + std::to_string(liveAfter) +
                       " (before " + Field(report, "live-before") + ", a clean run keeps " +
                       Field(clean, "live-after") + ")");
  if (Number(report, "retry-result") != 1 || Number(report, "retry-whole") != whole + 1)
    problems.push_back("the forwarding right after gave " + Field(report, "retry-result"));
  if (Number(report, "live-after-retry") != Number(clean, "live-after-retry"))
    problems.push_back("allocations live at the end: " + Field(report, "live-after-retry") +
                       ", a clean run keeps " + Field(clean, "live-after-retry"));
  if (Number(report, "foreign-frees") != Number(clean, "foreign-frees"))
    problems.push_back(
        "frees of blocks the hooks never handed out: " + Field(report, "foreign-frees") +
        ", a clean run makes " + Field(clean, "foreign-frees"));
  if (Number(report, "blocks-outstanding") != 0)
    problems.push_back(Field(report, "blocks-outstanding") + " queue blocks not released");
  if (Number(report, "refused-releases") != 0)
    problems.push_back(Field(report, "refused-releases") + " queue blocks released wrongly");
  return problems;
}

}  // namespace

void SweepReport(const std::string& key, const std::string& value) {
  if (reportPath != nullptr) WriteChildReport(reportPath, key, value);
}

void SweepReport(const std::string& key, unsigned long value) {
  SweepReport(key, std::to_string(value));
}

void SweepReportForwarding(DWORD result, DWORD idle, const std::string& route, bool alertUnchanged,
                           unsigned long whole, long live) {
  SweepReport("result", result);
  SweepReport("idle", idle);
  SweepReport("route", route);
  SweepReport("alert-unchanged", alertUnchanged ? 1 : 0);
  SweepReport("whole", whole);
  SweepReport("live-after", std::to_string(live));
}

void SweepReportRetry(DWORD result, unsigned long whole, unsigned long broken, long live) {
  SweepReport("retry-result", result);
  SweepReport("retry-whole", whole);
  SweepReport("broken", broken);
  SweepReport("live-after-retry", std::to_string(live));
}

void SweepReportQueueAccount() {
  WkvipcWaitIdle(5000);
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  SweepReport("blocks-outstanding", counters.blocksOutstanding);
  SweepReport("refused-releases", counters.refusedReleases);
}

int SweepMain(int argc, char** argv, SweepChild child) {
  if (argc == 5 && strcmp(argv[1], ChildSwitch) == 0) {
    reportPath = argv[4];
    return child(argv[2], static_cast<unsigned>(strtoul(argv[3], nullptr, 10)));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

void SweepInChildProcesses(const char* setting) {
  const ChildRun clean = RunOnce(setting, 0);
  const std::vector<std::string> cleanProblems = ProblemsOf(clean, clean.report);
  ASSERT_TRUE(cleanProblems.empty()) << "the run without failures: " << cleanProblems[0]
                                     << ", unvouched imports: " << Field(clean.report, "unvouched");
  ASSERT_EQ(Number(clean.report, "result"), 1);
  ASSERT_EQ(Number(clean.report, "failed"), 0);
  const long counted = Number(clean.report, "counted");
  ASSERT_GT(counted, 0) << "the sweep saw no allocation of the forwarding";
  // The replies are copied on the queue's delivery thread: those copies are counted too.
  EXPECT_GT(Number(clean.report, "other-threads"), 0);
  // A second forwarding keeps nothing more than the first.
  EXPECT_EQ(Number(clean.report, "live-after-retry"), Number(clean.report, "live-after"));

  std::ostringstream table;
  table << "clean run: " << counted << " allocations counted, " << Field(clean.report, "live-after")
        << " live after it\n";
  for (long i = 1; i <= counted; ++i) {
    const std::string allocation = Field(clean.report, "allocation." + std::to_string(i));
    if (allocation != "(none)") table << "  " << i << ": " << allocation << "\n";
  }
  table << "failing allocation | what it was | how the run ended | result | what went wrong\n";
  unsigned unsound = 0;
  // Past the clean run's count by a margin, for runs whose failure took a longer path.
  const unsigned limit = static_cast<unsigned>(counted) * 2 + 16;
  unsigned failAt = 1;
  for (; failAt <= limit; ++failAt) {
    const ChildRun run = RunOnce(setting, failAt);
    const std::vector<std::string> problems = ProblemsOf(run, clean.report);
    table << failAt << " | " << Field(run.report, "failure") << " | " << run.ending << " | "
          << Field(run.report, "result") << " |";
    for (const std::string& problem : problems) table << " " << problem << ";";
    table << (problems.empty() ? " sound\n" : "\n");
    if (!problems.empty()) ++unsound;
    if (problems.empty() && Field(run.report, "failed") == "0") break;  // every one had its turn
  }
  EXPECT_LE(failAt, limit) << "the sweep did not come to a forwarding without a failure\n"
                           << table.str();
  EXPECT_EQ(unsound, 0u) << table.str();
}
