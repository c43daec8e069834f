// How fast the message object builds and loads a block, against a floor taken in the same run:
// one allocation of a block of the same size and one copy of its bytes into it. Each case
// prints its ratio to that floor after the table.
//
//   <build>/bin/message_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "ipc_library.h"
#include "message_block.h"
#include "recording_reporter.h"
#include "svc_message.h"

// Blocks come from malloc, as the floor's do, so that the ratio measures the message's own work.
extern "C" void* IPCAPI WkvipcOrdinal5(DWORD size) { return malloc(size != 0 ? size : 1); }

extern "C" DWORD IPCAPI WkvipcOrdinal6(void* block) {
  free(block);
  return 1;
}

namespace {

struct Case {
  const char* name;
  void (*fill)(SvcMessage& message);
};

void FirstForwardingRequest(SvcMessage& message) {
  message.SetCommand(257);
  message.SetSource("PagerAction");
  message.SetDestination("SvcMgr");
  message.AddRequestItem("SerialBase", 11);
}

void SecondForwardingRequest(SvcMessage& message) {
  static const BYTE record[110] = {'C', 'O', 'M', '1'};
  static const BYTE alert[150] = {1};
  static const char route[] = "node1::node2::serbase";
  message.SetCommand(211);
  message.SetSource("PagerAction");
  message.SetDestination("SerialBase");
  message.AddRequestItem(record, sizeof record);
  message.AddRequestItem(alert, sizeof alert);
  message.AddRequestItem(route, sizeof route);
}

// A block of 64 KiB: the names, one size entry and one large item.
void LargeRequest(SvcMessage& message) {
  static std::vector<BYTE> item(65536 - (32 + 12 + 11 + 4), 0x5A);
  message.SetCommand(211);
  message.SetSource("PagerAction");
  message.SetDestination("SerialBase");
  message.AddRequestItem(item.data(), DWORD(item.size()));
}

const Case cases[] = {
    {"first_forwarding_request", FirstForwardingRequest},
    {"second_forwarding_request", SecondForwardingRequest},
    {"request_64KiB", LargeRequest},
};

// A copy of the block that the case builds, and its size.
std::vector<BYTE> BuiltBlock(const Case& which) {
  SvcMessage message(0);
  which.fill(message);
  BYTE* block = static_cast<BYTE*>(message.BuildRequest());
  DWORD size;
  memcpy(&size, block, sizeof size);
  std::vector<BYTE> bytes(block, block + size);
  ReleaseBlock(block);
  return bytes;
}

void Floor(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  for (auto _ : state) {
    void* block = AllocateBlock(DWORD(bytes.size()));
    memcpy(block, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    ReleaseBlock(block);
  }
}

void BuildRequest(benchmark::State& state, const Case* which) {
  SvcMessage message(0);
  which->fill(message);
  for (auto _ : state) {
    void* block = message.BuildRequest();
    benchmark::DoNotOptimize(block);
    ReleaseBlock(block);
  }
}

void ParseRequest(benchmark::State& state, const Case* which) {
  std::vector<BYTE> bytes = BuiltBlock(*which);
  SvcMessage message(0);
  for (auto _ : state) {
    int loaded = message.ParseRequest(bytes.data());
    benchmark::DoNotOptimize(loaded);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& which : cases) {
    benchmark::RegisterBenchmark((std::string("Floor/") + which.name).c_str(), Floor, &which);
    benchmark::RegisterBenchmark((std::string("BuildRequest/") + which.name).c_str(), BuildRequest,
                                 &which);
    benchmark::RegisterBenchmark((std::string("ParseRequest/") + which.name).c_str(), ParseRequest,
                                 &which);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printf("\nRatio to the floor (one block allocation and one copy of its bytes):\n");
  for (const Case& which : cases) {
    std::vector<BYTE> bytes = BuiltBlock(which);
    auto floor = reporter.times.find(std::string("Floor/") + which.name);
    if (floor == reporter.times.end() || floor->second <= 0) {
      continue;
    }
    for (const char* operation : {"BuildRequest", "ParseRequest"}) {
      auto time = reporter.times.find(std::string(operation) + "/" + which.name);
      if (time != reporter.times.end()) {
        printf("  %-13s %-26s %6zu bytes  %9.1f ns  floor %9.1f ns  ratio %5.2f\n", operation,
               which.name, bytes.size(), time->second, floor->second, time->second / floor->second);
      }
    }
  }
  return 0;
}
