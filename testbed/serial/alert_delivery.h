// Delivers one alert to the remote system on the other end of a connection's serial line: finds
// the connection by name, frames the alert (alert_frame.h), opens and sets up the line, writes
// the one record within the connection's write time limit, and closes the line again. Every
// call is one attempt: nothing is retried, and the result says exactly how far it got.
#ifndef KVSERIAL_TESTBED_SERIAL_ALERT_DELIVERY_H
#define KVSERIAL_TESTBED_SERIAL_ALERT_DELIVERY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "connection_table.h"
#include "serial_result.h"

struct DeliveryOutcome {
  // Delivered; UnknownConnection or AlertRejected (nothing was opened); CannotOpen or
  // CannotConfigure (nothing was written); WriteFailed or WriteTimedOut (part of a record may
  // have gone out, which the other end's checksum refuses).
  SerialResult result;
  // One line for a trace: "delivered 151 bytes to 'COM-Pager' ('/dev/ttyUSB0')", "no connection
  // named 'x'", "cannot open '/dev/ttyUSB0' for 'COM-Pager' (9600 8 none 1 none 2000 ms): No
  // such file or directory"; the device and the name quoted and cut (escaped_text.h).
  std::string note;
};

// connectionName is the name as the alert's ConnectionRecord carries it (without its NUL
// bytes); it only selects an entry of the table. alert points at `length` bytes of the alert
// record; route is the alert's route text.
DeliveryOutcome DeliverAlert(const ConnectionTable& connections, const std::string& connectionName,
                             const uint8_t* alert, size_t length, const std::string& route);

#endif  // KVSERIAL_TESTBED_SERIAL_ALERT_DELIVERY_H
