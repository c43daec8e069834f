// alerthost's stand-in services beside a queue that already has a node of their name: they
// register nothing at all, neither the taken name nor the other one, so that alerthost never
// answers in the place of services that are there. Run on the stand-in queue in this process,
// with a node of the taken name registered first as another program's would be.
#include <gtest/gtest.h>

#include <string>

#include "echo_service.h"
#include "local_services.h"
#include "queue_control.h"
#include "service_requests.h"

namespace {

TEST(StandInGuardTest, RegistersNothingWhenTheQueueHasEitherName) {
  for (const char* taken : {SvcMgrName, SerialBaseName}) {
    SCOPED_TRACE(taken);
    const char* other = std::string(taken) == SvcMgrName ? SerialBaseName : SvcMgrName;
    const QueueControl queue;
    EchoService owner(taken);
    ASSERT_EQ(queue.NodeExists(taken), QueueControl::Presence::Present);
    LocalServices local;
    std::string error;
    EXPECT_EQ(local.Start(ServiceSettings(), queue, &error), LocalServices::Refusal::NameTaken);
    EXPECT_NE(error.find(std::string("the queue already has a \"") + taken + "\""),
              std::string::npos)
        << error;
    EXPECT_EQ(queue.NodeExists(other), QueueControl::Presence::Absent);
  }
}

TEST(StandInGuardTest, RegistersBothOnAQueueWithoutThem) {
  const QueueControl queue;
  LocalServices local;
  std::string error;
  ServiceSettings settings;
  settings.connection = "Pager1";
  ASSERT_EQ(local.Start(settings, queue, &error), LocalServices::Refusal::None) << error;
  EXPECT_EQ(queue.NodeExists(SvcMgrName), QueueControl::Presence::Present);
  EXPECT_EQ(queue.NodeExists(SerialBaseName), QueueControl::Presence::Present);
}

}  // namespace
