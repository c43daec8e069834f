// How reading a connections file grows with its size, against a floor taken in the same run:
// splitting the same text into a copy of each line. A file of n distinct connections is read
// for n from 1000 to 35000 (about the most that the 1 MiB limit holds); the ratio to the floor
// stays flat when the work per line does not grow with the lines before it.
//
//   <build>/bin/connections_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "connection_table.h"
#include "recording_reporter.h"

namespace {

const unsigned Sizes[] = {1000, 8000, 35000};

// n distinct connections, one line each, as short as a line can be.
std::string ConnectionsText(unsigned lines) {
  std::string text;
  for (unsigned i = 0; i < lines; ++i)
    text += "N" + std::to_string(100000 + i) + " d 110 8 none 1 none 1\n";
  return text;
}

void Floor(benchmark::State& state, unsigned lines) {
  const std::string text = ConnectionsText(lines);
  for (auto _ : state) {
    std::vector<std::string> copies;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      copies.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    benchmark::DoNotOptimize(copies.data());
  }
}

void Parse(benchmark::State& state, unsigned lines) {
  const std::string text = ConnectionsText(lines);
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  for (auto _ : state) {
    const bool read = table.Parse(text, &errors);
    benchmark::DoNotOptimize(read);
  }
  if (table.connections().size() != lines) state.SkipWithError("the file was not read whole");
}

std::string Name(const char* what, unsigned lines) {
  return std::string(what) + "/" + std::to_string(lines) + "_lines";
}

}  // namespace

int main(int argc, char** argv) {
  for (unsigned lines : Sizes) {
    benchmark::RegisterBenchmark(Name("Floor", lines).c_str(), Floor, lines)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Name("Parse", lines).c_str(), Parse, lines)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  printf("\nRatio to the floor (a copy of each line of the same text):\n");
  for (unsigned lines : Sizes) {
    const double floor = reporter.Nanoseconds(Name("Floor", lines));
    const double parse = reporter.Nanoseconds(Name("Parse", lines));
    if (floor <= 0 || parse <= 0) continue;
    printf("  %6u lines  parse %9.0f ns per line  floor %7.0f ns per line  ratio %5.2f\n", lines,
           parse / lines, floor / lines, parse / floor);
  }
  return 0;
}
