// The named entry points as a caller sees them: the call log, the GetGlobalTimeout answer, the
// constants of the entry points without a behaviour of their own, the application's start and
// stop, and a process that ends while the queue runs.
//
// The call log keeps only the first calls of a process: once a case has filled it, the cases that
// read it skip themselves, saying so, and need a process of their own (ctest gives each case one).
// The case of a process that ends runs in a child process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

std::string Hex(const void* address) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

DWORD IPCAPI ReleaseAll(void*, void* block, DWORD) {
  if (block != nullptr) WkvipcOrdinal6(block);
  return 0;
}

class CallLog : public QueueCase {};
class GlobalTimeout : public QueueCase {};
class OtherEntryPoints : public QueueCase {};
class Application : public QueueCase {};

TEST_F(CallLog, RecordsTheNamedEntryPointsInOrderWithTheirArguments) {
  if (!CallLogHasRoom(8)) GTEST_SKIP() << CallLogFullNote;
  KVUseInputDesktop(0);
  InitApplication();
  CreateSvcNode("PagerAction", nullptr, &ReleaseAll);
  GetGlobalTimeout("SvcMgr", 10000);
  void* block = WkvipcOrdinal5(64);  // the block exports are not named entry points
  FreeMessage(block);
  EnqueueMessage2(nullptr, 1);
  DeleteSvcNode("PagerAction");
  SvcNodeExists(nullptr);

  EXPECT_EQ(::CallLog(),
            (std::vector<std::string>{
                "KVUseInputDesktop(0)", "InitApplication()", "CreateSvcNode(PagerAction)",
                "GetGlobalTimeout(SvcMgr, 10000)", "FreeMessage(" + Hex(block) + ")",
                "EnqueueMessage2(0x0, 1)", "DeleteSvcNode(PagerAction)", "SvcNodeExists(null)"}));
}

TEST_F(CallLog, CopiesALineCutToTheBufferAndGivesItsFullLength) {
  if (!CallLogHasRoom(1)) GTEST_SKIP() << CallLogFullNote;
  const DWORD first = CaseCallLogStart();
  GetGlobalTimeout("SerialBase", 15000);
  char small[8];
  EXPECT_EQ(WkvipcGetCall(first, small, sizeof small),
            strlen("GetGlobalTimeout(SerialBase, 15000)"));
  EXPECT_STREQ(small, "GetGlob");
  EXPECT_EQ(WkvipcGetCall(first + 1, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// Counted from the case's first call: in a process of its own that is call 0.
TEST_F(CallLog, CountsEveryCallAndKeepsTheFirstUpToItsLimit) {
  if (!CallLogHasRoom(1)) GTEST_SKIP() << CallLogFullNote;
  const DWORD first = CaseCallLogStart();
  for (DWORD i = 0; first + i < WkvipcCallLogLimit + 2; ++i) KVUseInputDesktop(i);
  EXPECT_EQ(WkvipcCallCount(), WkvipcCallLogLimit + 2);
  char line[64];
  ASSERT_NE(WkvipcGetCall(first, line, sizeof line), 0u);
  EXPECT_STREQ(line, "KVUseInputDesktop(0)");
  ASSERT_NE(WkvipcGetCall(WkvipcCallLogLimit - 1, line, sizeof line), 0u);
  EXPECT_EQ(line, "KVUseInputDesktop(" + std::to_string(WkvipcCallLogLimit - 1 - first) + ")");
  EXPECT_EQ(WkvipcGetCall(WkvipcCallLogLimit, line, sizeof line), 0u);
}

TEST_F(GlobalTimeout, PassesTheCallersValueUntilAnAnswerIsSet) {
  EXPECT_EQ(GetGlobalTimeout("SvcMgr", 10000), 10000u);
  WkvipcSetGlobalTimeoutAnswer(2500);
  EXPECT_EQ(GetGlobalTimeout("SvcMgr", 10000), 2500u);
  EXPECT_EQ(GetGlobalTimeout("SerialBase", 15000), 2500u);
  WkvipcPassGlobalTimeout();
  EXPECT_EQ(GetGlobalTimeout("SerialBase", 15000), 15000u);
}

TEST_F(OtherEntryPoints, AnswerTheLibrarysConstants) {
  EXPECT_STREQ(LocalSysName(), "LOCAL");
  EXPECT_EQ(SetLocalSysName("ELSEWHERE"), 1u);
  EXPECT_STREQ(LocalSysName(), "LOCAL");
  EXPECT_EQ(Queue32SetFeatureFlags(0xFF), 1u);
  EXPECT_EQ(Queue32GetFeatureFlags(), 0u);
  EXPECT_EQ(SetGlobalTimeout("SvcMgr", 1), 1u);
  EXPECT_EQ(GetGlobalTimeout("SvcMgr", 10000), 10000u);
  EXPECT_EQ(KVLocalUniqueID(), KVLocalUniqueID());
  EXPECT_EQ(KVUseInputDesktop(0), 1u);

  BYTE address[8];
  memset(address, 0xEE, sizeof address);
  EXPECT_EQ(Queue32LocalMACAddr(address), 1u);
  EXPECT_EQ(address[0] & 0x02, 0x02);  // locally administered
  EXPECT_EQ(address[6], 0xEE);         // six bytes, no more
  EXPECT_EQ(Queue32LocalMACAddr(nullptr), 0u);
}

TEST_F(Application, StartsOnceAndStartsAgainAfterTermination) {
  WkvipcSetTickPeriod(0);
  RecordingNode receiver("B");
  EXPECT_EQ(InitApplication(), 1u);
  EXPECT_EQ(InitApplication(), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 1})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  EXPECT_EQ(TermApplication(), 1u);
  EXPECT_EQ(TermApplication(), 1u);

  EXPECT_EQ(InitApplication(), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 2})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(2));
  EXPECT_EQ(Counters().delivered, 2u);
}

TEST_F(Application, TermApplicationFromInsideADeliveryIsRefused) {
  WkvipcSetTickPeriod(0);
  std::atomic<DWORD> result{99};
  RecordingNode receiver("B", [&](void*, DWORD) { result = TermApplication(); });
  ASSERT_EQ(InitApplication(), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 1})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 2})), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(2));  // still delivering
}

DWORD IPCAPI BlockForever(void*, void* block, DWORD) {
  static Gate* never = new Gate;  // outlives the process: a waiter blocks its destruction
  if (block != nullptr) never->WaitOpen(0xFFFFFFFFu);
  return 0;
}

TEST_F(Application, ProcessEndsCleanlyWhileTheQueueRuns) {
  // A dispatch still running on the delivery thread, ticks going and blocks waiting: leaving
  // the process neither hangs nor aborts.
  // The child runs this case alone in a process of its own: a child forked from a process whose
  // earlier cases left the queue's threads holding its locks would wait on them for ever.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WkvipcSetTickPeriod(1);
        CreateSvcNode("B", nullptr, &BlockForever);
        InitApplication();
        for (DWORD sequence = 1; sequence <= 3; ++sequence)
          EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, sequence}));
        WkvipcTick("B", 1);
        exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace wkvipc_test
