#include "forwarding_sweep.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <sstream>
#include <type_traits>

#include "alert_record.h"
#include "child_run.h"
#include "exit_note.h"
#include "service_requests.h"
#include "svc_message.h"
#include "wkvipc_control.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

std::vector<BYTE> SweepAlert() {
  const WORD length = 40, flags = 0;
  std::vector<BYTE> alert(length);
  // The bytes rise from 0x31 to 0xF4 (0x31 + 39 * 5) without wrapping, so no two are alike and a
  // shifted or swapped byte shows in a memcmp. The length and flags fields are then written over
  // the pattern.
  for (size_t i = 0; i < alert.size(); ++i) alert[i] = static_cast<BYTE>(0x31 + i * 5);
  memcpy(alert.data() + offsetof(AlertRecord, length), &length, sizeof length);
  memcpy(alert.data() + offsetof(AlertRecord, flags), &flags, sizeof flags);
  return alert;
}

bool IsWholeSweepForwarding(const SvcMessage& request) {
  const std::vector<BYTE> alert = SweepAlert();
  const char* connectionName =
      reinterpret_cast<const char*>(request.RequestItem(ConnectionRecordItem)) +
      ConnectionNameOffset;
  // Each item's size is compared before its bytes, so a short alert or route is turned down
  // without being read past its end. The route is compared with its terminator: 13 characters and
  // the NUL, 14 bytes.
  return request.RequestItemCount() == ForwardAlertItems &&
         request.RequestItemSize(ConnectionRecordItem) == ConnectionRecordSize &&
         strncmp(connectionName, SweepConnection, ConnectionNameField) == 0 &&
         request.RequestItemSize(AlertRecordItem) == alert.size() &&
         memcmp(request.RequestItem(AlertRecordItem), alert.data(), alert.size()) == 0 &&
         request.RequestItemSize(RouteTextItem) == sizeof SweepForwardedRoute &&
         memcmp(request.RequestItem(RouteTextItem), SweepForwardedRoute,
                sizeof SweepForwardedRoute) == 0;
}

SweepHostCall::SweepHostCall() {
  memset(route, 0x5A, sizeof route);
  // The copy takes the terminator along: the buffer starts as "a::b", a NUL, and 0x5A in the bytes
  // after it.
  memcpy(route, SweepHostRoute, sizeof SweepHostRoute);
}

EchoOptions SweepDeliveries::SerialAnswer() {
  EchoOptions options;
  // The handler keeps a pointer to this object, so the deliveries must outlive the services that
  // call it. Both callers declare the deliveries first, which destroys them last.
  options.inspect = [this](const SvcMessage& request) {
    ++(IsWholeSweepForwarding(request) ? whole : broken);
  };
  return options;
}

// ---- The report, written and read through one list of its fields ------------------------

namespace {

template <size_t Size>
void CopyText(char (&field)[Size], const std::string& text) {
  // Cuts a text that is too long and still terminates it: a field of 160 keeps at most 159
  // characters.
  snprintf(field, Size, "%s", text.c_str());
}

// Calls `field(key, member)` for every field but the list of allocations.
template <class Report, class Field>
void EachField(Report& report, Field&& field) {
  // Report is deduced as const for writing and as non-const for reading, so one list serves both.
  // A new member of the report reaches the parent process only once it has a line here.
  field("done", report.done);
  field("error", report.error);
  field("crash", report.crash);
  field("unvouched", report.unvouched);
  field("counted", report.counted);
  field("failed", report.failed);
  field("other-threads", report.otherThreads);
  field("failure", report.failure);
  field("whole-before", report.wholeBefore);
  field("live-before", report.liveBefore);
  field("result", report.result);
  field("idle", report.idle);
  field("route", report.route);
  field("alert-unchanged", report.alertUnchanged);
  field("whole", report.whole);
  field("live-after", report.liveAfter);
  field("retry-result", report.retryResult);
  field("retry-whole", report.retryWhole);
  field("broken", report.broken);
  field("live-after-retry", report.liveAfterRetry);
  field("blocks-outstanding", report.blocksOutstanding);
  field("refused-releases", report.refusedReleases);
  field("foreign-frees", report.foreignFrees);
}
// This key may occur on many lines, one for each allocation. The count `kept` is not written; the
// reader gets it back by counting these lines.
const char AllocationKey[] = "allocation";

// A char array picks the first overload, being the more specialized, and anything else the second.
// Texts are written as they are, so a value has to stay on one line for the reader.
struct FieldWriter {
  FILE* file;
  template <size_t Size>
  void operator()(const char* key, const char (&text)[Size]) const {
    fprintf(file, "%s=%.*s\n", key, static_cast<int>(strnlen(text, Size)), text);
  }
  template <class Number>
  void operator()(const char* key, const Number& number) const {
    static_assert(std::is_integral<Number>::value, "a report field is a number or a text");
    // Both branches are compiled for every type, hence the casts. bool counts as unsigned and
    // comes out as 0 or 1.
    if (std::is_signed<Number>::value)
      fprintf(file, "%s=%ld\n", key, static_cast<long>(number));
    else
      fprintf(file, "%s=%lu\n", key, static_cast<unsigned long>(number));
  }
};

// EachField offers it every field in turn, and only the one whose name equals the key takes the
// value; an unknown key changes nothing. It holds references, so it must not outlive the line
// being read.
struct FieldReader {
  const std::string& key;
  const std::string& value;
  template <size_t Size>
  void operator()(const char* name, char (&text)[Size]) const {
    if (key == name) CopyText(text, value);
  }
  template <class Number>
  void operator()(const char* name, Number& number) const {
    if (key == name) number = static_cast<Number>(strtoll(value.c_str(), nullptr, 10));
  }
};

}  // namespace

