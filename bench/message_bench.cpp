// How fast the message object builds and loads a block, against two floors taken in the same run.
//
// The goal is set against the message floor: the allocations that a message must make for one
// request, each with its copy, and nothing else. Building a request as the forwarding does (a
// message on the stack, its destination, its items, the node's source name, BuildRequest, the
// block released, the message destroyed) must make the four item arrays of the constructor (16
// entries each), the two name copies, one copy of each item and the block, filled with the
// block's bytes. Loading a request as the dispatcher does (a fresh message, ParseRequest, the
// message destroyed) must make the four arrays, the two names and one copy of each item. The
// reset that a load starts with may keep the constructor's arrays, so the floor does not count
// new ones for it. Allocations use what the module uses: operator new[] (nothrow) for the
// message's copies and arrays, export 5 for the block (malloc here).
//
// The block floor is one allocation of a block of the same size and one copy of its bytes: the
// least that BuildRequest alone can do on a filled message, and what ParseRequest alone is shown
// against when it loads into one message again and again.
//
// Each benchmark runs 15 times for 50 ms, in a random order among the others, and the ratios
// compare the least CPU time of each: other work on a shared machine only ever adds time, and no
// benchmark profits from the heap or the caches that the one before it left.
//
//   <build>/bin/message_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ipc_library.h"
#include "message_block.h"
#include "recording_reporter.h"
#include "svc_message.h"

// Blocks come from malloc, as the floors' do, so that the ratio measures the message's own work.
extern "C" void* IPCAPI WkvipcOrdinal5(DWORD size) { return malloc(size != 0 ? size : 1); }

extern "C" DWORD IPCAPI WkvipcOrdinal6(void* block) {
  free(block);
  return 1;
}

namespace {

struct Item {
  const void* bytes;
  DWORD size;
};

// One request: what the forwarding (or a sender like it) puts into a message.
struct Case {
  const char* name;
  DWORD command;
  const char* source;
  const char* destination;
  std::vector<Item> items;
};

const BYTE connectionRecord[110] = {0x80, 0, 'C', 'O', 'M', '1'};
const BYTE alertRecord[150] = {150};
const char route[] = "node1::node2::serbase";
const std::vector<BYTE> largeItem(65536 - (32 + 12 + 11 + 4), 0x5A);

const Case cases[] = {
    // The forwarding's first request: 66 bytes.
    {"first_forwarding_request", 257, "PagerAction", "SvcMgr", {{"SerialBase", 11}}},
    // The forwarding's second request: the connection record, the alert and the route, 349 bytes.
    {"second_forwarding_request",
     211,
     "PagerAction",
     "SerialBase",
     {{connectionRecord, sizeof connectionRecord},
      {alertRecord, sizeof alertRecord},
      {route, sizeof route}}},
    // A block of 64 KiB: the names, one size entry and one large item.
    {"request_64KiB",
     211,
     "PagerAction",
     "SerialBase",
     {{largeItem.data(), DWORD(largeItem.size())}}},
};

// Fills a message as the forwarding and the node do: destination, items, then the source name.
void Fill(SvcMessage& message, const Case& which) {
  message.SetCommand(which.command);
  message.SetDestination(which.destination);
  for (const Item& item : which.items) {
    message.AddRequestItem(item.bytes, item.size);
  }
  message.SetSource(which.source);
}

// A copy of the block that the case builds.
std::vector<BYTE> BuiltBlock(const Case& which) {
  SvcMessage message(0);
  Fill(message, which);
  BYTE* block = static_cast<BYTE*>(message.BuildRequest());
  DWORD size;
  memcpy(&size, block, sizeof size);
  std::vector<BYTE> bytes(block, block + size);
  ReleaseBlock(block);
  return bytes;
}

char* CopyName(const char* name) {
  size_t length = strlen(name) + 1;
  char* copy = new (std::nothrow) char[length];
  memcpy(copy, name, length);
  return copy;
}

// The allocations that a message must hold for one request, each with its copy: the four item
// arrays, the two names and the items.
struct MessageAllocations {
  DWORD* requestSizes;
  BYTE** requestBuffers;
  DWORD* replySizes;
  BYTE** replyBuffers;
  char* source;
  char* destination;
  BYTE* items[InitialItemRoom];
  size_t itemCount;

