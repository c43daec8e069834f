// Helpers for the tests of the stand-in WKVIPC32.DLL: hand-made blocks in the queue's format, a
// raw dispatcher that records what reaches it, and a gate that holds a dispatcher until the test
// lets it go.
#ifndef KVSERIAL_TESTS_TESTBED_WKVIPC_TEST_SUPPORT_H
#define KVSERIAL_TESTS_TESTBED_WKVIPC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "block_oracle.h"
#include "case_call_log.h"
#include "message_header.h"
#include "queue_settings.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

namespace wkvipc_test {

// How long a test waits for something that must happen before it calls it a failure.
const DWORD PatienceMs = 20000;

// A block from ordinal 5 with the oracle's bytes for `fields`, exactly totalLength bytes long.
void* MakeBlock(const BlockFields& fields);
DWORD TotalLength(const void* block);
MessageHeader HeaderOf(const void* block);

// The queue's counters since the running QueueCase began (since the process began outside one):
// the queue counts for as long as the process lives.
WkvipcCounters Counters();

// Every case on the queue: it starts with the queue's default settings, its own count of the
// counters and its own part of the call log (case_call_log.h), and ends with the application
// stopped and the settings back at their defaults, as a process of its own would have them.
class QueueCase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  QueueSettingsGuard settings_;
};

// A one-shot signal between threads.
class Gate {
 public:
  void Open();
  bool WaitOpen(DWORD timeoutMs = PatienceMs);
  bool IsOpen();

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A registered node whose raw dispatcher records every call, runs an optional hook and then
// releases the block through ordinal 6. Unregisters itself when destroyed.
class RecordingNode {
 public:
  struct Call {
    std::thread::id thread;
    bool tick;  // no block
    DWORD param;
    WORD kind;
    DWORD sequence;
    std::string bytes;  // the block's bytes
    const void* block;
  };
  using Hook = std::function<void(void* block, DWORD param)>;

  explicit RecordingNode(const std::string& name, Hook hook = nullptr);
  ~RecordingNode();
  RecordingNode(const RecordingNode&) = delete;
  RecordingNode& operator=(const RecordingNode&) = delete;

  const char* Name() const { return name_.c_str(); }
  bool Registered() const { return registered_; }
  std::vector<Call> Calls();
  std::vector<Call> Deliveries();  // the calls with a block
  std::vector<Call> Ticks();
  // True once at least `count` calls of the kind have been made.
  bool WaitForDeliveries(size_t count, DWORD timeoutMs = PatienceMs);
  bool WaitForTicks(size_t count, DWORD timeoutMs = PatienceMs);
  // Unregisters now (the destructor then does nothing); DeleteSvcNode's result.
  DWORD Delete();

  static DWORD IPCAPI Dispatch(void* node, void* block, DWORD param);

 private:
  bool WaitFor(size_t count, bool ticks, DWORD timeoutMs);
  size_t CountLocked(bool ticks) const;

  std::string name_;
  Hook hook_;
  bool registered_ = false;
  std::mutex lock_;
  std::condition_variable called_;
  std::vector<Call> calls_;
};

// Records the trace's events, and a description of each block, while it is installed.
class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  std::vector<std::string> Events();
  std::vector<std::string> Descriptions();

 private:
  static void IPCAPI Sink(void* context, const char* event, const void* block);

  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::string> descriptions_;
};

std::string Describe(const void* block);

}  // namespace wkvipc_test

#endif  // KVSERIAL_TESTS_TESTBED_WKVIPC_TEST_SUPPORT_H
