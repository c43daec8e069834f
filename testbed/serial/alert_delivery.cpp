/*
 * Takes one alert through name check, lookup, framing, opening and writing, and returns at the
 * first step that fails with a note saying why. The steps that need no device come first, so a
 * wrong name or an alert that cannot be framed leaves the port untouched. Nothing is kept between
 * calls.
 */
#include "alert_delivery.h"

#include "alert_frame.h"
#include "connection_name.h"
#include "escaped_text.h"
#include "serial_port.h"

DeliveryOutcome DeliverAlert(const ConnectionTable& connections, const std::string& connectionName,
                             const uint8_t* alert, size_t length, const std::string& route) {
  // Both name failures give UnknownConnection; only the note tells a forbidden name from one that
  // is not in the table.
  if (!IsSafeConnectionName(connectionName)) {
    return {SerialResult::UnknownConnection,
            "connection name " + QuotedConnectionName(connectionName) + " is not an allowed name"};
  }
  const Connection* connection = connections.Find(connectionName);
  if (connection == nullptr) {
    return {SerialResult::UnknownConnection,
            "no connection named " + QuotedConnectionName(connectionName)};
  }
  std::string record;
  std::string reason;
  if (!EncodeAlertFrame(alert, length, route, &record, &reason)) {
    return {SerialResult::AlertRejected,
            "alert for " + QuotedConnectionName(connection->name) + " not sent: " + reason};
  }
  // Quoted for the notes only; the port is opened with the device text as the table holds it.
  const std::string device = QuotedPath(connection->device);
  const std::string where = device + " for " + QuotedConnectionName(connection->name);
  SerialPort port;
  const SerialResult opened = port.Open(connection->device, connection->settings);
  if (opened != SerialResult::Opened) {
    // The port's result is passed on unchanged, so opening and configuring failures stay distinct.
    return {opened, std::string(SerialResultName(opened)) + " " + where + " (" +
                        DescribeLineSettings(connection->settings) + "): " + port.LastErrorText()};
  }
  size_t written = 0;
  const SerialResult result =
      port.Write(record.data(), record.size(), connection->settings.writeLimitMs, &written);
  // Closes the line after success and failure alike, before the result is sorted.
  port.Close();
  const std::string counts = std::to_string(written) + " of " + std::to_string(record.size());
  switch (result) {
    // The count is that of the framed record: a 24-byte alert with a 14-byte route that needs no
    // escapes makes 84 bytes.
    case SerialResult::Written:
      return {SerialResult::Delivered, "delivered " + std::to_string(record.size()) + " bytes to " +
                                           QuotedConnectionName(connection->name) + " (" + device +
                                           ")"};
    case SerialResult::WriteTimedOut:
      return {result, "write timed out on " + where + " after " +
                          std::to_string(connection->settings.writeLimitMs) + " ms: " + counts +
                          " bytes went out"};
    default:
      return {result, "write failed on " + where + ": " + counts +
                          " bytes went out: " + port.LastErrorText()};
  }
}
