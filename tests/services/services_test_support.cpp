/*
 * Builds request items as raw bytes, records what reaches the sink, and runs the client side of an
 * exchange. The item builders write little-endian words at fixed offsets, and Ask copies the items
 * into a message, sends it and collects the reply code and items. A mutex guards the sink's state,
 * so a delivery and a test's queries may come from different threads. The fixture creates the
 * client before a test and drops it before checking the queue's blocks.
 */
#include "services_test_support.h"

#include <algorithm>

#include "message_items.h"
#include "wkvipc_control.h"

namespace services_test {

namespace {

// Low byte first: 0x0014 is stored as 14 00. Both offset and offset + 1 must lie inside the
// string.
void PutWord(std::string& bytes, size_t offset, WORD word) {
  bytes[offset] = static_cast<char>(word & 0xFF);
  bytes[offset + 1] = static_cast<char>(word >> 8);
}

}  // namespace

std::string ConnectionItem(const std::string& name, WORD leadWord) {
  std::string record(110, '\0');
  PutWord(record, 0, leadWord);
  // Replaces as many bytes as it inserts, so the record stays at 110. The name starts at byte 2
  // and is cut at 40 characters; at exactly 40 it has no NUL within its field, which tests use as
  // a defect.
  record.replace(2, std::min<size_t>(name.size(), 40), name, 0, 40);
  return record;
}

std::string AlertItem(WORD flags, const std::string& payload) {
  std::string alert(24, '\0');
  alert += payload;
  // Written after the payload is appended so that it counts it: 6 payload bytes give 30. The word
  // holds at most 65535.
  PutWord(alert, 0, static_cast<WORD>(alert.size()));
  PutWord(alert, 22, flags);
  return alert;
}

std::string RouteItem(const std::string& text) { return text + std::string(1, '\0'); }

std::vector<std::string> ForwardItems(const std::string& connection, const std::string& alert,
                                      const std::string& route) {
  return {connection, alert, route};
}

services::DeliveryOutcome RecordingSink::Deliver(const services::AlertDelivery& delivery) {
  std::lock_guard<std::mutex> hold(lock_);
  // A failing sink returns before recording, so an alert it failed does not show up in Alerts.
  if (fail_) return services::DeliveryOutcome::Failed(failNote_);
  // The delivery holds pointers to bytes owned elsewhere, so they are copied while the call lasts.
  alerts_.push_back({delivery.connection,
                     std::string(reinterpret_cast<const char*>(delivery.alert), delivery.length),
                     delivery.length, delivery.flags, delivery.route});
  return services::DeliveryOutcome::Delivered();
}

std::vector<DeliveredAlert> RecordingSink::Alerts() {
  std::lock_guard<std::mutex> hold(lock_);
  return alerts_;
}

void RecordingSink::FailWith(const std::string& note) {
  std::lock_guard<std::mutex> hold(lock_);
  fail_ = true;
  failNote_ = note;
}

void ServicesTest::SetUp() {
  client.reset(new SvcNode(ClientName, UnusedSecondArgument, DispatchMode, UnusedFourthArgument));
  ASSERT_TRUE(client->registered);
}

void ServicesTest::TearDown() {
  // The client goes first, so the block check runs with none of this fixture's nodes left. Derived
  // fixtures drop their own nodes before calling this.
  client.reset();
  queue_.ExpectEveryBlockReleasedOnce(20000);
}

Reply ServicesTest::Ask(const char* destination, DWORD command,
                        const std::vector<std::string>& items) {
  SvcMessage message(command);
  message.SetDestination(destination);
  message.SetTimeout(AskTimeoutMs);
  for (const std::string& item : items)
    message.AddRequestItem(item.data(), static_cast<DWORD>(item.size()));
  client->SendRequest(&message);
  return Reply{message.ReplyCode(), ReplyItems(message)};
}

}  // namespace services_test
