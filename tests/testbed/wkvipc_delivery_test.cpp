// Delivery: blocks reach their receiver's dispatcher on the delivery thread (or, when asked,
// inside the sender's enqueue call), in order, with param 0; blocks for unknown receivers and
// blocks still waiting at TermApplication are released and counted; unsound blocks are refused
// and stay with their sender.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

// Each case makes recording nodes, enqueues blocks built by MakeBlock, waits until the queue is
// idle or the node has its deliveries, and then compares what the nodes recorded with the queue's
// counters. This fixture starts the queue before the case body, with manual ticks only;
// DeliveryBeforeStart leaves the start to the case, so that blocks can be seen waiting. An
// accepted block belongs to the queue and then to its receiver, while a refused one must still be
// freed by the case.
class DeliveryTest : public QueueCase {
 protected:
  void SetUp() override {
    QueueCase::SetUp();
    // The period is set before the start, so no timed tick can mix with the calls a case inspects.
    // If the start fails, the ASSERT in SetUp makes GoogleTest skip the case body.
    WkvipcSetTickPeriod(0);
    ASSERT_EQ(InitApplication(), 1u);
  }
};

// Fits the two-argument form to the one-argument EnqueueMessageProc, so that both forms can stand
// in the same table.
DWORD IPCAPI EnqueueThroughSecondForm(void* block) { return EnqueueMessage2(block, 1); }

struct EnqueueForm {
  const char* what;
  EnqueueMessageProc enqueue;
};

// Names the case in test names and messages.
void PrintTo(const EnqueueForm& value, std::ostream* out) { *out << value.what; }

class DeliveryThroughEitherEnqueue : public DeliveryTest,
                                     public ::testing::WithParamInterface<EnqueueForm> {};

TEST_P(DeliveryThroughEitherEnqueue, BlockReachesReceiverOnDeliveryThreadWithParamZero) {
  RecordingNode receiver("B");
  void* block = MakeBlock({"A", "B", KindRequest, 0x101, 42, {"item"}});
  // Copied before the enqueue: once the block is accepted, the receiver may release it at any
  // moment. The explicit length keeps the zero bytes that a C string would stop at.
  const std::string sent(static_cast<const char*>(block), TotalLength(block));

  ASSERT_EQ(GetParam().enqueue(block), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));

  const RecordingNode::Call call = receiver.Deliveries()[0];
  EXPECT_NE(call.thread, std::this_thread::get_id());
  EXPECT_EQ(call.param, 0u);
  // Compares addresses only, showing that the receiver gets the sender's own block and not a copy.
  EXPECT_EQ(call.block, block);
  EXPECT_EQ(call.bytes, sent);
  // A recorded delivery does not mean that the dispatch is over, so the counters are read only
  // once the queue is idle.
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Counters().delivered, 1u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, DeliveryThroughEitherEnqueue,
                         ::testing::Values(EnqueueForm{"EnqueueMessage", &EnqueueMessage},
                                           EnqueueForm{"EnqueueMessage2",
                                                       &EnqueueThroughSecondForm}));

