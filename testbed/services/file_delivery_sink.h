// FileDeliverySink: delivers each alert as one readable line on a stream, for a person watching
// the host simulator and for tests:
//
//   SerialBase: alert on "Pager1" route "Node1::serbase" length 30 flags 0x0000
//   head 1e00...0000 payload "hello!"            (one line)
//
// head is the record's first 24 bytes in hex (length word, host fields, flags word); payload is
// what follows, escaped (escaped_text.h) and cut after PayloadShown bytes with a note of how
// many more there are. The connection and route are escaped too.
#ifndef KVSERIAL_TESTBED_SERVICES_FILE_DELIVERY_SINK_H
#define KVSERIAL_TESTBED_SERVICES_FILE_DELIVERY_SINK_H

#include <stdio.h>

#include <string>

#include "delivery_sink.h"

namespace services {

const size_t PayloadShown = 160;

// The line for one alert, without its line end.
std::string DescribeDelivery(const AlertDelivery& delivery);

class FileDeliverySink : public DeliverySink {
 public:
  // The stream is not owned; it must outlive the sink.
  explicit FileDeliverySink(FILE* stream) : stream_(stream) {}
  // Writes and flushes the line; an alert whose line cannot be written is not delivered.
  DeliveryOutcome Deliver(const AlertDelivery& delivery) override;

 private:
  FILE* stream_;
};

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_FILE_DELIVERY_SINK_H
