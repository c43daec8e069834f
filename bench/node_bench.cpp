// What the service node costs on the stand-in queue, each beside a floor taken in the same run:
//
// - one request/reply exchange through SvcNode::SendRequest (waiting in the message loop) to a
//   node that echoes the request's item, beside the same exchange with hand-made blocks between
//   two raw-mode nodes, the requester waiting on a plain event; both with the queue's delivery
//   thread and with delivery inside the enqueue call;
// - one time-out tick (Dispatch with no block and 1 ms elapsed) on a node with 10, 1000, 10000
//   and 100000 requests pending, whose time-outs are too long to run out in any run, beside
//   walking a plain linked list of the same length and counting a field down by 1 ms, and beside
//   the same walk counting down the time-outs of the pending node's own messages instead, which
//   every tick must write in place. A tick of 0 ms would measure nothing: it changes nothing, and
//   the compiler may drop the walk;
// - one tick in which 8,000 requests run out, each completion sending one retry: through the
//   node whose tick it is, beside the same through another node. The table's bookkeeping of the
//   batch still being completed must not make a retry on the same node cost more as the batch
//   grows.
//
// The ratios follow the table.
//
//   <build>/bin/node_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dispatch.h"
#include "echo_service.h"
#include "mutex.h"
#include "delivery_mode.h"
#include "posted_messages.h"
#include "raw_exchange.h"
#include "recording_reporter.h"
#include "svc_message.h"
#include "served_node.h"
#include "svc_node.h"
#include "wkvipc_control.h"

namespace {

// Every exchange carries one 11-byte item each way, like the first request of a forwarding.
const char Item[] = "SerialBase";
const DWORD Command = 257;
// Names of equal length, so that both kinds of exchange move blocks of the same size.
const char ClientName[] = "SvcClient";
const char ServerName[] = "SvcServer";
const char RawClientName[] = "RawClient";
const char RawServerName[] = "RawServer";
static_assert(sizeof ClientName == sizeof RawClientName &&
                  sizeof ServerName == sizeof RawServerName,
              "both exchanges move blocks of the same size");
// No node of this name is registered: requests to it stay pending until they time out.
const char NobodyName[] = "Nobody";
const DWORD PendingCounts[] = {10, 1000, 10000, 100000};
// Sizes at which the cost per entry is to stay flat.
const DWORD FlatCounts[] = {1000, 10000, 100000};
// Long enough that a benchmark's 1 ms ticks never run a request out.
const DWORD LongTimeout = 0xFFFFFFFFu;
const DWORD TickElapsed = 1;

struct ExchangeNodes {
  SvcNode client{ClientName, UnusedSecondArgument, DispatchMode, UnusedFourthArgument};
  EchoService server{ServerName};
  Served<RawRequester> rawClient{RawClientName};
  Served<RawResponder> rawServer{RawServerName, 0, ItemSizes{sizeof Item}};

  bool Registered() const {
    return client.registered && server.registered && rawClient.registered && rawServer.registered;
  }
};

ExchangeNodes* exchangeNodes;

void RawExchange(benchmark::State& state, DWORD synchronous) {
  UseDelivery(synchronous);
  const ItemSizes items{sizeof Item};
  for (auto _ : state) {
    if (exchangeNodes->rawClient.Exchange(RawServerName, Command, items) != 0) {
      state.SkipWithError("a raw exchange got no reply code 0");
      break;
    }
  }
}

void NodeExchange(benchmark::State& state, DWORD synchronous) {
  UseDelivery(synchronous);
  SvcMessage message(Command);
  message.SetDestination(ServerName);
  message.AddRequestItem(Item, sizeof Item);
  for (auto _ : state) {
    exchangeNodes->client.SendRequest(&message);
    TakePostedMessages();
    if (message.ReplyCode() != 0 || message.ReplyItemCount() != 1) {
      state.SkipWithError("an exchange got no echo with reply code 0");
      break;
    }
  }
}

DWORD CountPending(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  DWORD count = 0;
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next) ++count;
  return count;
}

// A node with requests pending for a receiver that does not exist, made on first use.
struct PendingNode {
  std::unique_ptr<SvcNode> node;
  DWORD pending = 0;
  double setupMs = 0;
};

// A request with one item to a node that is not on the queue, so only ticks can end it.
SvcMessage* NewUnansweredRequest() {
  SvcMessage* message = new SvcMessage(Command);
  message->SetDestination(NobodyName);
  message->SetTimeout(LongTimeout);
  message->AddRequestItem(Item, sizeof Item);
  return message;
}

std::map<DWORD, PendingNode> pendingNodes;

PendingNode& PendingNodeOf(DWORD count) {
  PendingNode& made = pendingNodes[count];
  if (made.node) return made;
  const auto start = std::chrono::steady_clock::now();
  made.node.reset(new SvcNode(("Pending" + std::to_string(count)).c_str(), UnusedSecondArgument,
                              DispatchMode, UnusedFourthArgument));
  for (DWORD i = 0; i < count; ++i) {
    SvcMessage* message = NewUnansweredRequest();
    made.node->SendRequest(message, nullptr, NoWait, ViaEnqueue,
                           DeleteWhenDone);  // no wait; the exchange owns the message
  }
  WkvipcWaitIdle(IdleWaitMs);  // the queue has released every block for the missing receiver
  made.setupMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  made.pending = CountPending(*made.node);
  return made;
}

