// Dispatch: time-out ticks, replies matched by sequence number, requests answered, pings
// answered, and blocks that are refused.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatch.h"
#include "message_block.h"
#include "message_header.h"
#include "node_test_support.h"
#include "reply_codes.h"
#include "sequence_counter.h"
#include "wkvipc32.h"

namespace {

const char Sender[] = "Sender";
const char Target[] = "Target";
const char Pinger[] = "Pinger";
// No node here is registered under this name, so a request to it gets no reply except one that the
// test builds itself.
const char Nobody[] = "Nobody";

class DispatchTest : public QueueTest {};

// A reply block to `sequence` from Nobody, built the way a peer builds one.
void* ReplyBlock(DWORD sequence, DWORD code) {
  return PeerReplyBlock(Nobody, Sender, sequence, code);
}

// A request block from Pinger to Target.
void* RequestBlock(DWORD command) {
  SvcMessage request(command);
  // The reply goes back to this name, so a test that wants to see it registers a RawNode as
  // Pinger.
  request.SetSource(Pinger);
  request.SetDestination(Target);
  request.AddRequestItem("item", 5);
  return request.BuildRequest();
}

struct TickCase {
  const char* name;
  DWORD timeout;
  std::vector<DWORD> ticks;
  int completionsAfter;  // after all ticks
  DWORD remaining;       // the message's time-out afterwards
};

class TickArithmetic : public QueueTest, public ::testing::WithParamInterface<TickCase> {};

// A tick is subtracted only while it fits into what is left: 40 off 100 leaves 60, and 100 off 100
// leaves 0 with the request still pending. A tick that is larger completes the message with
// ReplyTimedOut and subtracts nothing, so 101 against 100 ends with 100.
TEST_P(TickArithmetic, TicksCountTheTimeOutDownInPlace) {
  const TickCase& c = GetParam();
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  SendUnanswered(node, message, c.timeout);
  for (DWORD elapsed : c.ticks) Dispatch(&node, nullptr, elapsed);
  EXPECT_EQ(message.completions, c.completionsAfter);
  EXPECT_EQ(message.Timeout(), c.remaining);
  EXPECT_EQ(message.ReplyCode(), c.completionsAfter ? ReplyTimedOut : 0u);
  // The message is destroyed before the node, which was declared first, so one that is still
  // pending must leave the node's list here.
  if (!c.completionsAfter) node.WithdrawRequest(&message);
}

// After {100, 0} nothing is left, but 0 elapsed is not more than 0, so the request stays; with
// {100, 1} the 1 is more than 0 and completes it. The last case takes the largest 32-bit value
// down to exactly 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickArithmetic,
    ::testing::Values(TickCase{"CountedDown", 100, {40}, 0, 60},
                      TickCase{"EqualityLeavesZeroPending", 100, {100}, 0, 0},
                      TickCase{"ZeroElapsedCompletesNothing", 100, {100, 0}, 0, 0},
                      TickCase{"NextNonZeroTickRunsItOut", 100, {100, 1}, 1, 0},
                      TickCase{"RunsOutKeepingWhatWasLeft", 100, {101}, 1, 100},
                      TickCase{"NothingLeftAndNoTimePassing", 0, {0, 0}, 0, 0},
                      TickCase{"LargestTimeOut", 0xFFFFFFFF, {0xFFFFFFFF}, 0, 0}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// The time-out that a tick counts down is the message's own: one that its owner lowers while the
// request is pending runs out by the lowered time.
TEST_F(DispatchTest, TickCountsDownTheTimeOutTheMessageHoldsNow) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  SendUnanswered(node, message, 100000);
  Dispatch(&node, nullptr, 40);
  EXPECT_EQ(message.Timeout(), 99960u);
  // Of the 99960 left, only 30 remain after this call, so the next tick of 40 runs the request
  // out. A count kept apart from the message would still have 99920 to go. The 30 stays, because
  // the tick that runs a request out does not subtract.
  message.SetTimeout(30);
  Dispatch(&node, nullptr, 40);
  EXPECT_EQ(message.completions, 1);
  EXPECT_EQ(message.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(message.Timeout(), 30u);
  if (message.completions == 0) node.WithdrawRequest(&message);
}

// Both 10 and 20 are less than the tick of 30, so one tick completes both, in the reverse of the
// order they were sent in. The third request goes from 50 to 20 and stays pending.
TEST_F(DispatchTest, TwoTimeOutsInOneTickCompleteNewestFirst) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::vector<int> order;
  CountingMessage older(1), newer(2), later(3);
  older.onComplete = [&](CountingMessage*) { order.push_back(1); };
  newer.onComplete = [&](CountingMessage*) { order.push_back(2); };
  SendUnanswered(node, older, 10);
  SendUnanswered(node, newer, 20);
  SendUnanswered(node, later, 50);

  Dispatch(&node, nullptr, 30);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(later.completions, 0);
  EXPECT_EQ(later.Timeout(), 20u);
  node.WithdrawRequest(&later);
}

// A completion inside a tick that changes the pending list of its own node: every entry that was
// pending when the tick began is counted down once, and one that a completion withdrew is not
// completed by the tick.
struct ListChangeCase {
  const char* name;
  std::vector<DWORD> timeouts;  // oldest first
  size_t completer;             // the entry whose OnComplete changes the list
  int withdrawn;                // the entry it withdraws, or -1
  bool sends;                   // it also sends a new request on the node
  // This and the next vector are indexed like timeouts, oldest entry first.
  std::vector<int> completions;
  std::vector<DWORD> remaining;  // each message's time-out after the tick
};

class TickListChange : public QueueTest, public ::testing::WithParamInterface<ListChangeCase> {};

// One tick of 50 runs while a completion withdraws an entry, sends a new request, or does both.
// The expected values show that the countdown of the whole list comes before the first completion,
// and that an entry is looked up again before it is completed.
TEST_P(TickListChange, EveryEntryIsCountedOnceAndAWithdrawnOneIsLeftAlone) {
  const ListChangeCase& c = GetParam();
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  std::vector<std::unique_ptr<CountingMessage>> messages;
  for (size_t i = 0; i < c.timeouts.size(); ++i)
    messages.emplace_back(new CountingMessage(static_cast<DWORD>(i)));
  CountingMessage sentFromCompletion(99);
  int withdrawResult = -1;
  // Runs inside the Dispatch call below, on the same thread, so it can change the list and the
  // local results without a lock.
  messages[c.completer]->onComplete = [&](CountingMessage*) {
    if (c.withdrawn >= 0) withdrawResult = node.WithdrawRequest(messages[c.withdrawn].get());
    if (c.sends) SendUnanswered(node, sentFromCompletion, 70000);
  };
  for (size_t i = 0; i < c.timeouts.size(); ++i) SendUnanswered(node, *messages[i], c.timeouts[i]);

  Dispatch(&node, nullptr, 50);
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]->completions, c.completions[i]) << "entry " << i;
    EXPECT_EQ(messages[i]->Timeout(), c.remaining[i]) << "entry " << i;
  }
  // A result of 1 means that the entry was still pending when the completion withdrew it, even
  // where the same tick had already found it run out.
  if (c.withdrawn >= 0) {
    EXPECT_EQ(withdrawResult, 1);
  }
  if (c.sends) {
    EXPECT_EQ(sentFromCompletion.Timeout(), 70000u);  // sent after the countdown
  }
  // Clears whatever the case left pending before the messages are destroyed. The loop also meets
  // messages that were completed or withdrawn already, and the last call a message that may never
  // have been sent.
  for (auto& message : messages) node.WithdrawRequest(message.get());
  node.WithdrawRequest(&sentFromCompletion);
}

