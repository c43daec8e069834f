/*
 * Passes each alert to a single DeliverAlert attempt over the connection table and turns its
 * result into the outcome that the node gets back.
 */
#include "serial_line_sink.h"

#include "alert_delivery.h"
#include "escaped_text.h"

namespace services {

DeliveryOutcome SerialLineSink::Deliver(const AlertDelivery& delivery) {
  const ::DeliveryOutcome outcome = DeliverAlert(connections_, delivery.connection, delivery.alert,
                                                 delivery.length, delivery.route);
  if (trace_ != nullptr) {
    fprintf(trace_, "SerialBase: %s\n", EscapedText(outcome.note, LongestTextShown).c_str());
    fflush(trace_);
  }
  if (outcome.result != SerialResult::Delivered) {
    return DeliveryOutcome::Failed(outcome.note.empty() ? SerialResultName(outcome.result)
                                                        : outcome.note);
  }
  return DeliveryOutcome::Delivered();
}

bool AddConnections(const ConnectionTable& connections, SerialBaseNode* node) {
  bool all = true;
  // The call stands before the && so that a name the node refuses does not keep the later ones
  // from being added.
  for (const Connection& connection : connections.connections())
    all = node->AddConnection(connection.name) && all;
  return all;
}

}  // namespace services
