// One forwarding with each of its allocations failing in turn, on every thread (the queue's
// delivery thread copies the replies into the forwarding's messages), through operator new of
// this executable: it returns 0, or forwards exactly what it was given; nothing leaks, every
// block goes back to the queue, and a forwarding right after succeeds. Once as a later forwarding
// in this process, and once as the first forwarding of a process of its own for each failing
// allocation, the binding of the IPC library included (forwarding_sweep.h).
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "alert_record.h"
#include "allocation_failures.h"
#include "forward_alert.h"
#include "forwarding_sweep.h"
#include "node_test_support.h"
#include "svc_message.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

namespace {

// One of the two services the forwarding talks to, registered with the queue directly rather
// than through the IPC client under test: it does not bind the library, so the first forwarding
// of a process does, and its allocations run under an exemption, so that the sweep fails only
// the forwarding's own. It answers as EchoService does.
class DirectService {
 public:
  DirectService(const char* name, EchoOptions answer) : name_(name), answer_(std::move(answer)) {
    InitApplication();
    registered_ = CreateSvcNode(name, this, &DirectService::Deliver) != 0;
  }
  ~DirectService() {
    if (registered_) DeleteSvcNode(name_);
  }
  DirectService(const DirectService&) = delete;
  DirectService& operator=(const DirectService&) = delete;

  bool registered() const { return registered_; }

 private:
  static DWORD IPCAPI Deliver(void* context, void* block, DWORD) {
    if (block == nullptr) return 0;  // a tick
    AllocationExemption exempt;
    static_cast<DirectService*>(context)->Answer(block);
    return 0;
  }

  void Answer(void* block) {
    SvcMessage message(0);
    const int parsed = message.ParseRequest(block);
    FreeMessage(block);
    if (!parsed) return;
    EchoService::Answer(message, answer_);
    message.SetSource(name_);
    void* reply = message.BuildReply();
    if (reply != nullptr && !EnqueueMessage(reply)) FreeMessage(reply);
  }

  const char* const name_;
  const EchoOptions answer_;
  bool registered_;
};

struct DirectServices {
  explicit DirectServices(SweepDeliveries& deliveries)
      : svcMgr("SvcMgr", EchoOptions()), serialBase("SerialBase", deliveries.SerialAnswer()) {}
  DirectService svcMgr, serialBase;
};

// The forwarding inside this executable, failed through its operator new on every thread.
class InExecutable : public SweepTarget {
 public:
  bool Prepare(SweepReport&) override {
    WkvipcSetTickPeriod(0);
    return true;
  }
  std::shared_ptr<void> StartServices(SweepDeliveries& deliveries) override {
    auto services = std::make_shared<DirectServices>(deliveries);
    if (!services->svcMgr.registered() || !services->serialBase.registered()) return nullptr;
    return services;
  }
  DWORD Forward(SweepHostCall& call) override {
    return ForwardAlert(reinterpret_cast<AlertRecord*>(call.alert.data()), call.parameters,
                        call.route);
  }
  void Arm(unsigned failAt) override { ArmAllocationFailures(failAt, AllocationScope::AnyThread); }
  AllocationCount Disarm() override { return DisarmAllocationFailures(); }
  long LiveAllocations() override { return ::LiveAllocations(); }
};

InExecutable target;

// The queue's fixture: no periodic ticks, and at the end every block back with the queue.
class ForwardAlertAllocations : public QueueTest {};

TEST_F(ForwardAlertAllocations, EachFailingInTurnEndsCleanly) {
  const SweepReport clean = SweepInThisProcess(target);
  EXPECT_GE(clean.counted, 4u) << "the forwarding allocates: node, name, message arrays, items, "
                                  "entries";
}

TEST_F(ForwardAlertAllocations, FirstForwardingOfAProcessEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(FirstForwarding);
}

TEST_F(ForwardAlertAllocations, LaterForwardingEndsCleanlyWhicheverAllocationFails) {
  SweepInChildProcesses(LaterForwarding);
}

}  // namespace

int main(int argc, char** argv) { return SweepMain(argc, argv, target); }
