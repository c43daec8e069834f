// A console reporter that also keeps each benchmark's real time per iteration (in nanoseconds,
// whatever unit the table shows), so that a program can print its ratios to a floor measured in
// the same run once the table is done (with repetitions, the median of each). A benchmark is looked
// up by the name it was registered with, without the "/real_time" that the table adds to those that
// measure real time.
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
      // With --benchmark_repetitions the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        times[RegisteredName(run.run_name.str())] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of the named benchmark in nanoseconds, or 0 when it did not run.
  double Nanoseconds(const std::string& name) const {
    auto found = times.find(name);
    return found == times.end() ? 0 : found->second;
  }

  std::map<std::string, double> times;

 private:
  static std::string RegisteredName(std::string name) {
    const std::string suffix = "/real_time";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.resize(name.size() - suffix.size());
    return name;
  }
};

#endif  // KVSERIAL_BENCH_RECORDING_REPORTER_H