  MessageAllocations(const Case& which)
      : requestSizes(new (std::nothrow) DWORD[InitialItemRoom]),
        requestBuffers(new (std::nothrow) BYTE*[InitialItemRoom]),
        replySizes(new (std::nothrow) DWORD[InitialItemRoom]),
        replyBuffers(new (std::nothrow) BYTE*[InitialItemRoom]),
        source(CopyName(which.source)),
        destination(CopyName(which.destination)),
        itemCount(which.items.size()) {
    for (size_t i = 0; i < itemCount; ++i) {
      items[i] = new (std::nothrow) BYTE[which.items[i].size];
      memcpy(items[i], which.items[i].bytes, which.items[i].size);
      requestBuffers[i] = items[i];
      requestSizes[i] = which.items[i].size;
    }
    benchmark::DoNotOptimize(items);
    benchmark::ClobberMemory();
  }
  ~MessageAllocations() {
    for (size_t i = 0; i < itemCount; ++i) delete[] items[i];
    delete[] requestSizes;
    delete[] requestBuffers;
    delete[] replySizes;
    delete[] replyBuffers;
    delete[] source;
    delete[] destination;
  }
};

// The block: one allocation and one copy of its bytes.
void MakeBlock(const std::vector<BYTE>& bytes) {
  void* block = AllocateBlock(DWORD(bytes.size()));
  memcpy(block, bytes.data(), bytes.size());
  benchmark::DoNotOptimize(block);
  benchmark::ClobberMemory();
  ReleaseBlock(block);
}

void BlockFloor(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  for (auto _ : state) {
    MakeBlock(bytes);
  }
}

// The message's allocations and the block, for a request that is made and built.
void BuildFloor(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  for (auto _ : state) {
    MessageAllocations message(*which);
    MakeBlock(bytes);
  }
}

// The message's allocations, for a request that is loaded.
void ParseFloor(benchmark::State& state, const Case* which) {
  for (auto _ : state) {
    MessageAllocations message(*which);
  }
}

// A request made and built as the forwarding makes it.
void BuildRequest(benchmark::State& state, const Case* which) {
  for (auto _ : state) {
    SvcMessage message(0);
    Fill(message, *which);
    void* block = message.BuildRequest();
    benchmark::DoNotOptimize(block);
    ReleaseBlock(block);
  }
}

// A request loaded as the dispatcher loads it, into a fresh message.
void ParseRequest(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  for (auto _ : state) {
    SvcMessage message(0);
    int loaded = message.ParseRequest(bytes.data());
    benchmark::DoNotOptimize(loaded);
  }
}

// BuildRequest alone, on a message filled once.
void BuildRequestAlone(benchmark::State& state, const Case* which) {
  SvcMessage message(0);
  Fill(message, *which);
  for (auto _ : state) {
    void* block = message.BuildRequest();
    benchmark::DoNotOptimize(block);
    ReleaseBlock(block);
  }
}

// ParseRequest alone, loading into the same message again and again.
void ParseRequestAgain(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  SvcMessage message(0);
  for (auto _ : state) {
    int loaded = message.ParseRequest(bytes.data());
    benchmark::DoNotOptimize(loaded);
  }
}

typedef void (*Benchmark)(benchmark::State&, const Case*);

const struct {
  const char* name;
  Benchmark run;
} floors[] = {{"BuildFloor", BuildFloor}, {"ParseFloor", ParseFloor}, {"BlockFloor", BlockFloor}};

struct Measured {
  const char* name;
  Benchmark run;
  const char* floor;
};

const Measured measured[] = {
    {"BuildRequest", BuildRequest, "BuildFloor"},
    {"ParseRequest", ParseRequest, "ParseFloor"},
    {"BuildRequestAlone", BuildRequestAlone, "BlockFloor"},
    {"ParseRequestAgain", ParseRequestAgain, "BlockFloor"},
};

std::string Name(const char* operation, const Case& which) {
  return std::string(operation) + "/" + which.name;
}

const int Repetitions = 15;

double Least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void Register(const std::string& name, Benchmark run, const Case& which) {
  benchmark::RegisterBenchmark(name.c_str(), run, &which)
      ->Repetitions(Repetitions)
      ->MinTime(0.05)
      ->ComputeStatistics("min", Least)
      ->ReportAggregatesOnly();
}

void PrintRatios(const RecordingReporter& reporter, size_t first, size_t last) {
  for (const Case& which : cases) {
    size_t size = BuiltBlock(which).size();
    for (size_t m = first; m < last; ++m) {
      double floor = reporter.CpuAggregate(Name(measured[m].floor, which), "min");
      double time = reporter.CpuAggregate(Name(measured[m].name, which), "min");
      if (floor > 0 && time > 0) {
        printf("  %-18s %-26s %6zu bytes  %9.1f ns  %-10s %9.1f ns  ratio %5.2f\n",
               measured[m].name, which.name, size, time, measured[m].floor, floor, time / floor);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& which : cases) {
    for (const auto& floor : floors) {
      Register(Name(floor.name, which), floor.run, which);
    }
    for (const Measured& m : measured) {
      Register(Name(m.name, which), m.run, which);
    }
  }
  // A random order unless the command line says otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = int(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printf(
      "\nRatio to the message floor (the message's arrays, names and item copies, and the block;"
      "\ngoal: at most 1.3 for the forwarding's two requests):\n");
  PrintRatios(reporter, 0, 2);
  printf("\nRatio to the block floor (one block allocation and one copy of its bytes):\n");
  PrintRatios(reporter, 2, 4);
  return 0;
}
