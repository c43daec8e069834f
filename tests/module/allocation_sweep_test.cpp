// Each allocation of one forwarding through the built module fails in turn, on every thread, in
// a process of its own: the module's allocators are hooked at its import table (see
// module_allocation_hooks.h), so what the module's code, its runtime and its dispatch on the
// queue's threads allocate is counted alike.
//
// Two settings: the first forwarding of a fresh process (the IPC library's binding included) and
// a later one, after a forwarding that went through. Each child process reports what happened;
// the test holds that it ended normally, that the forwarding gave 0 or delivered the alert whole,
// that every block went back to the queue, that every allocation was freed but what the binding
// keeps for the life of the process, and that a forwarding right after succeeds.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "module_allocation_hooks.h"
#include "module_host.h"
#include "node_test_support.h"
#include "wkvipc_control.h"

namespace {

const char ChildSwitch[] = "--sweep-child";
const unsigned ChildTimeoutMs = 60000;
const char Connection[] = "COM-Sweep";
const char HostRoute[] = "a::b";
const char ForwardedRoute[] = "a::b::serbase";
const WORD AlertLength = 40;

Bytes SweepAlert() {
  Bytes alert(AlertLength);
  for (size_t i = 0; i < alert.size(); ++i) alert[i] = static_cast<BYTE>(0x31 + i * 5);
  const WORD flags = 0;
  memcpy(alert.data(), &AlertLength, 2);
  memcpy(alert.data() + 22, &flags, 2);
  return alert;
}

// ---- The child ---------------------------------------------------------------------------

const char* reportPath = nullptr;

void Report(const std::string& key, const std::string& value) {
  WriteChildReport(reportPath, key, value);
}
void Report(const std::string& key, unsigned long value) { Report(key, std::to_string(value)); }

std::string Hex(uintptr_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// "KVSERIAL.alt+0x1234" for an address inside a loaded module.
std::string PlaceOf(const void* address) {
  MEMORY_BASIC_INFORMATION region{};
  char name[MAX_PATH] = "?";
  if (VirtualQuery(address, &region, sizeof region) == 0 || region.AllocationBase == nullptr)
    return Hex(reinterpret_cast<uintptr_t>(address));
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), name, sizeof name);
  const char* file = name;
  for (DWORD i = 0; i < length; ++i)
    if (name[i] == '\\' || name[i] == '/') file = name + i + 1;
  return std::string(file) + "+" +
         Hex(reinterpret_cast<uintptr_t>(address) -
             reinterpret_cast<uintptr_t>(region.AllocationBase));
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  Report("crash",
         "exception " + Hex(record.ExceptionCode) + " at " + PlaceOf(record.ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  Report("crash", "abort()");
  _exit(3);
}

// The serial service: answers with the items it got (so the module's dispatch copies a reply of
// three items) and tells whole forwardings from broken ones.
class CheckingSerialBase : public SvcNode {
 public:
  CheckingSerialBase() : SvcNode("SerialBase", 1, 0, 32768), expected(SweepAlert()) {}
  ~CheckingSerialBase() override { Unregister(); }
  int OnRequest(SvcMessage* message) override {
    const bool whole_ =
        message->RequestItemCount() == 3 && message->RequestItemSize(0) == 110 &&
        strcmp(reinterpret_cast<const char*>(message->RequestItem(0)) + 2, Connection) == 0 &&
        message->RequestItemSize(1) == expected.size() &&
        memcmp(message->RequestItem(1), expected.data(), expected.size()) == 0 &&
        message->RequestItemSize(2) == sizeof ForwardedRoute &&
        memcmp(message->RequestItem(2), ForwardedRoute, sizeof ForwardedRoute) == 0;
    ++(whole_ ? whole : broken);
    for (DWORD i = 0; i < message->RequestItemCount(); ++i)
      message->AddReplyItem(message->RequestItem(i), message->RequestItemSize(i));
    message->SetReplyCode(0);
    return 1;
  }
  const Bytes expected;
  std::atomic<int> whole{0}, broken{0};
};

struct HostCall {
  Bytes alert = SweepAlert();
  char route[256];
  const char* parameters[1] = {Connection};
  HostCall() {
    memset(route, 0x5A, sizeof route);
    memcpy(route, HostRoute, sizeof HostRoute);
  }
  DWORD Forward(AlertHandlerProc handler) {
    return handler(1, alert.data(), parameters, nullptr, nullptr, route);
  }
};

// One run: setting "first" or "later", failAt 0 for none. Writes the report; the exit code is 0
// when the run came to its end.
int RunChild(const std::string& setting, unsigned failAt) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportCrash);
  signal(SIGABRT, ReportAbort);

  HMODULE module = LoadLibraryA("KVSERIAL.alt");
  const FARPROC proc = module != nullptr ? GetProcAddress(module, "AlertHandler0") : nullptr;
  if (proc == nullptr) {
    Report("error", "cannot load KVSERIAL.alt or find AlertHandler0");
    return 2;
  }
  const AlertHandlerProc handler =
      reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
  const std::vector<std::string> unvouched = HookModuleAllocators(module);
  if (!unvouched.empty()) {
    std::string names;
    for (const std::string& name : unvouched) names += (names.empty() ? "" : " ") + name;
    Report("unvouched", names);
    return 2;
  }