// In the second case the newest entry completes first and withdraws the middle one, whose 99950
// shows that it had been counted down by then. In the third both entries ran out, but the newer
// completes first and withdraws the older, which ends with no completion and its 10 intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickListChange,
    ::testing::Values(
        ListChangeCase{"WithdrawsTheNewerOne", {10, 100000}, 0, 1, false, {1, 0}, {10, 99950}},
        ListChangeCase{"WithdrawsTheOlderOne",
                       {100000, 100000, 10},
                       2,
                       1,
                       false,
                       {0, 0, 1},
                       {99950, 99950, 10}},
        ListChangeCase{"WithdrawsAnotherThatRanOut", {10, 20}, 1, 0, false, {0, 1}, {10, 20}},
        ListChangeCase{
            "SendsBetweenTwoThatRanOut", {10, 100000, 20}, 2, -1, true, {1, 0, 1}, {10, 99950, 20}},
        ListChangeCase{
            "WithdrawsAndSends", {100000, 10, 100000}, 1, 0, true, {0, 1, 0}, {99950, 10, 99950}}),
    [](const ::testing::TestParamInfo<ListChangeCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(DispatchTest, ReplyCompletesItsRequestAndALateOneIsReleased) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage answered(1), timedOut(2);
  SendUnanswered(node, answered, 1000);
  SendUnanswered(node, timedOut, 10);
  Dispatch(&node, nullptr, 11);
  ASSERT_EQ(timedOut.completions, 1);

  Dispatch(&node, ReplyBlock(timedOut.Sequence(), 9), 0);  // late: no entry any more
  EXPECT_EQ(timedOut.completions, 1);
  EXPECT_EQ(timedOut.ReplyCode(), ReplyTimedOut);

  Dispatch(&node, ReplyBlock(answered.Sequence(), 7), 0);
  EXPECT_EQ(answered.completions, 1);
  EXPECT_EQ(answered.ReplyCode(), 7u);
  EXPECT_STREQ(answered.Source(), Sender);
  EXPECT_STREQ(answered.Destination(), Nobody);
  EXPECT_EQ(NewestPending(node), nullptr);
}

