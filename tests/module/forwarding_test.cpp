// Command 1 through the built module: the alert goes to "SvcMgr" and then "SerialBase" on the
// stand-in queue, as a host sees it.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "block_oracle.h"
#include "forwarding_host.h"
#include "wkvipc32.h"
#include "wkvipc_control.h"

#include <vector>

namespace {

const WORD DoNotForward = 0x4;

struct Route {
  char text[256];
  explicit Route(const std::string& value) {
    memset(text, 0x5A, sizeof text);  // the host's bytes behind the text
    memcpy(text, value.c_str(), value.size() + 1);
  }
};

class ForwardingTest : public ForwardingHost {};

TEST_F(ForwardingTest, AlertReachesTheSerialServiceWithItsThreeItems) {
  Bytes alert = MakeAlert(40, 0x0101);
  Route route("pager1::desk");

  EXPECT_EQ(Forward(alert, "COM-Pager", route.text), 1u);
  EXPECT_STREQ(route.text, "pager1::desk::serbase");
  EXPECT_EQ(static_cast<BYTE>(route.text[22]), 0x5A);  // nothing written past the new NUL

  const std::vector<ReceivedRequest> asked = svcMgr->Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].command, 257u);
  EXPECT_EQ(asked[0].source, "PagerAction");
  ASSERT_EQ(asked[0].items.size(), 1u);
  EXPECT_EQ(asked[0].items[0], Bytes("SerialBase", "SerialBase" + 11));

  const std::vector<ReceivedRequest> forwarded = serialBase->Requests();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].command, 211u);
  EXPECT_EQ(forwarded[0].source, "PagerAction");
  ASSERT_EQ(forwarded[0].items.size(), 3u);
  Bytes record(110, 0);
  record[0] = 128;
  memcpy(record.data() + 2, "COM-Pager", 9);
  EXPECT_EQ(forwarded[0].items[0], record);
  EXPECT_EQ(forwarded[0].items[1], Bytes(alert.begin(), alert.begin() + 40));
  const char extended[] = "pager1::desk::serbase";
  EXPECT_EQ(forwarded[0].items[2], Bytes(extended, extended + sizeof extended));
}

// The two requests byte for byte, as the block format describes them (block_oracle.h), with
// the codes, names and items the forwarding is described with.
TEST_F(ForwardingTest, RequestBlocksAreTheOnesDescribed) {
  Bytes alert = MakeAlert(30, 0);
  Route route("r");
  ASSERT_EQ(Forward(alert, "COM1", route.text), 1u);

  const std::vector<Bytes> blocks = SentBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  // The query: 32 + 12 ("PagerAction") + 7 ("SvcMgr") + 4 + 11 ("SerialBase").
  const Bytes& first = blocks[0];
  ASSERT_EQ(first.size(), 66u);
  const DWORD sequence = Get32(first, AtSequence);
  EXPECT_EQ(first, EncodeBlock(BlockFields("PagerAction", "SvcMgr", 0, 257, sequence,
                                           {std::string("SerialBase", 11)})));

  // The forwarding: 32 + 12 + 11 + 12 + 110 + 30 + 11 ("r::serbase" and its NUL).
  const Bytes& second = blocks[1];
  ASSERT_EQ(second.size(), 218u);
  std::string record(110, '\0');
  record[0] = static_cast<char>(128);
  record.replace(2, 4, "COM1");
  EXPECT_EQ(second, EncodeBlock(BlockFields("PagerAction", "SerialBase", 0, 211, sequence + 1,
                                            {record, std::string(alert.begin(), alert.begin() + 30),
                                             std::string("r::serbase", 11)})));
}

struct PairCase {
  const char* name;
  const char* route;
  bool flagged;
};

class RoutePairs : public ForwardingHost, public ::testing::WithParamInterface<PairCase> {};