  {
    EchoNode svcMgr("SvcMgr");
    CheckingSerialBase serialBase;
    if (setting == "later") {
      HostCall priming;
      if (priming.Forward(handler) != 1) {
        Report("error", "the forwarding before the sweep failed");
        return 2;
      }
      WkvipcWaitIdle(5000);
    }
    Report("whole-before", serialBase.whole);
    Report("live-before", ModuleLiveBlocks());

    HostCall call;
    ArmModuleAllocationFailures(failAt);
    const DWORD result = call.Forward(handler);
    const DWORD idle = WkvipcWaitIdle(5000);
    const ModuleAllocationCount count = DisarmModuleAllocationFailures();
    Report("counted", count.counted);
    Report("failed", count.failed ? 1 : 0);
    for (size_t i = 0; i < count.first.size(); ++i) {
      Report("allocation." + std::to_string(i + 1), DescribeAllocation(count.first[i]));
      if (count.first[i].failed) Report("failure", DescribeAllocation(count.first[i]));
    }
    Report("result", result);
    Report("idle", idle);
    Report("route", std::string(call.route, strnlen(call.route, sizeof call.route)));
    Report("alert-unchanged", call.alert == SweepAlert() ? 1 : 0);
    Report("whole", serialBase.whole);
    Report("live-after", ModuleLiveBlocks());

    HostCall retry;
    Report("retry-result", retry.Forward(handler));
    WkvipcWaitIdle(5000);
    Report("retry-whole", serialBase.whole);
    Report("broken", serialBase.broken);
    Report("live-after-retry", ModuleLiveBlocks());
  }
  WkvipcWaitIdle(5000);
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  Report("blocks-outstanding", counters.blocksOutstanding);
  Report("refused-releases", counters.refusedReleases);
  Report("foreign-frees", ModuleForeignFrees());
  Report("done", 1);
  return 0;
}

// ---- The parent --------------------------------------------------------------------------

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
    if (route != ForwardedRoute) problems.push_back("result 1 with the route '" + route + "'");
  } else if (result == 0) {
    if (route != HostRoute && route != ForwardedRoute)
      problems.push_back("the host's route became '" + route + "'");
  } else {
    problems.push_back("result " + std::to_string(result));
  }
  if (Number(report, "broken") != 0) problems.push_back("a broken alert reached the service");
  if (Field(report, "alert-unchanged") != "1") problems.push_back("the host's alert changed");
  if (Field(report, "idle") != "1") problems.push_back("the queue did not come to rest");
  const long liveAfter = Number(report, "live-after");
  if (liveAfter != Number(report, "live-before") && liveAfter != Number(clean, "live-after"))
    problems.push_back("blocks live after the forwarding: " + std::to_string(liveAfter) +
                       " (before " + Field(report, "live-before") + ", a clean run keeps " +
                       Field(clean, "live-after") + ")");
  if (Number(report, "retry-result") != 1 || Number(report, "retry-whole") != whole + 1)
    problems.push_back("the forwarding right after gave " + Field(report, "retry-result"));
  if (Number(report, "live-after-retry") != Number(clean, "live-after-retry"))
    problems.push_back("blocks live at the end: " + Field(report, "live-after-retry") +
                       ", a clean run keeps " + Field(clean, "live-after-retry"));
  if (Number(report, "blocks-outstanding") != 0)
    problems.push_back(Field(report, "blocks-outstanding") + " queue blocks not released");
  if (Number(report, "refused-releases") != 0)
    problems.push_back(Field(report, "refused-releases") + " queue blocks released wrongly");
  return problems;
}

void Sweep(const char* setting) {
  const ChildRun clean = RunOnce(setting, 0);
  ASSERT_TRUE(ProblemsOf(clean, clean.report).empty())
      << "the run without failures: " << ProblemsOf(clean, clean.report)[0]
      << ", imports not vouched for: " << Field(clean.report, "unvouched");
  ASSERT_EQ(Number(clean.report, "result"), 1);
  ASSERT_EQ(Number(clean.report, "failed"), 0);
  const long counted = Number(clean.report, "counted");
  ASSERT_GT(counted, 0) << "the hooks saw no allocation of the forwarding";
  // A second forwarding keeps nothing more than the first.
  EXPECT_EQ(Number(clean.report, "live-after-retry"), Number(clean.report, "live-after"));

  std::ostringstream table;
  table << "clean run: " << counted << " allocations, " << Field(clean.report, "live-after")
        << " kept\n";
  for (long i = 1; i <= counted && i <= 64; ++i)
    table << "  " << i << ": " << Field(clean.report, "allocation." + std::to_string(i)) << "\n";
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

TEST(ModuleAllocationSweep, FirstForwardingOfAProcessEndsCleanlyWhicheverAllocationFails) {
  Sweep("first");
}

TEST(ModuleAllocationSweep, LaterForwardingEndsCleanlyWhicheverAllocationFails) { Sweep("later"); }

// The import check itself: this executable imports what the module does not (the process
// functions of the child runs), and those are named.
TEST(ModuleAllocationSweep, ImportsNeitherHookedNorVouchedForAreNamed) {
  const std::vector<std::string> unvouched = UnvouchedImports(GetModuleHandleA(nullptr));
  bool named = false;
  for (const std::string& name : unvouched)
    if (name == "KERNEL32.dll!CreateProcessA") named = true;
  EXPECT_TRUE(named) << unvouched.size() << " imports named";
  std::vector<ModuleImport> imports = ReadModuleImports(GetModuleHandleA(nullptr));
  bool malloc_ = false;
  for (const ModuleImport& import : imports)
    if (import.name == "malloc" &&
        *import.slot == GetProcAddress(GetModuleHandleA("msvcrt.dll"), "malloc"))
      malloc_ = true;
  EXPECT_TRUE(malloc_) << "malloc's import slot holds the C runtime's malloc";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], ChildSwitch) == 0) {
    reportPath = argv[4];
    return RunChild(argv[2], static_cast<unsigned>(strtoul(argv[3], nullptr, 10)));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
