// Each allocation of one forwarding through the built module fails in turn, on every thread, in
// a process of its own: the module's allocators are hooked at its import table (see
// module_allocation_hooks.h), so what the module's code, its runtime and its dispatch on the
// queue's threads allocate is counted alike. What each run must show is in forwarding_sweep.h.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forwarding_sweep.h"
#include "module_allocation_hooks.h"
#include "module_host.h"

namespace {

std::string Hex(uintptr_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  ReportSweepCrash("exception " + Hex(record.ExceptionCode) + " at " +
                   PlaceOfCode(record.ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  ReportSweepCrash("abort()");
  _exit(3);
}

struct EchoServices {
  explicit EchoServices(SweepDeliveries& deliveries)
      : svcMgr("SvcMgr"), serialBase("SerialBase", deliveries.SerialAnswer()) {}
  EchoService svcMgr, serialBase;
};

// The forwarding through KVSERIAL.alt, failed through the hooks at its import table.
class BuiltModule : public SweepTarget {
 public:
  bool Prepare(SweepReport& report) override {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    signal(SIGABRT, ReportAbort);
    HMODULE module = LoadLibraryA("KVSERIAL.alt");
    const FARPROC proc = module != nullptr ? GetProcAddress(module, "AlertHandler0") : nullptr;
    if (proc == nullptr) {
      snprintf(report.error, sizeof report.error, "cannot load KVSERIAL.alt or find AlertHandler0");
      return false;
    }
    handler_ = reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
    std::string names;
    for (const std::string& name : HookModuleAllocators(module))
      names += (names.empty() ? "" : " ") + name;
    snprintf(report.unvouched, sizeof report.unvouched, "%s", names.c_str());
    if (!names.empty()) snprintf(report.error, sizeof report.error, "imports left unhooked");
    return names.empty();
  }
  std::shared_ptr<void> StartServices(SweepDeliveries& deliveries) override {
    return std::make_shared<EchoServices>(deliveries);
  }
  DWORD Forward(SweepHostCall& call) override {
    return handler_(1, call.alert.data(), call.parameters, nullptr, nullptr, call.route);
  }
  void Arm(unsigned failAt) override { ArmModuleAllocationFailures(failAt); }
  AllocationCount Disarm() override { return DisarmModuleAllocationFailures(); }
  long LiveAllocations() override { return ModuleLiveBlocks(); }
  long ForeignFrees() override { return ModuleForeignFrees(); }

 private:
  AlertHandlerProc handler_ = nullptr;
};

BuiltModule target;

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

int main(int argc, char** argv) { return SweepMain(argc, argv, target); }