void NodeTick(benchmark::State& state, DWORD count) {
  UseDelivery(0);
  PendingNode& made = PendingNodeOf(count);
  if (made.pending != count) {
    state.SkipWithError("not every request stayed pending");
    return;
  }
  void* node = made.node.get();
  for (auto _ : state) Dispatch(node, nullptr, TickElapsed);
  if (CountPending(*made.node) != count) state.SkipWithError("a tick completed a request");
  state.SetItemsProcessed(state.iterations() * count);
}

// The messages of a pending node's requests, oldest first.
std::vector<SvcMessage*> PendingMessages(SvcNode& node) {
  MutexHold hold(node.pendingLock);
  std::vector<SvcMessage*> messages;
  for (PendingRequest* entry = node.pendingHead; entry != nullptr; entry = entry->next)
    messages.push_back(entry->message);
  std::reverse(messages.begin(), messages.end());
  return messages;
}

// The floor of a tick: a list of separately allocated entries that lie together, newest first,
// each with a time-out that the walk counts down as a tick does. With messages it is not a floor
// but what a tick cannot avoid: each entry counts down, in place, the time-out of one of the
// pending node's own messages, as they lie scattered over the heap, which shows what the in-place
// time-out of those very messages costs by itself.
template <bool WithMessages>
class FloorList {
 public:
  explicit FloorList(const std::vector<SvcMessage*>& messages) {
    for (SvcMessage* message : messages) head_ = new Entry{head_, message, LongTimeout};
  }
  ~FloorList() {  // the messages are the pending node's
    while (Entry* entry = head_) {
      head_ = entry->next;
      delete entry;
    }
  }
  void Tick(DWORD elapsed) {
    for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
      DWORD& timeout = WithMessages ? entry->message->timeout : entry->timeout;
      if (elapsed <= timeout) timeout -= elapsed;
    }
  }

  FloorList(const FloorList&) = delete;
  FloorList& operator=(const FloorList&) = delete;

 private:
  struct Entry {
    Entry* next;
    SvcMessage* message;
    DWORD timeout;
  };
  Entry* head_ = nullptr;
};

template <bool WithMessages>
std::map<DWORD, std::unique_ptr<FloorList<WithMessages>>> floorLists;

