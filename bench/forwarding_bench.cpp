// What one forwarding costs: command 1 of AlertHandler0 through the built module (KVSERIAL.alt,
// loaded with LoadLibraryA from this program's folder, as a host loads it), with "SvcMgr" and
// "SerialBase" played by nodes of this program that reply 0. The floor, taken in the same run on
// the same stand-in queue: two request/reply round trips with hand-made blocks between raw-mode
// nodes, the requester waiting on a plain event, with blocks of the sizes that the forwarding
// itself put on the queue (read from the queue's trace before the benchmarks start). Both with
// the queue's delivery thread and with delivery inside the enqueue call; the ratios follow the
// table.
//
// Alerts at once: N = 1, 2, 4 and 8 host threads each forward AlertsEachAtOnce alerts, started
// together, while the services' replies wait ServiceDelayMs on the queue (a service that takes its
// time, as a serial line does). The time for all of them is printed beside one thread's alone:
// forwardings that run side by side take about as long as one thread's, not N times as long.
//
//   <build>/bin/forwarding_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "action_records.h"
#include "echo_service.h"
#include "message_header.h"
#include "delivery_mode.h"
#include "posted_messages.h"
#include "raw_exchange.h"
#include "recording_reporter.h"
#include "route_room.h"
#include "service_requests.h"
#include "svc_message.h"
#include "served_node.h"
#include "svc_node.h"
#include "wkvipc_control.h"

namespace {

const char ModuleFileName[] = "KVSERIAL.alt";
const char ConnectionName[] = "COM-Pager";
const char RouteText[] = "pager1::desk";
const WORD AlertLength = 40;

// The floor's nodes have names as long as the forwarding's, so its blocks are as large.
const auto& ForwarderName = PagerActionName;
const auto& ManagerName = SvcMgrName;
const auto& SerialName = SerialBaseName;
const char RawForwarderName[] = "RawPagerAct";
const char RawManagerName[] = "RawMgr";
const char RawSerialName[] = "RawSerBase";
static_assert(sizeof ForwarderName == sizeof RawForwarderName &&
                  sizeof ManagerName == sizeof RawManagerName &&
                  sizeof SerialName == sizeof RawSerialName,
              "the floor moves blocks of the forwarding's sizes");

// "SvcMgr" and "SerialBase" answer every request with reply code 0 and no items.
const EchoOptions ServiceAnswer{0, EchoReply::CodeOnly, nullptr};

// The host's side of command 1: the module's handler and the buffers that it is handed.
class Host {
 public:
  Host() {
    for (size_t i = 0; i < sizeof alert_; ++i) alert_[i] = static_cast<BYTE>(0xA0 + i * 7);
    memcpy(alert_, &AlertLength, sizeof AlertLength);
    memset(alert_ + offsetof(AlertRecord, flags), 0, sizeof(WORD));  // no DoNotForward
  }

  bool Load() {
    module_ = LoadLibraryA(ModuleFileName);
    if (module_ == nullptr) return false;
    const FARPROC proc = GetProcAddress(module_, AlertHandlerName);
    // A FARPROC converts to any function type through the catch-all void(*)(void).
    handler_ = reinterpret_cast<AlertHandlerProc>(reinterpret_cast<void (*)(void)>(proc));
    return handler_ != nullptr;
  }

  // One alert, with the route text as the host had it before (the module extends it).
  DWORD Forward() {
    memcpy(route_, RouteText, sizeof RouteText);
    return handler_(CommandForward, reinterpret_cast<AlertRecord*>(alert_), parameters_, nullptr,
                    nullptr, route_);
  }