TEST_P(RoutePairs, MoreThanTwelvePairsSetDoNotForwardAndStillForward) {
  Bytes alert = MakeAlert(32, 0x0001);
  Route route(GetParam().route);
  EXPECT_EQ(Forward(alert, "COM1", route.text), 1u);
  const WORD expected = GetParam().flagged ? 0x0005 : 0x0001;
  EXPECT_EQ(AlertFlags(alert.data()), expected);  // the host's record
  const std::vector<ReceivedRequest> forwarded = serialBase->Requests();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(AlertFlags(forwarded[0].items[1].data()), expected);  // the copy
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutePairs,
    ::testing::Values(
        PairCase{"TwoSeparateDoubleColons", "a::b::c", false},
        PairCase{"ThreeColonsHoldTwoPairs", "a:::b", false},
        PairCase{"TwelvePairsInOneRun", ":::::::::::::", false},
        PairCase{"ThirteenPairsInOneRun", "::::::::::::::", true},
        PairCase{"SixRunsOfThreeAreTwelve", "a:::b:::c:::d:::e:::f:::g", false},
        PairCase{"SevenRunsOfThreeAreFourteen", "a:::b:::c:::d:::e:::f:::g:::h", true},
        PairCase{"TwelveSeparatePairs", "1::2::3::4::5::6::7::8::9::10::11::12::13", false},
        PairCase{"ThirteenSeparatePairs", "1::2::3::4::5::6::7::8::9::10::11::12::13::14", true}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(ForwardingTest, AlertAlreadyMarkedIsNotForwarded) {
  Bytes alert = MakeAlert(32, DoNotForward);
  const Bytes before = alert;
  Route route(":::::::::::::::::::::");
  const DWORD callsBefore = WkvipcCallCount();

  EXPECT_EQ(Forward(alert, "COM1", route.text), 1u);
  EXPECT_EQ(alert, before);
  EXPECT_STREQ(route.text, ":::::::::::::::::::::");
  EXPECT_EQ(WkvipcCallCount(), callsBefore);  // no node, nothing sent
}

TEST_F(ForwardingTest, MissingParametersComeFirst) {
  Bytes alert = MakeAlert(32, DoNotForward);
  Route route("r");
  EXPECT_EQ(handler_(1, alert.data(), nullptr, nullptr, nullptr, route.text), 0u);
  const char* noName[1] = {nullptr};
  EXPECT_EQ(handler_(1, alert.data(), noName, nullptr, nullptr, route.text), 0u);
  EXPECT_STREQ(route.text, "r");
}

TEST_F(ForwardingTest, EmptyNameForwardsNothingAndMakesNoNode) {
  Bytes alert = MakeAlert(32, 0);
  Route route("::::::::::::::");  // 13 pairs: the flag is set before the name is looked at
  const DWORD callsBefore = WkvipcCallCount();
  EXPECT_EQ(Forward(alert, "", route.text), 1u);
  EXPECT_EQ(WkvipcCallCount(), callsBefore);
  EXPECT_EQ(AlertFlags(alert.data()), DoNotForward);
  EXPECT_STREQ(route.text, "::::::::::::::");
}

TEST_F(ForwardingTest, LongNameIsCutToThirtyNineCharacters) {
  Bytes alert = MakeAlert(32, 0);
  Route route("r");
  const std::string name(45, 'N');
  EXPECT_EQ(Forward(alert, name.c_str(), route.text), 1u);
  const Bytes record = serialBase->Requests().at(0).items.at(0);
  ASSERT_EQ(record.size(), 110u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 2)), std::string(39, 'N'));
  EXPECT_EQ(record[41], 0);
}

// What the host's route text becomes, what goes as the forwarding's third item, and whether the
// alert is marked DoNotForward (in the host's record and in the copy sent), for routes around the
// 256-byte room that the suffix "::serbase" must fit into with its NUL.
struct RouteCase {
  const char* name;
  std::string route;  // the host's text
  std::string after;  // the host's text after the forwarding
  std::string item;   // the third item, its NUL included where it has one
  WORD flags;
};

