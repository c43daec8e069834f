// Several threads, each sending through its own node to one echo node, while the queue drops,
// delays, duplicates and refuses at random and ticks fast: every exchange completes exactly once,
// nothing hangs, and every block is released once.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_test_support.h"
#include "reply_codes.h"

namespace {

const int SenderThreads = 4;
const int ExchangesPerThread = 150;

class StressTest : public QueueTest {};

TEST_F(StressTest, EveryExchangeCompletesExactlyOnceUnderRandomFaults) {
  EchoNode echo("Echo");
  WkvipcSetTickPeriod(2);
  WkvipcRandomFaults faults = {20261222, 5, 10, 10, 10, 30};
  ASSERT_EQ(WkvipcSetRandomFaults(&faults), 1u);

  std::vector<std::vector<std::unique_ptr<CountingMessage>>> sent(SenderThreads);
  std::vector<int> wrongResults(SenderThreads, 0), unexpectedCodes(SenderThreads, 0);
  std::vector<std::thread> senders;
  for (int t = 0; t < SenderThreads; ++t) {
    senders.emplace_back([&, t] {
      const std::string name = "Sender" + std::to_string(t);
      SvcNode node(name.c_str(), NodeSecondArgument, DispatchMode, NodeFourthArgument);
      for (int i = 0; i < ExchangesPerThread; ++i) {
        sent[t].emplace_back(new CountingMessage(static_cast<DWORD>(i)));
        CountingMessage& message = *sent[t].back();
        message.SetDestination("Echo");
        message.SetTimeout(40);
        const int payload = t * 100000 + i;
        message.AddRequestItem(&payload, sizeof payload);
        if (node.SendRequest(&message) != 1) ++wrongResults[t];
        const DWORD code = message.ReplyCode();
        const bool echoed = code == 0 && message.ReplyItemCount() == 1 &&
                            memcmp(message.ReplyItem(0), &payload, sizeof payload) == 0;
        if (!echoed && code != ReplyTimedOut && code != ReplySendFailed) ++unexpectedCodes[t];
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  WkvipcSetRandomFaults(nullptr);
  ASSERT_EQ(WkvipcWaitIdle(10000), 1u);  // late, delayed and duplicated replies have all come

  int completions = 0, notOnce = 0;
  for (const auto& messages : sent)
    for (const auto& message : messages) {
      completions += message->completions;
      if (message->completions != 1) ++notOnce;
    }
  EXPECT_EQ(notOnce, 0);
  EXPECT_EQ(completions, SenderThreads * ExchangesPerThread);
  for (int t = 0; t < SenderThreads; ++t) {
    EXPECT_EQ(wrongResults[t], 0) << "thread " << t;
    EXPECT_EQ(unexpectedCodes[t], 0) << "thread " << t;
  }
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  // The faults did happen.
  EXPECT_GT(counters.dropped + counters.delayed + counters.duplicated + counters.refused, 0u);
}

}  // namespace
