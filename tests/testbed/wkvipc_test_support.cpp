/*
 * Builds raw blocks, sends what the queue reports into recorders and lets a test wait for it. A
 * node registers a static dispatcher that copies each call into a list under a mutex and then
 * signals; the test thread waits for a count and reads a snapshot of the list. The trace recorder
 * stores the queue's events in the same guarded way. SetUp and Counters share one baseline, so
 * outside a case it keeps the value that the last SetUp gave it.
 */
#include "wkvipc_test_support.h"

#include <string.h>

#include <chrono>

namespace wkvipc_test {

void* MakeBlock(const BlockFields& fields) {
  const Bytes bytes = EncodeBlock(fields);
  // Allocates exactly the encoded size, so a read past the end leaves the allocation. A failed
  // allocation is passed on as null.
  void* block = WkvipcOrdinal5(static_cast<DWORD>(bytes.size()));
  if (block != nullptr) memcpy(block, bytes.data(), bytes.size());
  return block;
}

DWORD TotalLength(const void* block) {
  DWORD total = 0;
  memcpy(&total, block, sizeof total);
  return total;
}

MessageHeader HeaderOf(const void* block) {
  MessageHeader header;
  memcpy(&header, block, sizeof header);
  return header;
}

namespace {

WkvipcCounters baseline{};

// Every counter, so that each is counted from the running case's start.
DWORD WkvipcCounters::*const CounterFields[] = {&WkvipcCounters::blocksOutstanding,
                                                &WkvipcCounters::refusedReleases,
                                                &WkvipcCounters::failedAllocations,
                                                &WkvipcCounters::enqueued,
                                                &WkvipcCounters::refused,
                                                &WkvipcCounters::invalid,
                                                &WkvipcCounters::delivered,
                                                &WkvipcCounters::unknownReceivers,
                                                &WkvipcCounters::dropped,
                                                &WkvipcCounters::delayed,
                                                &WkvipcCounters::duplicated,
                                                &WkvipcCounters::discarded,
                                                &WkvipcCounters::ticks};
// Works because the listed fields are DWORDs: 13 entries stand for 52 bytes. A field added to the
// struct but not to the list stops the build.
static_assert(sizeof(WkvipcCounters) ==
                  sizeof CounterFields / sizeof CounterFields[0] * sizeof(DWORD),
              "a counter is not counted from the case's start");

}  // namespace

WkvipcCounters Counters() {
  WkvipcCounters counters{};
  WkvipcGetCounters(&counters);
  // Unsigned subtraction stays right across a wrap: from 0xFFFFFFFE to 3 gives 5. A counter that
  // fell from 2 to 1 would read 4294967295.
  for (DWORD WkvipcCounters::*field : CounterFields) counters.*field -= baseline.*field;
  return counters;
}

void QueueCase::SetUp() {
  // Counters subtracts the baseline, so it must be zero while the raw values are read. With an old
  // baseline of 4 and a raw count of 10, the new one would otherwise become 6.
  baseline = WkvipcCounters{};
  baseline = Counters();
  StartCaseCallLog();
}

// Nodes local to the test body are already destroyed here. The check does not abort, so the
// cleanup below runs even when it fails.
void QueueCase::TearDown() {
  // A name left registered would be refused to the next case that registers it.
  EXPECT_EQ(WkvipcTick(nullptr, 0), 0u) << "a node of this case is still registered";
  // A case that started the application and left it running would hand the next one a queue
  // that a fresh process does not have.
  TermApplication();
  QueueSettingsGuard::RestoreDefaults();
}

std::string Describe(const void* block) {
  char line[256];
  WkvipcDescribeBlock(block, line, sizeof line);
  return line;
}

void Gate::Open() {
  std::lock_guard<std::mutex> hold(lock_);
  open_ = true;
  opened_.notify_all();
}

bool Gate::WaitOpen(DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate is tested before waiting, so a gate opened earlier returns true at once; a
  // timeout returns false.
  return opened_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return open_; });
}

