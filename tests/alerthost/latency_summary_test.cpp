// The figures of alerthost forward --count: percentiles by nearest rank, each one a time that
// a call really took.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "latency_summary.h"

namespace {

struct SummaryCase {
  // Also ends the test's name, so GoogleTest needs it unique and free of spaces and punctuation.
  const char* label;
  std::vector<double> times;
  LatencySummary expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the label in place of the object's
// raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.label; }

// 1, 2, ..., n in reverse order, so that the summary has to sort them.
std::vector<double> Descending(int n) {
  std::vector<double> times(n);
  // Written through reverse iterators, 1 lands in the last element and n in the first: n = 3 gives
  // 3, 2, 1.
  std::iota(times.rbegin(), times.rend(), 1.0);
  return times;
}

class LatencyFigures : public testing::TestWithParam<SummaryCase> {};

TEST_P(LatencyFigures, AreTheTimesAtTheirNearestRanks) {
  const SummaryCase& c = GetParam();
  const LatencySummary summary = SummariseLatency(c.times);
  // Exact equality of doubles is enough: a nearest-rank figure is one of the input times, so {4,
  // 2} has the median 2, not the mean 3.
  EXPECT_EQ(summary.minimum, c.expected.minimum);
  EXPECT_EQ(summary.median, c.expected.median);
  EXPECT_EQ(summary.percentile99, c.expected.percentile99);
  EXPECT_EQ(summary.maximum, c.expected.maximum);
}

// A rank is the percentage of n, rounded up: of 101 times the median is the 51st (from 50.5) and
// the 99th percentile the 100th (from 99.99).
INSTANTIATE_TEST_SUITE_P(
    Times, LatencyFigures,
    testing::Values(SummaryCase{"None", {}, {0, 0, 0, 0}},
                    SummaryCase{"One", {7.5}, {7.5, 7.5, 7.5, 7.5}},
                    SummaryCase{"Two", {4, 2}, {2, 2, 4, 4}},
                    SummaryCase{"FiveUnsorted", {5, 1, 3, 2, 4}, {1, 3, 5, 5}},
                    SummaryCase{"AHundred", Descending(100), {1, 50, 99, 100}},
                    SummaryCase{"AHundredAndOne", Descending(101), {1, 51, 100, 101}},
                    SummaryCase{"TwoHundred", Descending(200), {1, 100, 198, 200}},
                    SummaryCase{"OneSlowCallInAThousand",
                                [] {
                                  std::vector<double> times(1000, 1.0);
                                  // Rank 990 of 1000 still falls among the 999 times of 1.0, so
                                  // the slow call shows in the maximum alone.
                                  times[500] = 90.0;
                                  return times;
                                }(),
                                {1, 1, 1, 90}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return info.param.label; });

}  // namespace