template <bool WithMessages>
void FloorTick(benchmark::State& state, DWORD count) {
  std::unique_ptr<FloorList<WithMessages>>& list = floorLists<WithMessages>[count];
  if (!list) {
    std::vector<SvcMessage*> messages(count, nullptr);
    if (WithMessages) {
      UseDelivery(0);
      PendingNode& made = PendingNodeOf(count);
      if (made.pending != count) {
        state.SkipWithError("not every request stayed pending");
        return;
      }
      messages = PendingMessages(*made.node);
    }
    list.reset(new FloorList<WithMessages>(messages));
  }
  DWORD elapsed = TickElapsed;
  for (auto _ : state) {
    benchmark::DoNotOptimize(elapsed);  // the walk cannot know that nothing changes
    list->Tick(elapsed);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

const DWORD RetryCommand = Command;

// A request that runs out in the first tick and, completing, sends itself again through `via`,
// with a time-out that no tick reaches.
class RetryingMessage : public SvcMessage {
 public:
  RetryingMessage() : SvcMessage(RetryCommand), via(nullptr) {
    SetDestination(NobodyName);
    AddRequestItem(Item, sizeof Item);
  }
  void OnComplete() override {
    SetTimeout(LongTimeout);
    via->SendRequest(this, nullptr, NoWait, ViaEnqueue, KeepMessage);
  }
  SvcNode* via;
};

const DWORD RetryCount = 8000;

// Each iteration makes the nodes and the requests afresh, untimed, and times the one tick.
void RetryTick(benchmark::State& state, bool ownNode) {
  UseDelivery(0);
  std::vector<RetryingMessage> messages(RetryCount);
  for (auto _ : state) {
    std::unique_ptr<SvcNode> ticked(
        new SvcNode("Retrying", UnusedSecondArgument, DispatchMode, UnusedFourthArgument));
    std::unique_ptr<SvcNode> other(
        new SvcNode("RetryOther", UnusedSecondArgument, DispatchMode, UnusedFourthArgument));
    for (RetryingMessage& message : messages) {
      message.via = ownNode ? ticked.get() : other.get();
      message.SetTimeout(0);
      ticked->SendRequest(&message, nullptr, NoWait, ViaEnqueue, KeepMessage);
    }
    WkvipcWaitIdle(IdleWaitMs);
    const auto start = std::chrono::steady_clock::now();
    Dispatch(ticked.get(), nullptr, TickElapsed);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (CountPending(*(ownNode ? ticked : other)) != RetryCount) {
      state.SkipWithError("not every completion sent its retry");
      break;
    }
    ticked.reset();  // drops the retries still pending
    other.reset();
    WkvipcWaitIdle(IdleWaitMs);
  }
  state.SetItemsProcessed(state.iterations() * RetryCount);
}

std::string RetryName(bool ownNode) {
  return std::string("RetryTick/") + (ownNode ? "own-node" : "other-node") + "/" +
         std::to_string(RetryCount);
}

std::string ExchangeName(const char* kind, DWORD synchronous) {
  return std::string("Exchange/") + kind + "/" + ModeName(synchronous);
}

std::string TickName(const char* kind, DWORD count) {
  return std::string("Tick/") + kind + "/" + std::to_string(count);
}

void PrintRatios(const RecordingReporter& reporter) {
  printf(
      "\nOne exchange, one 11-byte item each way: SvcNode::SendRequest to an echoing node beside "
      "hand-made blocks between raw-mode nodes:\n");
  for (DWORD synchronous : {0u, 1u}) {
    const double raw = reporter.Nanoseconds(ExchangeName("raw", synchronous));
    const double node = reporter.Nanoseconds(ExchangeName("SvcNode", synchronous));
    if (raw <= 0 || node <= 0) continue;
    printf("  delivery %-11s  SvcNode %9.1f ns  raw %9.1f ns  ratio SvcNode/raw %5.2f\n",
           ModeName(synchronous).c_str(), node, raw, node / raw);
  }
  printf(
      "\nOne time-out tick of %lu ms (nothing runs out) beside a walk of a plain list of the same "
      "length:\n",
      static_cast<unsigned long>(TickElapsed));
  for (DWORD count : PendingCounts) {
    const double floor = reporter.Nanoseconds(TickName("floor", count));
    const double tick = reporter.Nanoseconds(TickName("SvcNode", count));
    if (floor <= 0 || tick <= 0) continue;
    const double withMessages = reporter.Nanoseconds(TickName("floor-with-messages", count));
    printf(
        "  pending %6lu  tick %12.1f ns  per entry %6.2f ns  floor per entry %6.2f ns  "
        "ratio %5.2f  (floor with messages per entry %6.2f ns, ratio %5.2f; set up in %.0f ms)\n",
        static_cast<unsigned long>(count), tick, tick / count, floor / count, tick / floor,
        withMessages / count, withMessages > 0 ? tick / withMessages : 0.0,
        pendingNodes[count].setupMs);
  }
  const double own = reporter.Nanoseconds(RetryName(true));
  const double other = reporter.Nanoseconds(RetryName(false));
  if (own > 0 && other > 0)
    printf(
        "\nOne tick in which %lu requests run out, each completion sending one retry: through its "
        "own node %.2f ms, through another node %.2f ms, ratio own/other %5.2f\n",
        static_cast<unsigned long>(RetryCount), own / 1e6, other / 1e6, own / other);
  for (const char* kind : {"SvcNode", "floor-with-messages"}) {
    double lowest = 0, highest = 0;
    for (DWORD count : FlatCounts) {
      const double perEntry = reporter.Nanoseconds(TickName(kind, count)) / count;
      if (perEntry <= 0) return;
      if (lowest == 0 || perEntry < lowest) lowest = perEntry;
      if (perEntry > highest) highest = perEntry;
    }
    printf("  %s cost per entry from %lu to %lu pending: highest/lowest %5.2f\n", kind,
           static_cast<unsigned long>(FlatCounts[0]),
           static_cast<unsigned long>(FlatCounts[sizeof FlatCounts / sizeof FlatCounts[0] - 1]),
           highest / lowest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WkvipcSetTickPeriod(0);  // no periodic tick: only those that a benchmark makes

  for (DWORD synchronous : {0u, 1u}) {
    benchmark::RegisterBenchmark(ExchangeName("raw", synchronous).c_str(), RawExchange, synchronous)
        ->UseRealTime();
    benchmark::RegisterBenchmark(ExchangeName("SvcNode", synchronous).c_str(), NodeExchange,
                                 synchronous)
        ->UseRealTime();
  }
  for (DWORD count : PendingCounts) {
    benchmark::RegisterBenchmark(TickName("floor", count).c_str(), FloorTick<false>, count);
    benchmark::RegisterBenchmark(TickName("floor-with-messages", count).c_str(), FloorTick<true>,
                                 count);
    benchmark::RegisterBenchmark(TickName("SvcNode", count).c_str(), NodeTick, count);
  }

  for (bool ownNode : {false, true})
    benchmark::RegisterBenchmark(RetryName(ownNode).c_str(), RetryTick, ownNode)
        ->UseManualTime()
        ->Iterations(4)
        ->Repetitions(5);

  exchangeNodes = new ExchangeNodes;
  if (!exchangeNodes->Registered()) {
    fprintf(stderr, "node_bench: the nodes could not be registered on the queue\n");
    return 1;
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter);

  UseDelivery(0);
  delete exchangeNodes;
  floorLists<false>.clear();
  floorLists<true>.clear();
  pendingNodes.clear();  // frees the pending entries and their messages
  return QueueAccountExitCode("node_bench");
}