 private:
  HMODULE module_ = nullptr;
  AlertHandlerProc handler_ = nullptr;
  BYTE alert_[AlertLength];
  char route_[RouteBufferSize];  // the room that a host gives the route text
  const char* parameters_[1] = {ConnectionName};
};

// The four blocks of one forwarding, in the order in which they were enqueued: request and reply
// of the first exchange, then of the second.
std::vector<RawBlockShape> forwardingBlocks;

void IPCAPI RecordEnqueue(void*, const char* event, const void* block) {
  RawBlockShape shape;
  if (block != nullptr && strcmp(event, "enqueue") == 0 && ReadRawBlockShape(block, &shape))
    forwardingBlocks.push_back(shape);
}

bool Expect(const RawBlockShape& block, WORD kind, const char* sender, const char* receiver) {
  return block.kind == kind && block.sender == sender && block.receiver == receiver;
}

// The forwarding's blocks as expected, and the floor's hand-made ones of the same sizes.
bool FloorMatchesForwarding() {
  if (forwardingBlocks.size() != 4) return false;
  const RawBlockShape* b = forwardingBlocks.data();
  if (!Expect(b[0], KindRequest, ForwarderName, ManagerName) ||
      !Expect(b[1], KindReply, ManagerName, ForwarderName) ||
      !Expect(b[2], KindRequest, ForwarderName, SerialName) ||
      !Expect(b[3], KindReply, SerialName, ForwarderName))
    return false;
  return RawBlockSize(RawForwarderName, RawManagerName, b[0].items) == b[0].totalLength &&
         RawBlockSize(RawManagerName, RawForwarderName, b[1].items) == b[1].totalLength &&
         RawBlockSize(RawForwarderName, RawSerialName, b[2].items) == b[2].totalLength &&
         RawBlockSize(RawSerialName, RawForwarderName, b[3].items) == b[3].totalLength;
}

struct Nodes {
  EchoService manager{ManagerName, ServiceAnswer};
  EchoService serial{SerialName, ServiceAnswer};
  Served<RawRequester> rawForwarder{RawForwarderName};
  RawResponder* rawManager = nullptr;  // made once the reply sizes are known
  RawResponder* rawSerial = nullptr;

  ~Nodes() {
    delete rawManager;
    delete rawSerial;
  }
};

Host* host;
Nodes* nodes;

const int AlertsEachAtOnce = 5;
const DWORD ServiceDelayMs = 10;
const int ThreadCounts[] = {1, 2, 4, 8};

std::string AtOnceName(int threads) { return "AtOnce/threads:" + std::to_string(threads); }

// N host threads, each with its own buffers, forward their alerts at the same moment.
void ForwardingsAtOnce(benchmark::State& state, int threads) {
  UseDelivery(0);
  std::vector<Host> hosts(threads);
  for (Host& each : hosts)
    if (!each.Load()) {
      state.SkipWithError("the module could not be loaded");
      return;
    }
  WkvipcFaultReplies(WkvipcDelay, 0xFFFFFFFFu, ServiceDelayMs);
  bool failed = false;
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable go;
    int ready = 0;
    std::vector<int> forwarded(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] {
        {
          std::unique_lock<std::mutex> hold(lock);
          ++ready;
          go.notify_all();
          go.wait(hold, [&] { return ready == threads; });
        }
        for (int i = 0; i < AlertsEachAtOnce; ++i) {
          forwarded[t] += hosts[t].Forward() == 1 ? 1 : 0;
          TakePostedMessages();
        }
      });
    for (std::thread& thread : running) thread.join();
    for (int count : forwarded) failed |= count != AlertsEachAtOnce;
    if (failed) break;
  }
  WkvipcFaultReplies(WkvipcDeliver, 0, 0);
  WkvipcWaitIdle(IdleWaitMs);
  if (failed) state.SkipWithError("an alert forwarded at once returned 0");
}

void Forwarding(benchmark::State& state, DWORD synchronous) {
  UseDelivery(synchronous);
  for (auto _ : state) {
    const DWORD result = host->Forward();
    TakePostedMessages();
    if (result != 1) {
      state.SkipWithError("a forwarding returned 0");
      break;
    }
  }
}

void Floor(benchmark::State& state, DWORD synchronous) {
  UseDelivery(synchronous);
  const RawBlockShape& first = forwardingBlocks[0];
  const RawBlockShape& second = forwardingBlocks[2];
  for (auto _ : state) {
    if (nodes->rawForwarder.Exchange(RawManagerName, first.code, first.items) != 0 ||
        nodes->rawForwarder.Exchange(RawSerialName, second.code, second.items) != 0) {
      state.SkipWithError("a raw exchange got no reply code 0");
      break;
    }
  }
}

