// A console reporter that also keeps each benchmark's real time per iteration (in nanoseconds,
// whatever unit the table shows), so that a program can print its ratios to a floor measured in
// the same run once the table is done (with repetitions, the median of each), and the CPU time of
// each aggregate over repetitions. A benchmark is looked up by the name it was registered with,
// without the "/min_time:T", "/iterations:N", "/repeats:N", "/real_time" and "/manual_time" that
// the table adds to those that set their own time, iterations or repetitions, or measure real or
// manual time.
#ifndef KVSERIAL_BENCH_RECORDING_REPORTER_H
#define KVSERIAL_BENCH_RECORDING_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = RegisteredName(run.run_name.str());
      const double toNanoseconds = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // With --benchmark_repetitions the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        times[name] = run.GetAdjustedRealTime() * toNanoseconds;
      }
      if (run.run_type == Run::RT_Aggregate) {
        cpuAggregates[name][run.aggregate_name] = run.GetAdjustedCPUTime() * toNanoseconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of the named benchmark in nanoseconds, or 0 when it did not run.
  double Nanoseconds(const std::string& name) const {
    auto found = times.find(name);
    return found == times.end() ? 0 : found->second;
  }

  // One aggregate ("median", "mean", or one the benchmark computes itself, such as "min") of the
  // CPU time of the named benchmark's thread over its repetitions, in nanoseconds, or 0. For a
  // single-threaded benchmark on a shared machine it leaves out the time that other work took
  // the core away.
  double CpuAggregate(const std::string& name, const std::string& aggregate) const {
    auto found = cpuAggregates.find(name);
    if (found == cpuAggregates.end()) return 0;
    auto value = found->second.find(aggregate);
    return value == found->second.end() ? 0 : value->second;
  }

  std::map<std::string, double> times;
  std::map<std::string, std::map<std::string, double>> cpuAggregates;

 private:
  static std::string RegisteredName(std::string name) {
    // "/min_time:T", "/iterations:N" and "/repeats:N" when the benchmark sets its own, then
    // "/real_time" or "/manual_time".
    for (const char* setting : {"/min_time:", "/iterations:", "/repeats:"}) {
      const size_t at = name.find(setting);
      if (at != std::string::npos) {
        const size_t end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
      }
    }
    for (const std::string suffix : {"/real_time", "/manual_time"}) {
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    }
    return name;
  }
};

#endif  // KVSERIAL_BENCH_RECORDING_REPORTER_H
