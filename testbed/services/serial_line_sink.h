// SerialLineSink: delivers each alert down the serial line of its connection, as the real
// serial service does: the connection name selects an entry of a connections file
// (connection_table.h), and the alert goes out as one framed record (alert_frame.h) within the
// connection's write limit. Every delivery is one attempt (alert_delivery.h); one that does not
// put the whole record on the line (unknown connection, cannot open, cannot configure, write
// failed, write timed out) is not delivered, with the delivery's own note, so SerialBase answers
// with a failure and the sender sees it.
//
// SerialBase checks the name against the names it knows before the sink sees it; AddConnections
// makes those the names of the table.
#ifndef KVSERIAL_TESTBED_SERVICES_SERIAL_LINE_SINK_H
#define KVSERIAL_TESTBED_SERVICES_SERIAL_LINE_SINK_H

#include <stdio.h>

#include "connection_table.h"
#include "delivery_sink.h"
#include "serial_base_node.h"

namespace services {

class SerialLineSink : public DeliverySink {
 public:
  // The table is not owned and must outlive the sink. With a trace stream, each delivery's note
  // is written there as one line ("SerialBase: delivered 151 bytes to 'COM-Pager'
  // ('/dev/ttyUSB0')").
  explicit SerialLineSink(const ConnectionTable& connections, FILE* trace = nullptr)
      : connections_(connections), trace_(trace) {}

  DeliveryOutcome Deliver(const AlertDelivery& delivery) override;

 private:
  const ConnectionTable& connections_;
  FILE* trace_;
};

// Makes every connection of the table known to the node. False when one of them cannot be.
bool AddConnections(const ConnectionTable& connections, SerialBaseNode* node);

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_SERIAL_LINE_SINK_H
