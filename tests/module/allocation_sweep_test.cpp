// Each allocation of one forwarding through the built module fails in turn, on every thread, in
// a process of its own: the module's allocators are hooked at its import table (see
// module_allocation_hooks.h), so what the module's code, its runtime and its dispatch on the
// queue's threads allocate is counted alike. What each run must show is in forwarding_sweep.h.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "forwarding_sweep.h"
#include "module_allocation_hooks.h"
#include "module_host.h"
#include "node_test_support.h"
#include "wkvipc_control.h"

namespace {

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
  SweepReport("crash",
              "exception " + Hex(record.ExceptionCode) + " at " + PlaceOf(record.ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  SweepReport("crash", "abort()");
  _exit(3);
}

// The serial service: answers with the items it got (so the module's dispatch copies a reply of
// three items) and tells whole forwardings from broken ones.
class CheckingSerialBase : public ServiceNode {
 public:
  CheckingSerialBase() : ServiceNode("SerialBase", DispatchMode) {}
  int OnRequest(SvcMessage* message) override {
    ++(IsWholeSweepForwarding(*message) ? whole : broken);
    for (DWORD i = 0; i < message->RequestItemCount(); ++i)
      message->AddReplyItem(message->RequestItem(i), message->RequestItemSize(i));
    message->SetReplyCode(0);
    return 1;
  }
  std::atomic<int> whole{0}, broken{0};
};

struct HostCall {
  Bytes alert = SweepAlert();
  char route[256];
  const char* parameters[1] = {SweepConnection};
  HostCall() {
    memset(route, 0x5A, sizeof route);
    memcpy(route, SweepHostRoute, sizeof SweepHostRoute);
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
    SweepReport("error", "cannot load KVSERIAL.alt or find AlertHandler0");
    return 2;
  }
  const AlertHandlerProc handler =
      reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
  const std::vector<std::string> unvouched = HookModuleAllocators(module);
  if (!unvouched.empty()) {
    std::string names;
    for (const std::string& name : unvouched) names += (names.empty() ? "" : " ") + name;
    SweepReport("unvouched", names);
    return 2;
  }

  {
    Served<EchoNode> svcMgr("SvcMgr");
    Served<CheckingSerialBase> serialBase;
    if (setting == LaterForwarding) {
      HostCall priming;
      if (priming.Forward(handler) != 1) {
        SweepReport("error", "the forwarding before the sweep failed");
        return 2;
      }
      WkvipcWaitIdle(5000);
    }
    SweepReport("whole-before", serialBase.whole);
    SweepReport("live-before", ModuleLiveBlocks());

    HostCall call;
    ArmModuleAllocationFailures(failAt);
    const DWORD result = call.Forward(handler);
    const DWORD idle = WkvipcWaitIdle(5000);
    const ModuleAllocationCount count = DisarmModuleAllocationFailures();
    SweepReport("counted", count.counted);
    SweepReport("failed", count.failed ? 1 : 0);
    unsigned otherThreads = 0;
    for (const CountedAllocation& allocation : count.first)
      if (!allocation.hostThread) ++otherThreads;
    SweepReport("other-threads", otherThreads);
    for (size_t i = 0; i < count.first.size(); ++i) {
      SweepReport("allocation." + std::to_string(i + 1), DescribeAllocation(count.first[i]));
      if (count.first[i].failed) SweepReport("failure", DescribeAllocation(count.first[i]));
    }
    SweepReportForwarding(result, idle,
                          std::string(call.route, strnlen(call.route, sizeof call.route)),
                          call.alert == SweepAlert(), serialBase.whole, ModuleLiveBlocks());

    HostCall retry;
    const DWORD retried = retry.Forward(handler);
    WkvipcWaitIdle(5000);
    SweepReportRetry(retried, serialBase.whole, serialBase.broken, ModuleLiveBlocks());
  }
  SweepReportQueueAccount();
  SweepReport("foreign-frees", ModuleForeignFrees());
  SweepReport("done", 1);
  return 0;
}

TEST(ModuleAllocationSweep, FirstForwardingOfAProcessEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(FirstForwarding);
}

TEST(ModuleAllocationSweep, LaterForwardingEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(LaterForwarding);
}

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

int main(int argc, char** argv) { return SweepMain(argc, argv, RunChild); }