bool WriteSweepReport(const char* path, const SweepReport& report) {
  FILE* file = fopen(path, "wb");  // the same lines on every platform
  if (file == nullptr) return false;
  // Opening with "wb" has emptied the file, so each save replaces the whole report and does not
  // add to it.
  EachField(report, FieldWriter{file});
  for (unsigned i = 0; i < report.kept && i < KeptAllocations; ++i)
    FieldWriter{file}(AllocationKey, report.allocations[i]);
  // fclose writes out what is still buffered, so a failure there makes the result false.
  return fclose(file) == 0;
}

SweepReport ReadSweepReport(const std::string& text) {
  // Fields without a line stay zero or empty. An empty text therefore gives a report with done
  // false, which ProblemsOf takes as a run that did not finish.
  SweepReport report{};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The first '=' splits the line, so a value may contain more of them: "result=1" gives the key
    // "result" and the value "1".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == AllocationKey) {
      if (report.kept < KeptAllocations) CopyText(report.allocations[report.kept++], value);
      continue;
    }
    EachField(report, FieldReader{key, value});
  }
  return report;
}

// ---- One run ------------------------------------------------------------------------------

namespace {

const DWORD IdleWaitMs = 5000;

std::string Hex(uintptr_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// "KVSERIAL.alt+0x1234 malloc(20) on another thread".
std::string Describe(const char* function, size_t size, const void* caller, bool otherThread) {
  return PlaceOfCode(caller) + " " + function + "(" + std::to_string(size) + ") on " +
         (otherThread ? "another thread" : "the forwarding's thread");
}

void Save(const char* path, const SweepReport& report) {
  // The sweep in the test's own process passes null, because its report stays in memory.
  if (path != nullptr) WriteSweepReport(path, report);
}

void TakeQueueAccount(SweepTarget& target, SweepReport& report) {
  // Blocks still on their way through the queue would count as outstanding, so the queue comes to
  // rest first.
  WkvipcWaitIdle(IdleWaitMs);
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  report.blocksOutstanding = static_cast<long>(counters.blocksOutstanding);
  report.refusedReleases = static_cast<long>(counters.refusedReleases);
  report.foreignFrees = target.ForeignFrees();
}

// Arm failure k, forward, wait for the queue to come to rest, see what is left; then forward once
// more. Nothing here holds heap memory across a count of live allocations but the two calls.
void ForwardWithFailure(SweepTarget& target, const SweepDeliveries& deliveries, unsigned failAt,
                        const char* path, SweepReport& report) {
  // Each call owns an alert on the heap. Both are built before the first count of live allocations
  // and destroyed after the last, so they cancel out of every difference.
  SweepHostCall call, retry;
  report.wholeBefore = deliveries.whole;
  report.liveBefore = target.LiveAllocations();
  // Saved before the failure is armed, so a child that dies in the forwarding still leaves the
  // counts from before it.
  Save(path, report);

  target.Arm(failAt);
  report.result = target.Forward(call);
  // The wait comes before Disarm because allocations on the queue's delivery thread belong to the
  // forwarding too, and may be the ones to fail.
  report.idle = WkvipcWaitIdle(IdleWaitMs) == 1;
  const AllocationCount count = target.Disarm();
  report.liveAfter = target.LiveAllocations();
  report.whole = deliveries.whole;
  report.counted = count.counted;
  report.failed = count.failed;
  report.otherThreads = count.otherThreads;
  if (count.failed)
    CopyText(report.failure, Describe(count.failedFunction, count.failedSize, count.failedCaller,
                                      count.failedElsewhere));
  report.kept = count.kept;
  for (unsigned i = 0; i < count.kept; ++i) {
    const CountedAllocation& allocation = count.first[i];
    CopyText(report.allocations[i], Describe(allocation.function, allocation.size,
                                             allocation.caller, allocation.otherThread));
  }
  // The length is bounded by the buffer, in case the forwarding left no terminator in it.
  CopyText(report.route, std::string(call.route, strnlen(call.route, sizeof call.route)));
  report.alertUnchanged = call.alert == SweepAlert();
  Save(path, report);

  // Nothing is armed any more, and `retry` brings a fresh route, since the first call may already
  // have extended its own.
  report.retryResult = target.Forward(retry);
  WkvipcWaitIdle(IdleWaitMs);
  report.retryWhole = deliveries.whole;
  report.broken = deliveries.broken;
  report.liveAfterRetry = target.LiveAllocations();
  Save(path, report);
}

// The running child's report, where its crash handler finds it.
SweepReport childReport;
// Null until a child run begins, so a crash reported before that is not written anywhere.
const char* childReportPath = nullptr;

}  // namespace

int RunSweepChild(SweepTarget& target, const char* setting, unsigned failAt,
                  const char* reportPath) {
  // Set before Prepare, so that a crash while the process is being readied is recorded as well.
  childReportPath = reportPath;
  SweepReport& report = childReport;
  if (!target.Prepare(report)) {
    Save(reportPath, report);
    return 2;
  }
  {
    // The services are destroyed before the deliveries they count into, and both are gone before
    // the queue's account is taken below.
    SweepDeliveries deliveries;
    const std::shared_ptr<void> services = target.StartServices(deliveries);
    if (services == nullptr) {
      CopyText(report.error, "the services could not register");
      Save(reportPath, report);
      return 2;
    }
    if (strcmp(setting, LaterForwarding) == 0) {
      SweepHostCall priming;
      if (target.Forward(priming) != 1) {
        CopyText(report.error, "the forwarding before the sweep failed");
        Save(reportPath, report);
        return 2;
      }
      // Lets the first forwarding settle, so that its delivery and allocations fall into the
      // "before" counts and not into the armed run.
      WkvipcWaitIdle(IdleWaitMs);
    }
    ForwardWithFailure(target, deliveries, failAt, reportPath, report);
  }
  TakeQueueAccount(target, report);
  // Set last: a report without it is judged as a run that broke off, whatever its other fields
  // say.
  report.done = true;
  Save(reportPath, report);
  return 0;
}

std::string PlaceOfCode(const void* address) {
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION region{};
  char name[MAX_PATH] = "?";
  // An address that belongs to no mapped region is given as a bare number.
  if (VirtualQuery(address, &region, sizeof region) == 0 || region.AllocationBase == nullptr)
    return Hex(reinterpret_cast<uintptr_t>(address));
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), name, sizeof name);
  const char* file = name;
  for (DWORD i = 0; i < length; ++i)
    if (name[i] == '\\' || name[i] == '/') file = name + i + 1;
  const uintptr_t base = reinterpret_cast<uintptr_t>(region.AllocationBase);
