// The trace: each event on the queue reaches the sink with its block, the ready-made sink writes
// one decoded line per event, and the description of a block never reads outside it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "wkvipc_test_support.h"

namespace wkvipc_test {
namespace {

struct Scenario {
  const char* what;
  // Called once the receiver and the recorder are in place and before the block is enqueued, so it
  // can set up the refusal or fault that this block is to meet.
  void (*arrange)();
  BlockFields block;
  // The exact sequence expected, compared in order and length.
  std::vector<std::string> events;
};

// Names the case in test names and messages.
void PrintTo(const Scenario& value, std::ostream* out) { *out << value.what; }

class TraceOfOneBlock : public QueueCase, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    QueueCase::SetUp();
    WkvipcSetTickPeriod(0);
    // Starts delivery, without which an accepted block would stay queued. A failure here makes
    // gtest skip the test body.
    ASSERT_EQ(InitApplication(), 1u);
  }
};

TEST_P(TraceOfOneBlock, ShowsEachEventWithTheBlock) {
  RecordingNode receiver("B");
  TraceRecorder trace;
  GetParam().arrange();
  void* block = MakeBlock(GetParam().block);
  // A refused block still belongs to the caller and is freed here; an accepted one belongs to the
  // queue and must not be touched again.
  if (EnqueueMessage(block) == 0) FreeMessage(block);
  // Delivery happens on another thread, so the trace is complete only once the queue is idle.
  ASSERT_EQ(WkvipcWaitIdle(PatienceMs), 1u);

  EXPECT_EQ(trace.Events(), GetParam().events);
  // A result of 0 means that the description starts with the names, for example "A -> Nobody" for
  // the unknown receiver.
  for (const std::string& description : trace.Descriptions())
    EXPECT_EQ(description.find("A -> " + GetParam().block.receiver), 0u) << description;
}

// The fault scenarios send a reply, since the fault is set for replies; the others keep the
// default kind. A duplicated block is enqueued once but delivered twice.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, TraceOfOneBlock,
    ::testing::Values(
        Scenario{"Delivered", [] {}, {"A", "B"}, {"enqueue", "deliver"}},
        Scenario{"UnknownReceiver", [] {}, {"A", "Nobody"}, {"enqueue", "unknown-receiver"}},
        Scenario{"Refused", [] { WkvipcRefuseEnqueues(1); }, {"A", "B"}, {"refuse"}},
        Scenario{"Dropped",
                 [] { WkvipcFaultReplies(WkvipcDrop, 1, 0); },
                 {"A", "B", KindReply},
                 {"enqueue", "drop"}},
        Scenario{"Delayed",
                 [] { WkvipcFaultReplies(WkvipcDelay, 1, 5); },
                 {"A", "B", KindReply},
                 {"enqueue", "delay", "deliver"}},
        Scenario{"Duplicated",
                 [] { WkvipcFaultReplies(WkvipcDuplicate, 1, 0); },
                 {"A", "B", KindReply},
                 {"enqueue", "duplicate", "deliver", "deliver"}}));

class Trace : public QueueCase {};

TEST_F(Trace, ShowsAnInvalidBlockAndABlockDiscardedAtTermination) {
  TraceRecorder trace;
  // Memory that did not come from the queue's allocator, so enqueuing must answer 0 and the trace
  // must not describe its contents.
  int notABlock[16] = {};
  EXPECT_EQ(EnqueueMessage(notABlock), 0u);
  void* block = MakeBlock({"A", "B"});
  ASSERT_EQ(EnqueueMessage(block), 1u);  // no delivery thread yet
  // The block is still queued, so termination discards it. The queue owns it by then, and the test
  // does not free it.
  ASSERT_EQ(TermApplication(), 1u);

  EXPECT_EQ(trace.Events(), (std::vector<std::string>{"invalid", "enqueue", "discard"}));
  EXPECT_EQ(trace.Descriptions()[0], "no block");  // never read
  EXPECT_EQ(trace.Descriptions()[2].find("A -> B request"), 0u);
}

// Needs a context that points to a std::atomic<int>; the event and the block are ignored.
void IPCAPI CountEvents(void* context, const char*, const void*) {
  ++*static_cast<std::atomic<int>*>(context);
}

TEST_F(Trace, ReplacedSinkIsNotCalledAgain) {
  // Delivery now happens inside EnqueueMessage, so the counts can be checked right after it
  // without waiting.
  WkvipcSetSynchronousDelivery(1);
  RecordingNode receiver("B");
  std::atomic<int> first{0}, second{0};
  WkvipcSetTraceSink(CountEvents, &first);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  EXPECT_EQ(first, 2);  // enqueue, deliver
  WkvipcSetTraceSink(CountEvents, &second);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  WkvipcSetTraceSink(nullptr, nullptr);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"A", "B"})), 1u);
  // Three blocks were delivered, but each counter saw only the two events of the block sent while
  // it was installed.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(receiver.Deliveries().size(), 3u);
}

TEST_F(Trace, DescribesEveryFieldOfABlock) {
  // The code is shown as eight hex digits, the sequence in decimal, and the items by their sizes,
  // 5 for "hello" and 110 for the long one.
  void* block =
      MakeBlock({"PagerAction", "SvcMgr", KindRequest, 0x101, 7, {"hello", std::string(110, 'x')}});
  EXPECT_EQ(Describe(block),
            "PagerAction -> SvcMgr request code 0x00000101 seq 7 items 2 (5, 110)");
  FreeMessage(block);

  // Covers an empty receiver, a code with its top bit set, and a sequence above 2147483647, which
  // a signed 32-bit format would show as negative.
  block = MakeBlock({"SerialBase", "", KindPingReply, 0xFFFF0002u, 4000000000u});
  EXPECT_EQ(Describe(block),
            "SerialBase -> <none> ping-reply code 0xFFFF0002 seq 4000000000 items 0");
  FreeMessage(block);
}

