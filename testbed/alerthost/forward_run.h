// The runs of alerthost forward, each filling in a ForwardReport: one alert with the queue's
// trace shown as it goes, or many (--count), on the host's thread or on several at once
// (--threads), each with a nested forwarding in its waits when asked (--nested).
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_RUN_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_RUN_H

#include "exchange_record.h"
#include "forward_options.h"
#include "forward_report.h"
#include "host_module.h"
#include "local_services.h"
#include "queue_control.h"

namespace alerthost {

struct ForwardSetup {
  HostModule* module;
  const ForwardOptions* options;  // with the services chosen: queueServices says which
  const QueueControl* queue;
  const LocalServices* local;  // null with the queue's services
  ExchangeRecord* record;      // filled by the stand-ins or the trace
  bool seen;                   // whether anything watches the exchanges
  bool shortTimeOut;           // --no-reply with the stand-in queue's short time-out
};

// One alert; with a text run that is not --quiet, the queue's trace on stdout as it goes.
void RunOneAlert(const ForwardSetup& setup, ForwardReport* report);

// --count alerts, on the host's thread or on each of --threads threads; Ctrl-C ends each thread
// after the alert in progress.
void RunManyAlerts(const ForwardSetup& setup, ForwardReport* report);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_RUN_H