#else
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return Hex(reinterpret_cast<uintptr_t>(address));
  const char* file =
      strrchr(info.dli_fname, '/') ? strrchr(info.dli_fname, '/') + 1 : info.dli_fname;
  const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
#endif
  // An offset from the module's base stays the same wherever the module is loaded: 0x10001234 in a
  // module at 0x10000000 gives "+0x1234".
  return std::string(file) + "+" + Hex(reinterpret_cast<uintptr_t>(address) - base);
}

void ReportSweepCrash(const std::string& what) {
  // The whole report is saved again with the crash added, so the fields filled in up to then are
  // kept.
  CopyText(childReport.crash, what);
  Save(childReportPath, childReport);
}

// ---- The loop -----------------------------------------------------------------------------

namespace {

const char ChildSwitch[] = "--sweep-child";
const unsigned ChildTimeoutMs = 60000;

struct SweepRun {
  bool exited;         // the run came back with exit code 0
  std::string ending;  // how it ended, in words
  SweepReport report;
};

std::string Text(const char* field) { return *field != '\0' ? field : "(none)"; }

// What is wrong with one run, given the clean run; empty when it is sound.
std::vector<std::string> ProblemsOf(const SweepRun& run, const SweepReport& clean) {
  const SweepReport& report = run.report;
  std::vector<std::string> problems;
  // A run that broke off has filled in only some of its fields, so judging the rest would only add
  // misleading problems.
  if (!run.exited || !report.done) {
    problems.push_back("ended with " + run.ending + ", crash: " + Text(report.crash) +
                       ", error: " + Text(report.error));
    return problems;
  }
  const std::string route = report.route;
  if (report.result == 1) {
    // The count runs on across forwardings in one process, so the difference is what matters: 7
    // before must become exactly 8.
    if (report.whole != report.wholeBefore + 1)
      problems.push_back("result 1, but the alert did not arrive");
    if (route != SweepForwardedRoute) problems.push_back("result 1 with the route '" + route + "'");
  } else if (report.result == 0) {
    if (!report.failed) problems.push_back("result 0 with no failure injected");
    if (report.whole != report.wholeBefore) problems.push_back("result 0, but the alert arrived");
    // A failure may strike before or after the route was extended, so either text is accepted, but
    // nothing in between.
    if (route != SweepHostRoute && route != SweepForwardedRoute)
      problems.push_back("the host's route became '" + route + "'");
  } else {
    problems.push_back("result " + std::to_string(report.result));
  }
  if (report.broken != 0) problems.push_back("a broken alert reached the service");
  if (!report.alertUnchanged) problems.push_back("the host's alert changed");
  if (!report.idle) problems.push_back("the queue did not come to rest");
  // What a forwarding leaves live: nothing, or what the clean run's leaves (the binding's).
  const long kept = report.liveAfter - report.liveBefore;
  const long cleanKept = clean.liveAfter - clean.liveBefore;
  if (kept != 0 && kept != cleanKept)
    problems.push_back("allocations left live by the forwarding: " + std::to_string(kept) +
                       " (a clean run leaves " + std::to_string(cleanKept) + ")");
  // The second forwarding must succeed and add exactly one whole delivery of its own.
  if (report.retryResult != 1 || report.retryWhole != report.whole + 1)
    problems.push_back("the forwarding right after gave " + std::to_string(report.retryResult));
  const long keptAtEnd = report.liveAfterRetry - report.liveBefore;
  const long cleanKeptAtEnd = clean.liveAfterRetry - clean.liveBefore;
  // Here only the clean run's number will do, as the second forwarding went through. If a clean
  // run keeps 3, then 0 after the failure and 3 at the end passes, while 4 at the end does not.
  if (keptAtEnd != cleanKeptAtEnd)
    problems.push_back("allocations left live at the end: " + std::to_string(keptAtEnd) +
                       ", a clean run leaves " + std::to_string(cleanKeptAtEnd));
  if (report.foreignFrees != clean.foreignFrees)
    problems.push_back(
        "frees of blocks the hooks never handed out: " + std::to_string(report.foreignFrees) +
        ", a clean run makes " + std::to_string(clean.foreignFrees));
  if (report.blocksOutstanding != 0)
    problems.push_back(std::to_string(report.blocksOutstanding) + " queue blocks not released");
  if (report.refusedReleases != 0)
    problems.push_back(std::to_string(report.refusedReleases) + " queue blocks released wrongly");
  return problems;
}

// Runs failAt 0 (none fails), then 1, 2, ... until a run is sound without reaching its armed
// failure, each checked against the clean run; `clean` gets the clean run's report.
void Sweep(const std::function<SweepRun(unsigned failAt)>& runOnce, SweepReport& clean) {
  const SweepRun cleanRun = runOnce(0);
  clean = cleanRun.report;
  const std::vector<std::string> cleanProblems = ProblemsOf(cleanRun, clean);
  ASSERT_TRUE(cleanProblems.empty()) << "the run without failures: " << cleanProblems[0]
                                     << ", unvouched imports: " << Text(clean.unvouched);
  ASSERT_EQ(clean.result, 1u);
  ASSERT_FALSE(clean.failed);
  ASSERT_GT(clean.counted, 0u) << "the sweep saw no allocation of the forwarding";
  // The replies are copied on the queue's delivery thread: those copies are counted too.
  EXPECT_GT(clean.otherThreads, 0u);
  // A second forwarding keeps nothing more than the first.
  EXPECT_EQ(clean.liveAfterRetry, clean.liveAfter);

  std::ostringstream table;
  table << "clean run: " << clean.counted << " allocations counted, "
        << clean.liveAfter - clean.liveBefore << " left live by it\n";
  for (unsigned i = 0; i < clean.kept; ++i)
    table << "  " << i + 1 << ": " << clean.allocations[i] << "\n";
  table << "failing allocation | what it was | how the run ended | result | what went wrong\n";
  unsigned unsound = 0;
  // Past the clean run's count by a margin, for runs whose failure took a longer path.
  const unsigned limit = clean.counted * 2 + 16;
  const unsigned failAt = FailEachAllocationInTurn(limit, [&](unsigned failAt) {
    const SweepRun run = runOnce(failAt);
    const std::vector<std::string> problems = ProblemsOf(run, clean);
    table << failAt << " | " << Text(run.report.failure) << " | " << run.ending << " | "
          << run.report.result << " |";
    for (const std::string& problem : problems) table << " " << problem << ";";
    table << (problems.empty() ? " sound\n" : "\n");
    if (!problems.empty()) ++unsound;
    return !problems.empty() || run.report.failed;  // a sound run without a failure ends it
  });
  EXPECT_LE(failAt, limit) << "the sweep did not come to a forwarding without a failure\n"
                           << table.str();
  EXPECT_EQ(unsound, 0u) << table.str();
}

}  // namespace

