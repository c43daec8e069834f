// The stand-in services on the stand-in queue, as a test sees them: a client node of the test's
// own that sends real requests through the queue, hand-made request items in the services'
// format, a sink that keeps what it is given, and a fixture that ends every test with the queue
// idle and its block account at zero.
#ifndef KVSERIAL_TESTS_SERVICES_SERVICES_TEST_SUPPORT_H
#define KVSERIAL_TESTS_SERVICES_SERVICES_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "delivery_sink.h"
#include "queue_settings.h"
#include "svc_message.h"
#include "svc_node.h"

namespace services_test {

const char ClientName[] = "Tester";
const DWORD TickPeriodMs = 20;
const DWORD AskTimeoutMs = 10000;

// What came back from one exchange.
struct Reply {
  DWORD code;
  std::vector<std::string> items;
};

// Items of a forwarding request, built byte by byte as the format says.
std::string ConnectionItem(const std::string& name, WORD leadWord = 128);
// An alert record of 24 + payload bytes whose length word is its size.
std::string AlertItem(WORD flags, const std::string& payload = std::string());
// The text and its NUL.
std::string RouteItem(const std::string& text);
std::vector<std::string> ForwardItems(const std::string& connection, const std::string& alert,
                                      const std::string& route);

// One AlertDelivery, copied.
struct DeliveredAlert {
  std::string connection;
  std::string alert;
  DWORD length;
  WORD flags;
  std::string route;
};

// Keeps every alert it is given; fails with `failNote` while `fail` is set.
class RecordingSink : public services::DeliverySink {
 public:
  services::DeliveryOutcome Deliver(const services::AlertDelivery& delivery) override;
  std::vector<DeliveredAlert> Alerts();
  void FailWith(const std::string& note);

 private:
  std::mutex lock_;
  std::vector<DeliveredAlert> alerts_;
  bool fail_ = false;
  std::string failNote_;
};

// Periodic ticks every TickPeriodMs, so that a request left without a reply ends by its time-out
// (AskTimeoutMs for Ask) instead of hanging the test. SetUp makes the client node; TearDown waits
// for the queue to be idle and checks that every block was released exactly once.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends the request from the client, with AskTimeoutMs, and waits for its completion.
  Reply Ask(const char* destination, DWORD command, const std::vector<std::string>& items);

  QueueSettingsGuard queue_{TickPeriodMs};
  std::unique_ptr<SvcNode> client;
};

}  // namespace services_test

#endif  // KVSERIAL_TESTS_SERVICES_SERVICES_TEST_SUPPORT_H