TEST_F(Trace, NamesEachKindAndShowsTheNumberOfAnyOther) {
  const struct {
    WORD kind;
    const char* name;
  } kinds[] = {{KindRequest, "request"},      {KindReply, "reply"}, {KindPing, "ping"},
               {KindPingReply, "ping-reply"}, {4, "kind-4"},        {0xFFFF, "kind-65535"}};
  // Kinds 4 and 0xFFFF have no name and fall back to their decimal number; 65535 is the largest a
  // WORD holds.
  for (const auto& expected : kinds) {
    void* block = MakeBlock({"A", "B", expected.kind, 0, 1});
    EXPECT_EQ(Describe(block),
              std::string("A -> B ") + expected.name + " code 0x00000000 seq 1 items 0");
    FreeMessage(block);
  }
}

// The names come from whoever built the block, and the description ends up on a terminal:
// every byte that is not printable, and the backslash, is shown as \xNN.
TEST_F(Trace, EscapesTheBytesOfNamesThatAreNotPrintable) {
  // Printable characters such as "]0;x" pass through unchanged, while the newline becomes \x0a.
  // Escaping the backslash as \x5c keeps a literal "\x07" in a name distinct from an escaped byte.
  void* block = MakeBlock({"A\x1b]0;x\x07\n", "B\\\xff"});
  EXPECT_EQ(Describe(block),
            "A\\x1b]0;x\\x07\\x0a -> B\\x5c\\xff request code 0x00000000 seq 1 items 0");
  FreeMessage(block);
}

TEST_F(Trace, CutsALongListOfSizes) {
  // Ten items of two bytes each: the count still says 10, but only the first eight sizes are
  // listed before the dots.
  void* block = MakeBlock({"A", "B", 9, 0, 1, std::vector<std::string>(10, "ab")});
  EXPECT_EQ(Describe(block),
            "A -> B kind-9 code 0x00000000 seq 1 items 10 (2, 2, 2, 2, 2, 2, 2, 2, ...)");
  FreeMessage(block);
}

// A block of exactly totalLength bytes with one field pointing outside it: the description
// says so, and the sanitizers see that nothing outside was read.
struct Corruption {
  const char* what;
  // Changes a copy of the header, which the test then writes back over the block's own. The
  // allocation keeps its size, so the altered field disagrees with the real memory.
  void (*corrupt)(MessageHeader& header);
  const char* expected;
};

// Names the case in test names and messages.
void PrintTo(const Corruption& value, std::ostream* out) { *out << value.what; }

class DescriptionOfACorruptBlock : public QueueCase,
                                   public ::testing::WithParamInterface<Corruption> {};

TEST_P(DescriptionOfACorruptBlock, MarksTheFieldAndStaysInside) {
  char* block = static_cast<char*>(MakeBlock({"A", "B", KindRequest, 0, 1, {"item"}}));
  MessageHeader header = HeaderOf(block);
  GetParam().corrupt(header);
  memcpy(block, &header, sizeof header);
  EXPECT_EQ(Describe(block), GetParam().expected);
  FreeMessage(block);
}

// A total length of 12 is shorter than the header, so nothing else is decoded. The other cases
// spoil one field and expect the rest to be shown as usual. A size table at offset 2 lies inside
// the block but overlaps the header, so it is marked too.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, DescriptionOfACorruptBlock,
    ::testing::Values(Corruption{"ShortTotalLength", [](MessageHeader& h) { h.totalLength = 12; },
                                 "<malformed: totalLength 12>"},
                      Corruption{"SenderOutside", [](MessageHeader& h) { h.senderOffset = 0xFFFE; },
                                 "<malformed> -> B request code 0x00000000 seq 1 items 1 (4)"},
                      Corruption{"ReceiverTooLong",
                                 [](MessageHeader& h) { h.receiverLength = 200; },
                                 "A -> <malformed> request code 0x00000000 seq 1 items 1 (4)"},
                      Corruption{"SizeTableOutside", [](MessageHeader& h) { h.itemCount = 500; },
                                 "A -> B request code 0x00000000 seq 1 items 500 (<malformed>)"},
                      Corruption{"SizeTableInHeader",
                                 [](MessageHeader& h) { h.sizeTableOffset = 2; },
                                 "A -> B request code 0x00000000 seq 1 items 1 (<malformed>)"}));

TEST_F(Trace, ReadyMadeSinkWritesOneDecodedLinePerEvent) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  WkvipcSetSynchronousDelivery(1);
  RecordingNode receiver("SvcMgr");
  WkvipcSetTraceSink(&WkvipcWriteTraceLine, file);
  ASSERT_EQ(EnqueueMessage(MakeBlock({"PagerAction", "SvcMgr", KindRequest, 0x101, 3, {"x"}})), 1u);
  // Removed before the file is read and closed, so that no later event writes to it.
  WkvipcSetTraceSink(nullptr, nullptr);

  // Besides going back to the start, a stream needs repositioning between writing and reading.
  rewind(file);
  std::vector<std::string> lines;
  // Must hold a whole line: fgets would split a longer one and upset the count of two.
  char line[256];
  while (fgets(line, sizeof line, file) != nullptr) lines.push_back(line);
  fclose(file);
  // Ends with a newline because fgets keeps it.
  const std::string decoded = "PagerAction -> SvcMgr request code 0x00000101 seq 3 items 1 (1)\n";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "wkvipc enqueue          " + decoded);
  EXPECT_EQ(lines[1], "wkvipc deliver          " + decoded);
}

}  // namespace
}  // namespace wkvipc_test