int SweepMain(int argc, char** argv, SweepTarget& target) {
  TakeExitNote();
  if (argc == 5 && strcmp(argv[1], ChildSwitch) == 0)
    return RunSweepChild(target, argv[2], static_cast<unsigned>(strtoul(argv[3], nullptr, 10)),
                         argv[4]);
  testing::InitGoogleTest(&argc, argv);
  return NoteExitStatus(RUN_ALL_TESTS());
}

void SweepInChildProcesses(const char* setting) {
  SweepReport clean;
  Sweep(
      [setting](unsigned failAt) {
        const ChildRun child =
            RunThisExecutable({ChildSwitch, setting, std::to_string(failAt)}, ChildTimeoutMs);
        // A child that ran out of time does not count as exited, whatever its exit code.
        SweepRun run{child.exitCode == 0 && !child.timedOut, child.ending, {}};
        run.report = ReadSweepReport(child.report);
        return run;
      },
      clean);
}

SweepReport SweepInThisProcess(SweepTarget& target) {
  SweepReport clean{};
  SweepReport prepared{};
  if (!target.Prepare(prepared)) {
    ADD_FAILURE() << "the process could not be readied: " << prepared.error;
    return clean;
  }
  SweepDeliveries deliveries;
  const std::shared_ptr<void> services = target.StartServices(deliveries);
  if (services == nullptr) {
    ADD_FAILURE() << "the services could not register";
    return clean;
  }
  {
    // The first forwarding binds the IPC library, which stays bound.
    SweepHostCall priming;
    // Without this, the clean run would include the binding and its allocations, which no later
    // run repeats.
    if (target.Forward(priming) != 1 || WkvipcWaitIdle(IdleWaitMs) != 1) {
      ADD_FAILURE() << "the forwarding before the sweep failed";
      return clean;
    }
  }
  Sweep(
      [&](unsigned failAt) {
        SweepRun run{true, "in this process", {}};
        // The services and deliveries are shared by all runs here, and the null path means no file
        // is written.
        ForwardWithFailure(target, deliveries, failAt, nullptr, run.report);
        TakeQueueAccount(target, run.report);
        run.report.done = true;
        return run;
      },
      clean);
  // With the library bound, a forwarding keeps nothing.
  EXPECT_EQ(clean.liveAfter, clean.liveBefore);
  // A failed ASSERT leaves only Sweep, so the clean report is returned in that case too.
  return clean;
}
