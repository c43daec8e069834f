#include "serial_base_node.h"

#include "forward_request_check.h"
#include "escaped_text.h"
#include "service_requests.h"

namespace services {

const char* SerialBaseReplyName(DWORD code) {
  switch (code) {
    case 0:
      return "delivered";
    case SerialUnknownConnection:
      return "unknown connection";
    case SerialWrongCommand:
      return "wrong command";
    case SerialWrongItemCount:
      return "wrong item count";
    case SerialBadConnectionRecord:
      return "bad connection record";
    case SerialBadLeadWord:
      return "bad lead word";
    case SerialUnterminatedConnectionName:
      return "unterminated connection name";
    case SerialAlertTooShort:
      return "alert too short";
    case SerialAlertLengthMismatch:
      return "alert length mismatch";
    case SerialBadRoute:
      return "bad route";
    case SerialDeliveryFailed:
      return "delivery failed";
    case SerialOutOfService:
      return "out of service";
    default:
      return "unknown code";
  }
}

SerialBaseNode::SerialBaseNode(DeliverySink* sink)
    : ServiceNode(SerialBaseName, DispatchMode), sink_(sink) {}

bool SerialBaseNode::AddConnection(const std::string& name) {
  if (name.empty() || name.size() > MaxConnectionName || name.find('\0') != std::string::npos)
    return false;
  CheckedHold hold(connectionsLock_);
  connections_.insert(name);
  return true;
}

void SerialBaseNode::ForgetConnections() {
  CheckedHold hold(connectionsLock_);
  connections_.clear();
}

bool SerialBaseNode::KnowsConnection(const char* name) const {
  CheckedHold hold(connectionsLock_);
  return connections_.count(name) != 0;
}

DWORD SerialBaseNode::Answer(const SvcMessage& request, std::string* note) {
  // Tested before the request is examined, so even a malformed one gets this code; the local copy
  // makes the returned value the one tested.
  if (const DWORD code = failCode_) {
    *note = "out of service";
    return code;
  }
  AlertDelivery delivery;
  if (const DWORD code = CheckForwardRequest(request, &delivery, note)) return code;
  if (!KnowsConnection(delivery.connection)) {
    *note = "unknown connection " + DoubleQuotedText(delivery.connection, LongestTextShown);
    return SerialUnknownConnection;
  }
  // Without a sink, a valid request for a known connection still counts as delivered.
  if (sink_ != nullptr) {
    DeliveryOutcome outcome = sink_->Deliver(delivery);
    if (!outcome.delivered) {
      *note = outcome.note.empty() ? "not delivered" : std::move(outcome.note);
      return SerialDeliveryFailed;
    }
  }
  ++delivered_;
  return 0;
}

int SerialBaseNode::OnRequest(SvcMessage* message) {
  if (swallowing_) {
    // The flag is set while the message is still at hand; unanswered_ then takes it, replacing the
    // one held before.
    message->SetOptionFlags(message->OptionFlags() | SuppressReply);
    unanswered_.reset(message);
    ++swallowed_;
    return 1;
  }
  std::string note;
  const DWORD code = Answer(*message, &note);
  message->SetReplyCode(code);
  if (code != 0) {
    // The extra byte sends the NUL too, so the receiver can read the item as a C string.
    message->AddReplyItem(note.c_str(), static_cast<DWORD>(note.size() + 1));
    ++refused_;
  }
  return 1;
}

}  // namespace services
