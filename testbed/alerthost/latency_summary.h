// The figures alerthost forward --count shows for how long AlertHandler0 held the host's thread
// per alert: the fastest, the median, the 99th percentile and the slowest call.
#ifndef KVSERIAL_TESTBED_ALERTHOST_LATENCY_SUMMARY_H
#define KVSERIAL_TESTBED_ALERTHOST_LATENCY_SUMMARY_H

#include <vector>

struct LatencySummary {
  double minimum = 0;
  double median = 0;
  double percentile99 = 0;
  double maximum = 0;
};

// Percentiles by nearest rank: the p-th percentile of n sorted times is the one at rank
// ceil(p * n / 100), so each figure is a time that one call really took. All 0 for no times.
LatencySummary SummariseLatency(std::vector<double> times);

#endif  // KVSERIAL_TESTBED_ALERTHOST_LATENCY_SUMMARY_H