TEST_F(DispatchTest, OfTwoRequestsWithOneSequenceTheNewerIsCompleted) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage older(1), newer(2);
  // Requests take their numbers from this shared counter; setting it to 500 before both sends
  // gives them the same one.
  SequenceCounter.next = 500;
  SendUnanswered(node, older, 1000);
  SequenceCounter.next = 500;
  SendUnanswered(node, newer, 1000);
  ASSERT_EQ(older.Sequence(), newer.Sequence());

  // Both entries match 500, and one reply completes one entry only, so the older request stays
  // pending and has to be withdrawn.
  Dispatch(&node, ReplyBlock(500, 3), 0);
  EXPECT_EQ(newer.completions, 1);
  EXPECT_EQ(older.completions, 0);
  node.WithdrawRequest(&older);
}

TEST_F(DispatchTest, PingIsAnsweredByteForByte) {
  Served<RawNode> pinger(Pinger);
  SvcNode target(Target, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  // A ping with an item: the answer carries none.
  const char names[] = "Pinger\0Target";
  // A header of 32 bytes, two names of 7 with their terminators, one item size of 4 and 3 bytes of
  // data make 53. The names start at 32 and 39, the size at 46 and the data at 50, as the header
  // below says.
  const DWORD size = 32 + 7 + 7 + 4 + 3;
  BYTE* ping = static_cast<BYTE*>(AllocateMessage(size));
  ASSERT_NE(ping, nullptr);
  memset(ping, 0, size);
  MessageHeader header = {size, 32, KindPing, 7, 32, 7, 39, 0, 0x1234, 1, 46, 50, 77};
  memcpy(ping, &header, sizeof header);
  memcpy(ping + 32, names, 14);
  const DWORD itemSize = 3;
  memcpy(ping + 46, &itemSize, 4);
  memcpy(ping + 50, "abc", 3);

  ASSERT_EQ(EnqueueMessage(ping), 1u);
  // The ping and its answer both travel through the queue, so the test has to wait before it reads
  // the captured blocks.
  ASSERT_TRUE(pinger.WaitForBlocks(1));

  // The answer is 32 + 7 + 7 = 46 bytes, with the two names exchanged: Target now comes first, at
  // 32, and Pinger second, at 39. Of the ping's last fields only the sequence number 77 comes
  // back; 0x1234, the item count and the item offsets are zero.
  const BYTE expected[46] = {46,  0,   0,  0,   32,  0,   3,   0,   7,   0,   32,  0,
                             7,   0,   39, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                             0,   0,   0,  0,   77,  0,   0,   0,   'T', 'a', 'r', 'g',
                             'e', 't', 0,  'P', 'i', 'n', 'g', 'e', 'r', 0};
  const std::vector<BYTE> answer = pinger.Blocks()[0];
  EXPECT_EQ(answer, std::vector<BYTE>(expected, expected + sizeof expected));
}

TEST_F(DispatchTest, PingWhoseNamesReachPastTheBlockIsNotAnswered) {
  Served<RawNode> pinger(Pinger);
  SvcNode target(Target, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  BYTE* ping = static_cast<BYTE*>(AllocateMessage(46));
  ASSERT_NE(ping, nullptr);
  // The receiver's name claims 200 bytes from offset 39 and would end at 239, far past the 46
  // bytes of the block.
  MessageHeader header = {46, 32, KindPing, 7, 32, 200, 39, 0, 0, 0, 0, 0, 1};
  memcpy(ping, &header, sizeof header);
  memcpy(ping + 32, "Pinger\0Target", 14);

  Dispatch(&target, ping, 0);
  // An answer sent by mistake would still be on its way; once the queue is idle, an empty list
  // proves that there was none.
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_TRUE(pinger.Blocks().empty());
}

// The answer's receiver name would start past the 16-bit offsets: a header could not describe it.
TEST_F(DispatchTest, PingWhoseAnswerTheHeaderCannotDescribeIsNotAnswered) {
  SvcNode target(Target, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  int enqueued = 0;
  // Stands in for the queue, so the count is exact as soon as Dispatch returns. It takes over the
  // block as the queue would, which is why it releases it, and reports success with 1.
  InterposeEnqueue([&](void* block) {
    ++enqueued;
    ReleaseBlock(block);
    return DWORD{1};
  });
  // This gives 65504. The answer would put this name first, at 32, so the second would start at 32
  // + 65504 = 65536, one more than a WORD holds. The ping itself is well formed: its names end at
  // 39 + 65504 = 65543, which is its size.
  const WORD receiverLength = 0xFFFF - 32 + 1;  // the answer's receiverOffset would be 65536
  const DWORD size = 32 + 7 + receiverLength;
  BYTE* ping = static_cast<BYTE*>(AllocateMessage(size));
  ASSERT_NE(ping, nullptr);
  memset(ping, 0, size);
  MessageHeader header = {size, 32, KindPing, 7, 32, receiverLength, 39, 0, 0, 0, 0, 0, 1};
  memcpy(ping, &header, sizeof header);
  memcpy(ping + 32, "Pinger\0Target", 14);

  Dispatch(&target, ping, 0);
  EXPECT_EQ(enqueued, 0);
}

TEST_F(DispatchTest, DefaultHandlerRepliesWithTheSequenceAndNoQuit) {
  Served<RawNode> pinger(Pinger);
  SvcNode target(Target, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  void* request = RequestBlock(9);
  ASSERT_NE(request, nullptr);
  DWORD sequence;
  // Read from the header before the dispatch, because the block belongs to Dispatch after that.
  memcpy(&sequence, static_cast<BYTE*>(request) + 28, 4);

  Dispatch(&target, request, 0);
  ASSERT_TRUE(pinger.WaitForBlocks(1));
  SvcMessage reply(0);
  // The parsing message takes the request's number, as the message of the real sender would have
  // it.
  reply.sequence = sequence;
  const std::vector<BYTE> block = pinger.Blocks()[0];
  ASSERT_EQ(reply.ParseReply(block.data()), 1);
  EXPECT_EQ(block[6], KindReply);
  EXPECT_EQ(reply.ReplyCode(), 0u);
  EXPECT_EQ(reply.ReplyItemCount(), 0u);
  EXPECT_STREQ(reply.Destination(), Target);  // the reply came from the node it was sent to
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

class QuittingNode : public ServiceNode {
 public:
  QuittingNode() : ServiceNode(Target, DispatchMode) {}
  int OnRequest(SvcMessage* message) override {
    message->SetReplyCode(4);
    // Zero asks for a quit message once the reply has gone out; the reply code set above travels
    // in the reply alone.
    return 0;
  }
};

TEST_F(DispatchTest, HandlerReturningZeroRepliesThenPostsQuit) {
  Served<RawNode> pinger(Pinger);
  Served<QuittingNode> target;
  // Called on the test's own thread, so the quit message lands in the queue that is read below.
  Dispatch(&target, RequestBlock(9), 0);
  ASSERT_TRUE(pinger.WaitForBlocks(1));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // The exit code is 0 and not the handler's reply code of 4.
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(DispatchTest, ReplyThatCannotBeBuiltSendsNothingAndPostsNoQuit) {
  Served<RawNode> pinger(Pinger);
  Served<QuittingNode> target;
  void* request = RequestBlock(9);
  // Set after the request has been built, so that the failure meets the reply's allocation and not
  // the request's.
  WkvipcFailAllocations(1);
  Dispatch(&target, request, 0);
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_TRUE(pinger.Blocks().empty());
  MSG msg;
  // The handler returned 0 here too, but the quit depends on a reply that was sent.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

class SuppressingNode : public ServiceNode {
 public:
  SuppressingNode() : ServiceNode(Target, DispatchMode) {}
  int OnRequest(SvcMessage* message) override {
    // The flag is added to those already set. With it the handler becomes the owner of the message
    // and may keep the pointer after it returns.
    message->SetOptionFlags(message->OptionFlags() | SuppressReply);
    kept = message;
    return 1;
  }
  SvcMessage* kept = nullptr;
};

TEST_F(DispatchTest, SuppressedReplyLeavesTheMessageToTheHandler) {
  Served<RawNode> pinger(Pinger);
  Served<SuppressingNode> target;
  Dispatch(&target, RequestBlock(9), 0);
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  EXPECT_TRUE(pinger.Blocks().empty());
  ASSERT_NE(target.kept, nullptr);
  EXPECT_EQ(target.kept->Command(), 9u);
  // The request went from Pinger to Target; the handler's message has the names exchanged already,
  // ready for a reply.
  EXPECT_STREQ(target.kept->Source(), Target);
  EXPECT_STREQ(target.kept->Destination(), Pinger);
  delete target.kept;  // still alive: Dispatch did not delete it
}

TEST_F(DispatchTest, RequestsWhileClosedAreQueuedAndReleasedWithTheNode) {
  SvcNode target(Target, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  target.requestsOpen = 0;
  Dispatch(&target, RequestBlock(9), 42);
  MutexHold hold(target.requestLock);
  ASSERT_NE(target.queuedHead, nullptr);
  EXPECT_EQ(target.queuedHead->param, 42u);
  EXPECT_EQ(target.queuedHead->next, nullptr);
}

TEST_F(DispatchTest, RawNodeGetsEveryBlockAndTick) {
  Served<RawNode> raw(Pinger);
  Dispatch(&raw, RequestBlock(9), 17);
  Dispatch(&raw, nullptr, 5);  // a tick: passed on, nothing else
  // The tick brought no block, so only the request was recorded.
  ASSERT_EQ(raw.Blocks().size(), 1u);
  EXPECT_EQ(raw.Params()[0], 17u);
}

struct RefusedBlock {
  const char* what;  // also the case's name
  MessageHeader header;
};

class RefusedBlocks : public QueueTest, public ::testing::WithParamInterface<RefusedBlock> {};

// A pending request serves as the probe: a block that was wrongly taken for a reply would complete
// it.
TEST_P(RefusedBlocks, AreReleasedAndChangeNothing) {
  SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  CountingMessage message(1);
  SendUnanswered(node, message, 1000);
  MessageHeader header = GetParam().header;
  // The number matches the pending request, so a mismatch cannot be the reason for the refusal;
  // only the malformed field can.
  header.sequence = message.Sequence();
  // The allocation is 64 bytes in every case, whatever size the header claims.
  BYTE* block = static_cast<BYTE*>(AllocateMessage(64));
  ASSERT_NE(block, nullptr);
  memset(block, 0, 64);
  memcpy(block, &header, sizeof header);

  Dispatch(&node, block, 0);
  EXPECT_EQ(message.completions, 0) << GetParam().what;
  node.WithdrawRequest(&message);
}

// The sender's name would start at 90, past the 64 bytes. Nine sizes of 4 bytes from 34 would end
// at 70, also past them. The last header claims 20 bytes in all, less than its own 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBlocks,
    ::testing::Values(
        RefusedBlock{"UnknownKind", {64, 32, 7, 1, 32, 1, 33, 0, 0, 0, 34, 34, 0}},
        RefusedBlock{"SenderNamePastTheEnd", {64, 32, KindReply, 1, 90, 1, 33, 0, 0, 0, 0, 0, 0}},
        RefusedBlock{"SizeTablePastTheEnd", {64, 32, KindReply, 1, 32, 1, 33, 0, 0, 9, 34, 70, 0}},
        RefusedBlock{"ShorterThanAHeader", {20, 32, KindReply, 1, 32, 1, 33, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RefusedBlock>& info) {
      return std::string(info.param.what);
    });

TEST_F(DispatchTest, DestroyedNodeFreesWhatIsStillPending) {
  std::atomic<int> deleted{0};
  {
    SvcNode node(Sender, UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    CountingMessage* owned = new CountingMessage(1, &deleted);
    owned->SetDestination(Nobody);
    ASSERT_EQ(node.SendRequest(owned, nullptr, NoWait, ViaEnqueue, DeleteWhenDone), 1);
    ASSERT_NE(NewestPending(node), nullptr);
  }
  EXPECT_EQ(deleted, 1);  // the exchange owned it; nothing completed it
  EXPECT_TRUE(CallLogHas("DeleteSvcNode(Sender)"));
}

}  // namespace