TEST_F(DeliveryTest, BlocksReachTheirReceiversInTheOrderAccepted) {
  RecordingNode first("B");
  RecordingNode second("C");
  // Odd sequences go to "B" and even ones to "C", so the two streams interleave. The lists below
  // prove the order within each receiver, not the order between them.
  for (DWORD sequence = 1; sequence <= 20; ++sequence)
    ASSERT_EQ(EnqueueMessage(MakeBlock({"A", sequence % 2 ? "B" : "C", KindRequest, 0, sequence})),
              1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  std::vector<DWORD> atFirst, atSecond;
  for (const RecordingNode::Call& call : first.Deliveries()) atFirst.push_back(call.sequence);
  for (const RecordingNode::Call& call : second.Deliveries()) atSecond.push_back(call.sequence);
  EXPECT_EQ(atFirst, (std::vector<DWORD>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
  EXPECT_EQ(atSecond, (std::vector<DWORD>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
}

// The enqueue still returns 1: an unknown receiver is found at delivery, not at acceptance. The
// sender has given the block up by then, so the queue must release it.
TEST_F(DeliveryTest, BlockForUnknownReceiverIsReleasedAndCounted) {
  RecordingNode bystander("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "Nobody"})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  EXPECT_EQ(Counters().unknownReceivers, 1u);
  EXPECT_EQ(Counters().delivered, 0u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
  EXPECT_TRUE(bystander.Calls().empty());
}

// One name differs only in case and the other only by an added character, so neither a caseless
// nor a prefix match would pass.
TEST_F(DeliveryTest, ReceiverNamesMatchExactly) {
  RecordingNode receiver("SvcMgr");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "svcmgr"})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "SvcMgr2"})), 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_EQ(Counters().unknownReceivers, 2u);
  EXPECT_TRUE(receiver.Calls().empty());
}

TEST_F(DeliveryTest, SynchronousDeliveryDispatchesInsideTheEnqueueCall) {
  // The flag is up only while EnqueueMessage runs, so the handler can see it raised only if it is
  // called within that call. Both flags are declared before the node whose handler refers to them,
  // and so outlive it.
  std::atomic<bool> insideEnqueue{false};
  std::atomic<bool> sawInside{false};
  RecordingNode receiver("B", [&](void*, DWORD) { sawInside = insideEnqueue.load(); });
  WkvipcSetSynchronousDelivery(1);

  insideEnqueue = true;
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  insideEnqueue = false;

  // No wait is needed here: in this mode the delivery is over when the enqueue returns.
  ASSERT_EQ(receiver.Deliveries().size(), 1u);
  EXPECT_TRUE(sawInside);
  EXPECT_EQ(receiver.Deliveries()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

TEST_F(DeliveryTest, SynchronousReplyFromInsideADispatchIsDeliveredBeforeTheRequestReturns) {
  // The node "B" answers each request from inside its dispatch; in synchronous mode the answer
  // reaches "A" while A's own enqueue call is still running.
  WkvipcSetSynchronousDelivery(1);
  RecordingNode requester("A");
  // The handler can also be called without a block, and HeaderOf needs one. The reply takes over
  // the request's sequence, 9 in this case, which is how the requester's record is matched below.
  RecordingNode answerer("B", [](void* block, DWORD) {
    if (block != nullptr)
      EnqueueMessage(MakeBlock({"B", "A", KindReply, 0, HeaderOf(block).sequence}));
  });

  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B", KindRequest, 0, 9})), 1u);

  ASSERT_EQ(requester.Deliveries().size(), 1u);
  EXPECT_EQ(requester.Deliveries()[0].kind, KindReply);
  EXPECT_EQ(requester.Deliveries()[0].sequence, 9u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

// One way to spoil a sound block (A -> B, one item) after it was made.
struct Spoiling {
  const char* what;
  void (*spoil)(MessageHeader& header, char* block);
};

// Names the case in test names and messages.
void PrintTo(const Spoiling& value, std::ostream* out) { *out << value.what; }

class InvalidBlock : public DeliveryTest, public ::testing::WithParamInterface<Spoiling> {};

TEST_P(InvalidBlock, IsRefusedAndStaysWithItsSender) {
  RecordingNode receiver("B");
  char* block = static_cast<char*>(MakeBlock({"A", "B", KindRequest, 0, 1, {"item"}}));
  // The row changes a copy of the header, which is then written back over the block's start. A row
  // that changes the text behind the header writes to the block itself, and the copy back does not
  // undo that.
  MessageHeader header = HeaderOf(block);
  GetParam().spoil(header, block);
  memcpy(block, &header, sizeof header);

  EXPECT_EQ(EnqueueMessage(block), 0u);

  EXPECT_EQ(Counters().invalid, 1u);
  EXPECT_EQ(Counters().enqueued, 0u);
  EXPECT_EQ(FreeMessage(block), 1u);  // still the sender's
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
  // Makes sure nothing is still on its way before the receiver's empty record is taken as proof.
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_TRUE(receiver.Calls().empty());
}

// Each row breaks one rule about the lengths or the receiver's name. With the receiver "B" at
// receiverOffset, its closing zero is at receiverOffset + 1: ReceiverWithoutNul overwrites that
// byte, and ReceiverCutByTotalLength ends the block just before it.
INSTANTIATE_TEST_SUITE_P(
    Spoilings, InvalidBlock,
    ::testing::Values(
        Spoiling{"TotalLengthBeyondAllocation", [](MessageHeader& h, char*) { ++h.totalLength; }},
        Spoiling{"TotalLengthBelowHeader", [](MessageHeader& h, char*) { h.totalLength = 31; }},
        Spoiling{"ReceiverInsideHeader", [](MessageHeader& h, char*) { h.receiverOffset = 20; }},
        Spoiling{"ReceiverBeyondTotalLength",
                 [](MessageHeader& h, char*) { h.receiverOffset = 0xFFF0; }},
        Spoiling{"ReceiverLengthZero", [](MessageHeader& h, char*) { h.receiverLength = 0; }},
        Spoiling{"ReceiverWithoutNul",
                 [](MessageHeader& h, char* b) { b[h.receiverOffset + 1] = 'x'; }},
        Spoiling{"ReceiverCutByTotalLength",
                 [](MessageHeader& h, char*) { h.totalLength = h.receiverOffset + 1; }}));

// The block comes from the queue's own allocator, so it is not refused as a foreign pointer, and
// its sender can still release it.
TEST_F(DeliveryTest, BlockShorterThanAHeaderIsRefused) {
  void* block = AllocateMessage(16);
  ASSERT_NE(block, nullptr);
  memset(block, 0, 16);
  EXPECT_EQ(EnqueueMessage(block), 0u);
  EXPECT_EQ(Counters().invalid, 1u);
  EXPECT_EQ(FreeMessage(block), 1u);
}

TEST_F(DeliveryTest, PointerFromElsewhereIsRefusedUnread) {
  // Filled so that it would pass as a block addressed to "B" if the queue trusted it.
  RecordingNode receiver("B");
  BlockFields fields{"A", "B"};
  void* real = MakeBlock(fields);
  // Must hold the whole block, which short names and no items keep small.
  char foreign[64] = {};
  memcpy(foreign, real, TotalLength(real));
  FreeMessage(real);

  EXPECT_EQ(EnqueueMessage(foreign), 0u);
  EXPECT_EQ(Counters().invalid, 1u);
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);
  EXPECT_TRUE(receiver.Calls().empty());
}

// Derives from QueueCase rather than DeliveryTest, because the set-up of the latter would already
// have started the delivery thread.
class DeliveryBeforeStart : public QueueCase {};

TEST_F(DeliveryBeforeStart, BlocksWaitForInitApplicationAndAreThenDelivered) {
  RecordingNode receiver("B");
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  EXPECT_EQ(WkvipcWaitIdle(50), 0u);  // no delivery thread yet: it cannot become idle
  EXPECT_TRUE(receiver.Calls().empty());

  ASSERT_EQ(InitApplication(), 1u);
  ASSERT_TRUE(receiver.WaitForDeliveries(1));
  // The sequence 1 is the one MakeBlock gives when the case names none.
  EXPECT_EQ(receiver.Deliveries()[0].sequence, 1u);
}

// A second acceptance would put one block on the queue twice, to be delivered and released twice.
// The refusal counts as invalid and leaves the first enqueue standing.
TEST_F(DeliveryBeforeStart, BlockAlreadyQueuedCannotBeEnqueuedAgain) {
  void* block = MakeBlock({"A", "B"});
  ASSERT_EQ(EnqueueMessage(block), 1u);
  EXPECT_EQ(EnqueueMessage(block), 0u);
  EXPECT_EQ(Counters().enqueued, 1u);
  EXPECT_EQ(Counters().invalid, 1u);
}

// InitApplication is never called here, so both blocks are certain to be waiting still.
// TermApplication succeeds all the same and releases them itself, as their sender gave them up on
// enqueue.
TEST_F(DeliveryBeforeStart, TermApplicationDiscardsWaitingBlocks) {
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "C"})), 1u);
  ASSERT_EQ(TermApplication(), 1u);
  EXPECT_EQ(Counters().discarded, 2u);
  EXPECT_EQ(Counters().blocksOutstanding, 0u);
}

}  // namespace
}  // namespace wkvipc_test
