#include "queue_settings.h"

#include <gtest/gtest.h>

namespace {

DWORD RefusedReleasesNow() {
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  return counters.refusedReleases;
}

}  // namespace

QueueSettingsGuard::QueueSettingsGuard(DWORD tickPeriodMs)
    : refusedReleasesAtStart_(RefusedReleasesNow()) {
  RestoreDefaults();
  WkvipcSetTickPeriod(tickPeriodMs);
}

QueueSettingsGuard::~QueueSettingsGuard() { RestoreDefaults(); }

void QueueSettingsGuard::RestoreDefaults() {
  // The trace goes first: once WkvipcSetTraceSink returns, a sink that belongs to a finished
  // test is not called again by anything the lines below set off.
  WkvipcSetTraceSink(nullptr, nullptr);
  WkvipcSetRegistrationSink(nullptr, nullptr);
  WkvipcSetRandomFaults(nullptr);
  WkvipcRefuseEnqueues(0);  // also ends a late refusal's count
  WkvipcFailAllocations(0);
  WkvipcFaultReplies(WkvipcDeliver, 0, 0);
  WkvipcSetSynchronousDelivery(0);
  WkvipcSetDeleteWaitsForDispatches(1);
  WkvipcSetNoWaitDeleteGrace(WkvipcDefaultNoWaitDeleteGrace);
  WkvipcSetTickDuringDelivery(0);
  WkvipcSetDuplicateNames(WkvipcDuplicateNamesRefused);
  WkvipcPassGlobalTimeout();
  WkvipcSetTickPeriod(WkvipcDefaultTickPeriod);
}

DWORD QueueSettingsGuard::RefusedReleases() const {
  return RefusedReleasesNow() - refusedReleasesAtStart_;
}

void QueueSettingsGuard::ExpectEveryBlockReleasedOnce(DWORD timeoutMs) const {
  EXPECT_EQ(WkvipcWaitIdle(timeoutMs), 1u) << "the queue did not come to rest";
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  EXPECT_EQ(counters.blocksOutstanding, 0u) << "blocks not released";
  EXPECT_EQ(RefusedReleases(), 0u) << "blocks released twice or not ours";
}
