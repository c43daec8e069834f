#include "latency_summary.h"

#include <algorithm>

namespace {

// The time at nearest rank ceil(percent * n / 100), 1-based, of n >= 1 sorted times; for a
// percent from 1 to 100 the rank is from 1 to n.
double AtRank(const std::vector<double>& sorted, size_t percent) {
  const size_t rank = (percent * sorted.size() + 99) / 100;
  return sorted[rank - 1];
}

}  // namespace

LatencySummary SummariseLatency(std::vector<double> times) {
  LatencySummary summary;
  if (times.empty()) return summary;
  std::sort(times.begin(), times.end());
  summary.minimum = times.front();
  summary.median = AtRank(times, 50);
  summary.percentile99 = AtRank(times, 99);
  summary.maximum = times.back();
  return summary;
}
