#include "alert_delivery.h"

#include "alert_frame.h"
#include "connection_name.h"
#include "serial_port.h"

namespace {

// A name as a trace shows it: printable characters as they are, any other byte as \xNN, and
// no more than the field can hold, so a hostile name cannot garble the trace.
std::string Quoted(const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string text = "'";
  for (size_t i = 0; i < name.size() && i < 2 * MaxConnectionNameLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x";
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 0x0F]);
    }
  }
  if (name.size() > 2 * MaxConnectionNameLength) text += "...";
  return text + "'";
}

}  // namespace

DeliveryOutcome DeliverAlert(const ConnectionTable& connections, const std::string& connectionName,
                             const uint8_t* alert, size_t length, const std::string& route) {
  if (!IsSafeConnectionName(connectionName)) {
    return {SerialResult::UnknownConnection,
            "connection name " + Quoted(connectionName) + " is not an allowed name"};
  }
  const Connection* connection = connections.Find(connectionName);
  if (connection == nullptr) {
    return {SerialResult::UnknownConnection, "no connection named " + Quoted(connectionName)};
  }
  std::string record;
  std::string reason;
  if (!EncodeAlertFrame(alert, length, route, &record, &reason)) {
    return {SerialResult::AlertRejected, "alert for " + connection->name + " not sent: " + reason};
  }
  const std::string where = connection->device + " for " + connection->name;
  SerialPort port;
  const SerialResult opened = port.Open(connection->device, connection->settings);
  if (opened != SerialResult::Opened) {
    return {opened, std::string(SerialResultName(opened)) + " " + where + " (" +
                        DescribeLineSettings(connection->settings) + "): " + port.LastErrorText()};
  }
  size_t written = 0;
  const SerialResult result =
      port.Write(record.data(), record.size(), connection->settings.writeLimitMs, &written);
  port.Close();
  const std::string counts = std::to_string(written) + " of " + std::to_string(record.size());
  switch (result) {
    case SerialResult::Written:
      return {SerialResult::Delivered, "delivered " + std::to_string(record.size()) + " bytes to " +
                                           connection->name + " (" + connection->device + ")"};
    case SerialResult::WriteTimedOut:
      return {result, "write timed out on " + where + " after " +
                          std::to_string(connection->settings.writeLimitMs) + " ms: " + counts +
                          " bytes went out"};
    default:
      return {result, "write failed on " + where + ": " + counts +
                          " bytes went out: " + port.LastErrorText()};
  }
}
