// DeliverySink: where "SerialBase" hands each alert that it has accepted, one method, so that a
// sink can print the alert, send it down a serial line or keep it for a test.
//
// SerialBase calls Deliver once per accepted alert, one call at a time (under its node's request
// lock), on the queue's delivery thread. A sink that cannot deliver says so in its outcome:
// SerialBase then answers the request with SerialDeliveryFailed and the outcome's note as the
// reply's item, so the sender sees a failure and the trace shows why.
#ifndef KVSERIAL_TESTBED_SERVICES_DELIVERY_SINK_H
#define KVSERIAL_TESTBED_SERVICES_DELIVERY_SINK_H

#include <windows.h>

#include <string>
#include <utility>

namespace services {

// One accepted alert. The pointers point into the request and are valid during Deliver only.
struct AlertDelivery {
  const char* connection;  // the connection name, 1 to 39 characters
  const BYTE* alert;       // the whole alert record
  DWORD length;            // its size, equal to its length word; at least 24
  WORD flags;              // its flags word
  const char* route;       // the route text; "" for an alert that came without one
};

struct DeliveryOutcome {
  bool delivered;
  std::string note;  // a few words for the trace when not delivered ("write timed out")

  static DeliveryOutcome Delivered() { return {true, std::string()}; }
  static DeliveryOutcome Failed(std::string why) { return {false, std::move(why)}; }
};

class DeliverySink {
 public:
  virtual ~DeliverySink() = default;
  virtual DeliveryOutcome Deliver(const AlertDelivery& delivery) = 0;
};

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_DELIVERY_SINK_H