bool Gate::IsOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  return open_;
}

RecordingNode::RecordingNode(const std::string& name, Hook hook)
    : name_(name), hook_(std::move(hook)) {
  // Registering comes last, when the mutex and the list already exist, because a call may arrive
  // as soon as the queue knows the node.
  registered_ = CreateSvcNode(name_.c_str(), this, &RecordingNode::Dispatch) != 0;
}

RecordingNode::~RecordingNode() { Delete(); }

DWORD RecordingNode::Delete() {
  if (!registered_) return 0;
  // Cleared before the call, so a second Delete, the destructor's included, returns 0 without
  // unregistering the name again.
  registered_ = false;
  return DeleteSvcNode(name_.c_str());
}

DWORD IPCAPI RecordingNode::Dispatch(void* context, void* block, DWORD param) {
  RecordingNode* node = static_cast<RecordingNode*>(context);
  Call call{std::this_thread::get_id(), block == nullptr, param, 0, 0, std::string(), block};
  if (block != nullptr) {
    const MessageHeader header = HeaderOf(block);
    call.kind = header.kind;
    call.sequence = header.sequence;
    // Copied before the hook runs, so the record shows the block as it arrived. The block must
    // really be totalLength bytes long.
    call.bytes.assign(static_cast<const char*>(block), header.totalLength);
  }
  // Runs without the lock, so a hook held at a gate does not block Calls. The call is counted only
  // after the hook returns.
  if (node->hook_) node->hook_(block, param);
  {
    std::lock_guard<std::mutex> hold(node->lock_);
    node->calls_.push_back(call);
    node->called_.notify_all();
  }
  // The release follows the signal, so a waiter may wake before the block is freed. Call::block
  // then serves for comparing addresses, not for reading.
  if (block != nullptr) WkvipcOrdinal6(block);
  return 0;
}

std::vector<RecordingNode::Call> RecordingNode::Calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<RecordingNode::Call> RecordingNode::Deliveries() {
  std::vector<Call> deliveries;
  for (const Call& call : Calls())
    if (!call.tick) deliveries.push_back(call);
  return deliveries;
}

std::vector<RecordingNode::Call> RecordingNode::Ticks() {
  std::vector<Call> ticks;
  for (const Call& call : Calls())
    if (call.tick) ticks.push_back(call);
  return ticks;
}

// The caller must hold lock_; WaitFor's predicate runs with it held.
size_t RecordingNode::CountLocked(bool ticks) const {
  size_t count = 0;
  for (const Call& call : calls_)
    if (call.tick == ticks) ++count;
  return count;
}

bool RecordingNode::WaitFor(size_t count, bool ticks, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return called_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [&] { return CountLocked(ticks) >= count; });
}

bool RecordingNode::WaitForDeliveries(size_t count, DWORD timeoutMs) {
  return WaitFor(count, false, timeoutMs);
}

bool RecordingNode::WaitForTicks(size_t count, DWORD timeoutMs) {
  return WaitFor(count, true, timeoutMs);
}

TraceRecorder::TraceRecorder() { WkvipcSetTraceSink(&TraceRecorder::Sink, this); }

// Runs before the members are destroyed, and leaves no sink installed, not the one that was there
// before.
TraceRecorder::~TraceRecorder() { WkvipcSetTraceSink(nullptr, nullptr); }

void IPCAPI TraceRecorder::Sink(void* context, const char* event, const void* block) {
  TraceRecorder* recorder = static_cast<TraceRecorder*>(context);
  std::lock_guard<std::mutex> hold(recorder->lock_);
  recorder->events_.push_back(event);
  // Described during the event, while the block can still be read. Both lists grow under one lock,
  // so equal indexes belong to the same event.
  recorder->descriptions_.push_back(Describe(block));
}

std::vector<std::string> TraceRecorder::Events() {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

std::vector<std::string> TraceRecorder::Descriptions() {
  std::lock_guard<std::mutex> hold(lock_);
  return descriptions_;
}

}  // namespace wkvipc_test
