#include "node_test_support.h"

#include <string.h>

#include <chrono>
#include <thread>

#include "bind_ipc_library.h"
#include "dispatch.h"
#include "wkvipc32.h"

void SendUnanswered(SvcNode& node, SvcMessage& message, DWORD timeout) {
  message.SetDestination("Nobody");
  message.SetTimeout(timeout);
  ASSERT_EQ(node.SendRequest(&message, nullptr, NoWait, ViaEnqueue, KeepMessage), 1);
}

const char* const DuplicateNamePlans[4] = {"dup-names-refuse", "dup-names-newest",
                                           "dup-names-oldest", "dup-names-by-thread"};

std::string DuplicateNamePlanCaseName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c != '\0'; ++c)
    if (*c != '-') name += *c;
  return name;
}

PendingRequest* NewestPending(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  return node.pendingHead;
}

void* PeerReplyBlock(const char* sender, const char* receiver, DWORD sequence, DWORD code) {
  SvcMessage reply(0);
  reply.SetSource(sender);
  reply.SetDestination(receiver);
  reply.sequence = sequence;
  reply.SetReplyCode(code);
  return reply.BuildReply();
}

void RawNode::OnRawMessage(void* block, DWORD param) {
  if (block == nullptr) return;  // a tick
  const BYTE* bytes = static_cast<const BYTE*>(block);
  DWORD length;
  memcpy(&length, bytes, sizeof length);
  {
    services::CheckedHold hold(guard);
    blocks.emplace_back(bytes, bytes + length);
    params.push_back(param);
  }
  SvcNode::OnRawMessage(block, param);
}

bool RawNode::WaitForBlocks(size_t count) {
  for (int i = 0; i < 500; ++i) {
    {
      services::CheckedHold hold(guard);
      if (blocks.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::vector<BYTE>> RawNode::Blocks() {
  services::CheckedHold hold(guard);
  return blocks;
}

std::vector<DWORD> RawNode::Params() {
  services::CheckedHold hold(guard);
  return params;
}

RecordingService::RecordingService(const char* name, DWORD code)
    : ServiceNode(name, DispatchMode), replyCode(code) {}

int RecordingService::OnRequest(SvcMessage* message) {
  ReceivedRequest request;
  request.command = message->Command();
  request.source = message->Destination() ? message->Destination() : "";
  for (DWORD i = 0; i < message->RequestItemCount(); ++i)
    request.items.emplace_back(message->RequestItem(i),
                               message->RequestItem(i) + message->RequestItemSize(i));
  services::CheckedHold hold(guard);
  requests.push_back(request);
  if (!answers) {
    // Dispatch leaves a suppressed message to its handler; it goes with the service.
    message->SetOptionFlags(message->OptionFlags() | SuppressReply);
    unanswered.emplace_back(message);
    return 1;
  }
  message->SetReplyCode(replyCode);
  return 1;
}

std::vector<ReceivedRequest> RecordingService::Requests() {
  services::CheckedHold hold(guard);
  return requests;
}

namespace {

std::function<DWORD(void*)> enqueueHook;

DWORD IPCAPI HookedEnqueue(void* block) { return enqueueHook(block); }

}  // namespace

void InterposeEnqueue(std::function<DWORD(void* block)> hook) {
  enqueueHook = std::move(hook);
  IpcEntryPoints.EnqueueMessage = HookedEnqueue;
}

DWORD LibraryEnqueue(void* block) { return EnqueueMessage(block); }

void QueueTest::SetUp() {
  // Bound now, so that what is recorded is the table every case starts from: the library stays
  // bound until the process ends.
  ASSERT_EQ(BindIpcLibrary(Dispatch), 1);
  boundEntryPoints_ = IpcEntryPoints;
  StartCaseCallLog();
}

void QueueTest::TearDown() {
  // A hook may still point into the finished test's frame: the library's own entry points come
  // back before anything else can call them.
  if (boundEntryPoints_.ipcLibrary != nullptr) IpcEntryPoints = boundEntryPoints_;
  QueueSettingsGuard::RestoreDefaults();
  WkvipcSetTickPeriod(0);
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  enqueueHook = nullptr;  // once no dispatch can still be inside it
  // A quit or a wake message that the test left in its thread's queue would end the next
  // case's first wait early.
  MSG left;
  while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
  }
  queue_.ExpectEveryBlockReleasedOnce();
}