std::string BenchName(const char* kind, DWORD synchronous) {
  return std::string(kind) + "/" + ModeName(synchronous);
}

void PrintRatios(const RecordingReporter& reporter) {
  printf("\nBlocks of one forwarding (bytes):");
  for (const RawBlockShape& block : forwardingBlocks)
    printf(" %s->%s %lu", block.sender.c_str(), block.receiver.c_str(),
           static_cast<unsigned long>(block.totalLength));
  printf("\nOne forwarding through the module beside two raw round trips of the same sizes:\n");
  for (DWORD synchronous : {0u, 1u}) {
    const double floor = reporter.Nanoseconds(BenchName("Floor", synchronous));
    const double forwarding = reporter.Nanoseconds(BenchName("Forwarding", synchronous));
    if (floor <= 0 || forwarding <= 0) continue;
    printf("  delivery %-11s  forwarding %9.1f ns  floor %9.1f ns  ratio %5.2f\n",
           ModeName(synchronous).c_str(), forwarding, floor, forwarding / floor);
  }
  const double alone = reporter.Nanoseconds(AtOnceName(1));
  if (alone <= 0) return;
  printf(
      "\nAlerts at once, %d on each host thread, the services answering after %lu ms: all of "
      "them beside one thread's alone (goal: at most 1.25 at 4 threads):\n",
      AlertsEachAtOnce, static_cast<unsigned long>(ServiceDelayMs));
  for (int threads : ThreadCounts) {
    const double all = reporter.Nanoseconds(AtOnceName(threads));
    if (all <= 0) continue;
    printf("  %d thread%s  %3d alerts  %8.2f ms  one thread's alone %8.2f ms  ratio %5.2f\n",
           threads, threads == 1 ? " " : "s", threads * AlertsEachAtOnce, all / 1e6, alone / 1e6,
           all / alone);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WkvipcSetTickPeriod(0);  // no periodic tick: only the exchanges run

  host = new Host;
  nodes = new Nodes;
  if (!nodes->manager.registered || !nodes->serial.registered || !nodes->rawForwarder.registered) {
    fprintf(stderr, "forwarding_bench: the nodes could not be registered on the queue\n");
    return 1;
  }
  if (!host->Load()) {
    fprintf(stderr, "forwarding_bench: cannot load %s with its AlertHandler0 (error %lu)\n",
            ModuleFileName, static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  // One forwarding with the trace on, for the sizes of its blocks.
  WkvipcSetTraceSink(RecordEnqueue, nullptr);
  const DWORD result = host->Forward();
  WkvipcWaitIdle(IdleWaitMs);
  WkvipcSetTraceSink(nullptr, nullptr);
  TakePostedMessages();
  if (result != 1 || !FloorMatchesForwarding()) {
    fprintf(stderr,
            "forwarding_bench: the forwarding did not put the four expected blocks on the "
            "queue (result %lu, %zu blocks)\n",
            static_cast<unsigned long>(result), forwardingBlocks.size());
    return 1;
  }
  nodes->rawManager = new Served<RawResponder>(RawManagerName, 0, forwardingBlocks[1].items);
  nodes->rawSerial = new Served<RawResponder>(RawSerialName, 0, forwardingBlocks[3].items);

  for (DWORD synchronous : {0u, 1u}) {
    benchmark::RegisterBenchmark(BenchName("Floor", synchronous).c_str(), Floor, synchronous)
        ->UseRealTime();
    benchmark::RegisterBenchmark(BenchName("Forwarding", synchronous).c_str(), Forwarding,
                                 synchronous)
        ->UseRealTime();
  }
  for (int threads : ThreadCounts)
    benchmark::RegisterBenchmark(AtOnceName(threads).c_str(), ForwardingsAtOnce, threads)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter);

  UseDelivery(0);
  delete nodes;
  delete host;  // the module stays loaded, as in a host: its binding lasts until the process ends
  return QueueAccountExitCode("forwarding_bench");
}