class RouteExtension : public ForwardingHost, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteExtension, RouteGetsTheSuffixWhereItFits) {
  const RouteCase& c = GetParam();
  Bytes alert = MakeAlert(32, 0);
  Route route(c.route);
  EXPECT_EQ(Forward(alert, "COM1", route.text), 1u);
  EXPECT_EQ(std::string(route.text), c.after);
  if (c.after.size() + 1 < sizeof route.text) {
    EXPECT_EQ(static_cast<BYTE>(route.text[c.after.size() + 1]), 0x5A)
        << "written past the text's NUL";
  }
  EXPECT_EQ(AlertFlags(alert.data()), c.flags);
  const std::vector<ReceivedRequest> forwarded = serialBase->Requests();
  ASSERT_EQ(forwarded.size(), 1u);
  ASSERT_EQ(forwarded[0].items.size(), 3u);
  EXPECT_EQ(AlertFlags(forwarded[0].items[1].data()), c.flags);
  EXPECT_EQ(forwarded[0].items[2], Bytes(c.item.begin(), c.item.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteExtension,
    ::testing::Values(RouteCase{"EmptyRouteStaysEmptyAndGoesAsAnEmptyItem", "", "", "", 0},
                      RouteCase{"OneCharacterRouteBecomesElevenBytes", "x", "x::serbase",
                                std::string("x::serbase", 11), 0},
                      RouteCase{"RouteWithPairsIsExtendedAfterThem", "a::b", "a::b::serbase",
                                std::string("a::b::serbase", 14), 0},
                      // 246 + 9 + NUL fills the room exactly.
                      RouteCase{"LongestRouteThatTakesTheSuffix", std::string(246, 'r'),
                                std::string(246, 'r') + "::serbase",
                                std::string(246, 'r') + "::serbase" + std::string(1, '\0'), 0},
                      // 250 + 9 + NUL is past the room.
                      RouteCase{"RouteThatCannotTakeTheSuffixGoesUnextendedAndMarked",
                                std::string(250, 'r'), std::string(250, 'r'),
                                std::string(250, 'r') + std::string(1, '\0'), DoNotForward}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// A service's non-zero reply code fails the forwarding. The route is extended only once SvcMgr
// has said that SerialBase is there, and SerialBase is asked only then.
enum class Refuser { SvcMgr, SerialBase };

struct RefusalCase {
  const char* name;
  Refuser refuser;
  DWORD code;
  const char* after;  // the host's route text "a::b" after the forwarding
  size_t serialBaseAsked;
};

class ServiceRefusal : public ForwardingHost, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServiceRefusal, NonZeroReplyFailsTheForwarding) {
  const RefusalCase& c = GetParam();
  (c.refuser == Refuser::SvcMgr ? svcMgr : serialBase)->replyCode = c.code;
  Bytes alert = MakeAlert(32, 0);
  Route route("a::b");
  EXPECT_EQ(Forward(alert, "COM1", route.text), 0u);
  EXPECT_STREQ(route.text, c.after);
  EXPECT_EQ(serialBase->Requests().size(), c.serialBaseAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceRefusal,
    ::testing::Values(RefusalCase{"RefusalBySvcMgrLeavesTheRouteAlone", Refuser::SvcMgr, 0x1234,
                                  "a::b", 0},
                      RefusalCase{"FailureOfTheSerialServiceLeavesTheRouteExtended",
                                  Refuser::SerialBase, 7, "a::b::serbase", 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ForwardingTest, RefusedEnqueueFailsTheForwarding) {
  Bytes alert = MakeAlert(32, 0);
  Route route("a");
  WkvipcRefuseEnqueues(1);
  EXPECT_EQ(Forward(alert, "COM1", route.text), 0u);
  EXPECT_STREQ(route.text, "a");
  EXPECT_TRUE(svcMgr->Requests().empty());
}

TEST_F(ForwardingTest, ServiceThatNeverAnswersTimesOut) {
  for (RecordingService* silent : {svcMgr.get(), serialBase.get()}) {
    SCOPED_TRACE(silent == svcMgr.get() ? "SvcMgr" : "SerialBase");
    silent->answers = false;
    WkvipcSetGlobalTimeoutAnswer(30);
    WkvipcSetTickPeriod(5);
    Bytes alert = MakeAlert(32, 0);
    Route route("a");
    EXPECT_EQ(Forward(alert, "COM1", route.text), 0u);
    EXPECT_STREQ(route.text, silent == svcMgr.get() ? "a" : "a::serbase");
    WkvipcSetTickPeriod(0);
    silent->answers = true;
  }
}

const std::vector<std::string> OnlyTheQuit = {std::to_string(WM_QUIT) + "(3)"};

TEST_F(ForwardingTest, QuitDuringTheWaitFailsTheForwardingAndReachesTheHost) {
  svcMgr->answers = false;  // the exchange is still pending when the quit message ends the wait
  Bytes alert = MakeAlert(32, 0);
  Route route("a");
  PostQuitMessage(3);
  EXPECT_EQ(Forward(alert, "COM1", route.text), 0u);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_STREQ(route.text, "a");
  EXPECT_EQ(svcMgr->Requests().size(), 1u);
  EXPECT_TRUE(serialBase->Requests().empty());
  // A tick after the call finds nothing of it left to complete: no node of the call is on the
  // queue, and nothing wakes the host's thread.
  EXPECT_EQ(WkvipcTick("PagerAction", 100000), 0u);
  EXPECT_EQ(WkvipcTick(nullptr, 100000), 2u);  // the two services, and nothing else
  EXPECT_EQ(TakeThreadMessages(), OnlyTheQuit);
}

// A "SvcMgr" that answers as late as an answer can still reach the module's node: it sends its
// reply, through the delivery thread, from inside the request's own delivery on the host's thread
// (synchronous delivery), and lets that delivery return only once the delivery thread holds the
// reply, before its dispatch. The trace holds the reply there until the module has begun to delete
// its node. So the quit has ended the wait long before the reply is dispatched, and the dispatch
// still reaches the node: the stand-in's DeleteSvcNode waits for it.
class LateAnsweringServiceManager : public ServiceNode {
 public:
  LateAnsweringServiceManager() : ServiceNode("SvcMgr", DispatchMode) {
    WkvipcSetTraceSink(&LateAnsweringServiceManager::Sink, this);
  }
  ~LateAnsweringServiceManager() override { WkvipcSetTraceSink(nullptr, nullptr); }

  int OnRequest(SvcMessage* request) override {
    ++requests;
    request->SetSource("SvcMgr");
    request->SetReplyCode(0);
    void* reply = request->BuildReply();
    // The dispatcher leaves a message with SuppressReply to its handler: this one keeps it.
    request->SetOptionFlags(request->OptionFlags() | SuppressReply);
    answered.reset(request);
    if (reply == nullptr) return 1;
    WkvipcFaultReplies(WkvipcDelay, 1, 1);  // to the delivery thread, even in synchronous mode
    if (EnqueueMessage(reply) == 0) {
      FreeMessage(reply);
      return 1;
    }
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(20), [this] { return held > 0; });
    return 1;
  }

  int requests = 0;
  int held = 0;                  // replies held back before their dispatch
  int heldUntilTheNodeWent = 0;  // of those, let go only once the node's deletion had begun

 private:
  static void IPCAPI Sink(void* context, const char* event, const void* block) {
    char line[256];
    WkvipcDescribeBlock(block, line, sizeof line);
    if (strcmp(event, "deliver") != 0 || strncmp(line, "SvcMgr -> PagerAction reply ", 28) != 0)
      return;
    LateAnsweringServiceManager& self = *static_cast<LateAnsweringServiceManager*>(context);
    {
      std::lock_guard<std::mutex> hold(self.lock);
      ++self.held;
      self.changed.notify_all();
    }
    for (int waited = 0; waited < 20000; ++waited) {
      if (CallLogHas("DeleteSvcNode(PagerAction)")) {
        std::lock_guard<std::mutex> hold(self.lock);
        ++self.heldUntilTheNodeWent;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::mutex lock;
  std::condition_variable changed;
  std::unique_ptr<SvcMessage> answered;
};

// The same quit, now with "SvcMgr" answering late. Its reply must find nothing of the call left
// to complete: no exchange that could still wake the host's thread or write into the call that
// has returned.
TEST_F(ForwardingTest, ReplyAfterAQuitEndedTheWaitFindsNothingOfTheCallLeft) {
  svcMgr.reset();
  Served<LateAnsweringServiceManager> lateSvcMgr;
  WkvipcCounters before;
  WkvipcGetCounters(&before);
  WkvipcSetSynchronousDelivery(1);
  Bytes alert = MakeAlert(32, 0);
  Route route("a");
  PostQuitMessage(3);
  EXPECT_EQ(Forward(alert, "COM1", route.text), 0u);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  WkvipcSetSynchronousDelivery(0);

  EXPECT_STREQ(route.text, "a");
  EXPECT_EQ(lateSvcMgr.requests, 1);
  EXPECT_EQ(lateSvcMgr.held, 1);
  EXPECT_EQ(lateSvcMgr.heldUntilTheNodeWent, 1);
  EXPECT_TRUE(serialBase->Requests().empty());
  WkvipcCounters counters;
  WkvipcGetCounters(&counters);
  // The request, and the late reply handed to the node.
  EXPECT_EQ(counters.delivered - before.delivered, 2u);
  EXPECT_EQ(counters.unknownReceivers - before.unknownReceivers, 0u);
  EXPECT_EQ(TakeThreadMessages(), OnlyTheQuit);
}

// With the replies delivered inside the enqueue calls, both exchanges complete on the host's own
// thread before its wait begins: nothing is left behind in the host thread's queue.
TEST_F(ForwardingTest, RepliesOnTheHostsThreadLeaveNothingInItsQueue) {
  WkvipcSetSynchronousDelivery(1);
  Bytes alert = MakeAlert(32, 0);
  Route route("a");
  EXPECT_EQ(Forward(alert, "COM1", route.text), 1u);
  ASSERT_EQ(WkvipcWaitIdle(5000), 1u);
  WkvipcSetSynchronousDelivery(0);

  EXPECT_STREQ(route.text, "a::serbase");
  EXPECT_EQ(serialBase->Requests().size(), 1u);
  EXPECT_EQ(TakeThreadMessages(), std::vector<std::string>{});
}

}  // namespace
