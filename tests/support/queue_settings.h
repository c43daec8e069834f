// QueueSettingsGuard: a test's hold on how the stand-in queue is steered. While it lives, the
// test may change the delivery mode, the fault plans, the tick period, the GetGlobalTimeout
// answer, the trace sinks, the DeleteSvcNode behaviour and the rule for duplicate names as it
// likes; when it goes, all of them are back to the queue's defaults, so that nothing one case
// steered reaches the next one, whatever order the cases run in. The queue does not report its
// settings, so the guard puts back the defaults rather than what it found: every fixture starts
// from them.
#ifndef KVSERIAL_TESTS_SUPPORT_QUEUE_SETTINGS_H
#define KVSERIAL_TESTS_SUPPORT_QUEUE_SETTINGS_H

#include "wkvipc_control.h"

class QueueSettingsGuard {
 public:
  // Starts from the defaults, with ticks every `tickPeriodMs` (0: manual ticks only).
  explicit QueueSettingsGuard(DWORD tickPeriodMs = WkvipcDefaultTickPeriod);
  ~QueueSettingsGuard();
  QueueSettingsGuard(const QueueSettingsGuard&) = delete;
  QueueSettingsGuard& operator=(const QueueSettingsGuard&) = delete;

  // Puts every setting back to the queue's default now; the destructor does it again.
  static void RestoreDefaults();

  // Releases the queue refused since the guard was made: the queue counts them for the whole
  // process, and one case's fault must not fail every case after it.
  DWORD RefusedReleases() const;
  // Fails the running test unless the queue is idle within `timeoutMs`, no block is left
  // unreleased, and no release was refused since the guard was made.
  void ExpectEveryBlockReleasedOnce(DWORD timeoutMs = 5000) const;

 private:
  DWORD refusedReleasesAtStart_;
};

#endif  // KVSERIAL_TESTS_SUPPORT_QUEUE_SETTINGS_H
