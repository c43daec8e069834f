/*
 * Formats the whole line in memory first and then writes it with one call, so that formatting is
 * separate from the stream and its failures.
 */
#include "file_delivery_sink.h"

#include <algorithm>

#include "escaped_text.h"
#include "service_requests.h"

namespace services {

std::string DescribeDelivery(const AlertDelivery& delivery) {
  // The longest text, " length 4294967295 flags 0xffff", takes 31 characters and a NUL.
  char numbers[48];
  snprintf(numbers, sizeof numbers, " length %lu flags 0x%04x",
           static_cast<unsigned long>(delivery.length), static_cast<unsigned>(delivery.flags));
  std::string line = "SerialBase: alert on " +
                     DoubleQuotedText(delivery.connection, LongestTextShown) + " route " +
                     DoubleQuotedText(delivery.route, LongestTextShown) + numbers;
  // The smaller of the two keeps the subtraction for rest from wrapping below zero.
  const DWORD head = std::min(delivery.length, AlertMinimumSize);
  line += " head " + HexBytes(delivery.alert, head);
  const DWORD rest = delivery.length - head;
  const DWORD shown = std::min<DWORD>(rest, PayloadShown);
  const std::string payload(reinterpret_cast<const char*>(delivery.alert) + head, shown);
  line += " payload " + DoubleQuotedText(payload, PayloadShown);
  // With length 224, head is 24, rest 200 and shown 160, giving "(+40 bytes)".
  if (shown < rest) line += " (+" + std::to_string(rest - shown) + " bytes)";
  return line;
}

DeliveryOutcome FileDeliverySink::Deliver(const AlertDelivery& delivery) {
  const std::string line = DescribeDelivery(delivery) + "\n";
  if (fputs(line.c_str(), stream_) == EOF || fflush(stream_) != 0)
    return DeliveryOutcome::Failed("cannot write the alert's line");
  return DeliveryOutcome::Delivered();
}

}  // namespace services
