// Nodes and messages that make the service node's behaviour visible, and a fixture on the
// stand-in queue that ends every test with the queue's block account at zero.
#ifndef KVSERIAL_TESTS_SUPPORT_NODE_TEST_SUPPORT_H
#define KVSERIAL_TESTS_SUPPORT_NODE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "case_call_log.h"
#include "checked_mutex.h"
#include "echo_service.h"
#include "ipc_entry_points.h"
#include "queue_settings.h"
#include "served_node.h"
#include "svc_message.h"
#include "svc_node.h"
#include "wkvipc_control.h"

// Sends a no-wait request to "Nobody", a node that is not on the queue, so only ticks can end it.
void SendUnanswered(SvcNode& node, SvcMessage& message, DWORD timeout = 100000);

// The node's newest pending entry, or null: its pendingHead, read under pendingLock like every
// read of the list.
PendingRequest* NewestPending(SvcNode& node);

// A reply block to `sequence` from `sender` to `receiver`, built the way a peer builds one.
void* PeerReplyBlock(const char* sender, const char* receiver, DWORD sequence, DWORD code);

// Counts its completions and, when given a counter, its deletion.
class CountingMessage : public SvcMessage {
 public:
  explicit CountingMessage(DWORD command, std::atomic<int>* deletions = nullptr)
      : SvcMessage(command), deleted(deletions) {}
  ~CountingMessage() override {
    if (deleted != nullptr) ++*deleted;
  }
  void OnComplete() override {
    ++completions;
    if (onComplete) onComplete(this);
  }

  std::atomic<int> completions{0};
  std::atomic<int>* deleted;
  std::function<void(CountingMessage*)> onComplete;
};

// Holds a message's OnComplete until released, so that a test can act while a completion runs.
struct HeldCompletion {
  explicit HeldCompletion(CountingMessage& message) {
    message.onComplete = [this](CountingMessage*) {
      entered.set_value();
      while (!release) Sleep(1);
      finished = true;
    };
  }
  std::promise<void> entered;
  std::atomic<bool> release{false}, finished{false};
};

// A request to "Nobody", with a time-out that no case reaches, whose OnComplete is held: only
// what the test does ends the exchange, and the test chooses when its completion finishes.
struct HeldExchange {
  HeldExchange() : held(message) {
    message.SetDestination("Nobody");
    message.SetTimeout(100000);
  }
  CountingMessage message{1};
  HeldCompletion held;
};

// A raw-mode node: keeps a copy of every block it gets and releases the block.
class RawNode : public ServiceNode {
 public:
  explicit RawNode(const char* name) : ServiceNode(name, RawMode) {}
  void OnRawMessage(void* block, DWORD param) override;
  // Waits until `count` blocks have come, at most a few seconds.
  bool WaitForBlocks(size_t count);
  std::vector<std::vector<BYTE>> Blocks();
  std::vector<DWORD> Params();

 private:
  services::CheckedMutex guard;
  std::vector<std::vector<BYTE>> blocks GUARDED_BY(guard);
  std::vector<DWORD> params GUARDED_BY(guard);
};

typedef std::vector<BYTE> Bytes;

struct ReceivedRequest {
  DWORD command;
  std::string source;
  std::vector<Bytes> items;
};

// Answers each request with a set reply code, or not at all, and keeps what it got.
class RecordingService : public ServiceNode {
 public:
  RecordingService(const char* name, DWORD replyCode);
  int OnRequest(SvcMessage* message) override;
  std::vector<ReceivedRequest> Requests();

  DWORD replyCode;
  bool answers = true;

 private:
  services::CheckedMutex guard;
  std::vector<ReceivedRequest> requests GUARDED_BY(guard);
  std::vector<std::unique_ptr<SvcMessage>> unanswered GUARDED_BY(guard);
};

// Makes IpcEntryPoints.EnqueueMessage call `hook` instead of the library, until the running
// QueueTest ends.
void InterposeEnqueue(std::function<DWORD(void* block)> hook);
// The library's own EnqueueMessage, for hooks that pass blocks on.
DWORD LibraryEnqueue(void* block);

// The stand-in's four answers to a second registration of a name, as plan names, for cases
// that run under each (INSTANTIATE_TEST_SUITE_P(..., ValuesIn(DuplicateNamePlans),
// DuplicateNamePlanCaseName)).
extern const char* const DuplicateNamePlans[4];
std::string DuplicateNamePlanCaseName(const ::testing::TestParamInfo<const char*>& info);

// Manual ticks only; at the end the queue is idle and every block has been released once. A
// test may steer the queue (QueueSettingsGuard), replace entry points of the bound library
// (InterposeEnqueue, or IpcEntryPoints directly) and leave posted messages in its thread's queue:
// the fixture undoes all of it, so that each case sees what it would see run alone.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  QueueSettingsGuard queue_{0};
  IpcEntryPointsRecord boundEntryPoints_{};
};

#endif  // KVSERIAL_TESTS_SUPPORT_NODE_TEST_SUPPORT_H
