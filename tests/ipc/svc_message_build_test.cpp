// Building blocks: the exact bytes of a request and a reply, names, empty items, the 16-bit and
// 32-bit limits, FreeItemsOnBuild, and a block that cannot be had.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>

#include "local_block_exports.h"
#include "message_header.h"
#include "message_test_support.h"
#include "sequence_counter.h"
#include "svc_message.h"

namespace {

// Checks the exact bytes that BuildRequest and BuildReply produce: a test fills a message, builds
// it and compares the block with a literal or with one from MakeBlock. A request build takes the
// next number from SequenceCounter even when it yields no block, so tests that spell out every
// byte set the counter first, and request comparisons with MakeBlock read Sequence() after the
// build. A reply reuses the number the message already has. The limit cases run through both
// builders with one shared Fill and Check.
Bytes Concat(Bytes head, const std::string& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

using BuildRequestTest = MessageTest;

TEST_F(BuildRequestTest, MessageWithoutNamesOrItemsBuilds34Bytes) {
  // The counter's next value goes into the request as it stands, so a fixed number makes the last
  // header field predictable. Its four different bytes, like those of the command, show the
  // little-endian order: 0x44332211 is stored as 11 22 33 44.
  SequenceCounter.next = 0x44332211;
  SvcMessage message(0x0A0B0C0D);
  Bytes expected = {
      0x22, 0x00, 0x00, 0x00,  // totalLength 34
      0x20, 0x00,              // headerSize
      0x00, 0x00,              // kind: request
      0x01, 0x00, 0x20, 0x00,  // sender: 1 byte at 32
      0x01, 0x00, 0x21, 0x00,  // receiver: 1 byte at 33
      0x00, 0x00,              // reserved
      0x0D, 0x0C, 0x0B, 0x0A,  // code
      0x00, 0x00,              // itemCount
      0x22, 0x00, 0x22, 0x00,  // sizeTableOffset, dataOffset: 34
      0x11, 0x22, 0x33, 0x44,  // sequence
      0x00, 0x00,              // the two empty names
  };
  EXPECT_EQ(TakeBlock(message.BuildRequest()), expected);
}

TEST_F(BuildRequestTest, FirstForwardingRequestBuilds66Bytes) {
  SequenceCounter.next = 0x0000BEEF;
  SvcMessage message(257);
  message.SetSource("PagerAction");
  message.SetDestination("SvcMgr");
  message.AddRequestItem("SerialBase", 11);
  Bytes header = {
      0x42, 0x00, 0x00, 0x00,  // totalLength 66
      0x20, 0x00, 0x00, 0x00,  // headerSize, kind
      0x0C, 0x00, 0x20, 0x00,  // sender: 12 bytes at 32
      0x07, 0x00, 0x2C, 0x00,  // receiver: 7 bytes at 44
      0x00, 0x00,              // reserved
      0x01, 0x01, 0x00, 0x00,  // code 257
      0x01, 0x00,              // itemCount
      0x33, 0x00, 0x37, 0x00,  // sizeTableOffset 51, dataOffset 55
      0xEF, 0xBE, 0x00, 0x00,  // sequence
  };
  // The length is spelled out because a string made from a bare literal would stop at the first
  // NUL. 19 is 12 bytes for PagerAction and 7 for SvcMgr, each with its NUL, so the names end at
  // 32 + 19 = 51, where the size table starts.
  Bytes expected = Concat(header, std::string("PagerAction\0SvcMgr\0", 19));
  expected.insert(expected.end(), {0x0B, 0x00, 0x00, 0x00});
  expected = Concat(expected, std::string("SerialBase\0", 11));
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(TakeBlock(message.BuildRequest()), expected);
}

TEST_F(BuildRequestTest, ItemsGoInOrderWithTheirSizes) {
  SvcMessage message(211);
  message.SetSource("PagerAction");
  message.SetDestination("SerialBase");
  message.AddRequestItem("first", 5);
  message.AddRequestItem("", 0);
  message.AddRequestItem("th\0rd", 5);
  Bytes block = TakeBlock(message.BuildRequest());
  // Sequence() has to be read after the build, because the build is what assigns it. The third
  // item has a NUL in the middle and would be cut short if sizes came from the text rather than
  // from the caller.
  EXPECT_EQ(block, MakeBlock(KindRequest, 211, message.Sequence(), "PagerAction", "SerialBase",
                             {"first", "", std::string("th\0rd", 5)}));
}

TEST_F(BuildRequestTest, ZeroLengthItemHasATableEntryAndNoBytes) {
  SvcMessage message(1);
  message.AddRequestItem("", 0);
  Bytes block = TakeBlock(message.BuildRequest());
  ASSERT_EQ(block.size(), 38u);
  EXPECT_EQ(Get16(block, AtItemCount), 1);
  EXPECT_EQ(Get32(block, 34), 0u);
  EXPECT_EQ(Get16(block, AtDataOffset), 38);
}

TEST_F(BuildRequestTest, EmptyAndAbsentNamesGiveTheSameBlock) {
  SequenceCounter.next = 9;
  SvcMessage absent(4);
  SvcMessage empty(4);
  empty.SetSource("");
  empty.SetDestination("");
  Bytes fromAbsent = TakeBlock(absent.BuildRequest());
  // The first build moved the counter on to 10, so it is set back; otherwise the two blocks would
  // differ in their sequence field.
  SequenceCounter.next = 9;
  EXPECT_EQ(TakeBlock(empty.BuildRequest()), fromAbsent);
}

TEST_F(BuildRequestTest, SettingNoNameDropsTheName) {
  SvcMessage message(4);
  message.SetSource("PagerAction");
  message.SetDestination("SvcMgr");
  message.SetSource(nullptr);
  message.SetDestination(nullptr);
  EXPECT_EQ(message.Source(), nullptr);
  EXPECT_EQ(message.Destination(), nullptr);
  EXPECT_EQ(TakeBlock(message.BuildRequest()).size(), 34u);
}

TEST_F(BuildRequestTest, NameMayBeReplacedByItself) {
  SvcMessage message(4);
  message.SetSource("PagerAction");
  // The argument points into the name the message itself holds. A setter that released the old
  // name before copying the new one would read freed memory here.
  message.SetSource(message.Source());
  EXPECT_STREQ(message.Source(), "PagerAction");
}

TEST_F(BuildRequestTest, ItemBytesAreNotBoundByTheSixteenBitLimit) {
  SvcMessage message(4);
  // 70000 does not fit in 16 bits, yet the item is allowed: its size stands in a 32-bit table
  // entry, and the header's offsets only have to reach the start of the data, here 38.
  std::string large(70000, 'x');
  message.AddRequestItem(large.data(), DWORD(large.size()));
  Bytes block = TakeBlock(message.BuildRequest());
  ASSERT_EQ(block.size(), 34u + 4 + 70000);
  EXPECT_EQ(Get32(block, 34), 70000u);
  EXPECT_EQ(block.back(), 'x');
}

TEST_F(BuildRequestTest, AllocationFailureYieldsNoBlockButTakesTheSequenceNumber) {
  SequenceCounter.next = 500;
  SvcMessage message(4);
  message.SetOptionFlags(FreeItemsOnBuild);
  message.AddRequestItem("kept", 4);
  FailBlockAllocation(1);
  EXPECT_EQ(message.BuildRequest(), nullptr);
  EXPECT_EQ(message.Sequence(), 500u);
  EXPECT_EQ(SequenceCounter.next.load(), 501u);
  // The item must outlive a failed build even with FreeItemsOnBuild set, since no block holds its
  // bytes. That lets the second call below send it after all, under a fresh number, 501.
  ASSERT_EQ(message.RequestItemCount(), 1u);
  ASSERT_EQ(message.RequestItemSize(0), 4u);
  EXPECT_EQ(memcmp(message.RequestItem(0), "kept", 4), 0);

  Bytes block = TakeBlock(message.BuildRequest());
  EXPECT_EQ(Get32(block, AtSequence), 501u);
  EXPECT_EQ(Get32(block, 34), 4u);
}

TEST_F(BuildRequestTest, FreeItemsOnBuildReleasesEachItemOnceInTheBlock) {
  SvcMessage message(4);
  message.SetOptionFlags(FreeItemsOnBuild);
  message.AddRequestItem("abc", 3);
  message.AddRequestItem("defgh", 5);
  Bytes first = TakeBlock(message.BuildRequest());
  EXPECT_EQ(first, MakeBlock(KindRequest, 4, message.Sequence(), "", "", {"abc", "defgh"}));
  // Releasing an item drops its bytes and sets its size to 0 but keeps its entry in the list. A
  // second build therefore describes two empty items rather than none.
  ASSERT_EQ(message.RequestItemCount(), 2u);
  for (DWORD i = 0; i < 2; ++i) {
    EXPECT_EQ(message.RequestItem(i), nullptr);
    EXPECT_EQ(message.RequestItemSize(i), 0u);
  }
  Bytes second = TakeBlock(message.BuildRequest());
  EXPECT_EQ(second, MakeBlock(KindRequest, 4, message.Sequence(), "", "", {"", ""}));
}

TEST_F(BuildRequestTest, WithoutFreeItemsOnBuildItemsStay) {
  SvcMessage message(4);
  message.AddRequestItem("abc", 3);
  TakeBlock(message.BuildRequest());
  Bytes second = TakeBlock(message.BuildRequest());
  EXPECT_EQ(second, MakeBlock(KindRequest, 4, message.Sequence(), "", "", {"abc"}));
}

TEST_F(BuildRequestTest, TotalLengthBeyond32BitsIsRefused) {
  SvcMessage message(4);
  // The builder must refuse from the sizes alone, before it reads any item.
  message.AttachRequestItem(new BYTE[1], 0xFFFFFFE0u);
  // The sum is 32 for the header, 2 for the names, 4 for the table and 0xFFFFFFE0 for the item:
  // 0x100000006, which would wrap to 6 in 32 bits. The unchanged allocation count shows that the
  // builder gave up before asking for memory.
  DWORD asked = BlockAllocationsAsked();
  DWORD sequence = SequenceCounter.next;
  EXPECT_EQ(message.BuildRequest(), nullptr);
  EXPECT_EQ(BlockAllocationsAsked(), asked);
  EXPECT_EQ(message.Sequence(), sequence);
}

// The header, both names and the size table must end by byte 65535.
struct LimitCase {
  const char* name;
  size_t sourceLength;  // characters, without the NUL
  size_t destinationLength;
  DWORD itemCount;
  bool builds;
};

// Test names and failure reports show the case by its name.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class SixteenBitLimitTest : public MessageTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void Fill(SvcMessage& message, bool replyItems) {
    const LimitCase& limit = GetParam();
    // The temporary string is gone when the statement ends, so this counts on the setter keeping a
    // copy.
    message.SetSource(std::string(limit.sourceLength, 's').c_str());
    message.SetDestination(std::string(limit.destinationLength, 'd').c_str());
    for (DWORD i = 0; i < limit.itemCount; ++i) {
      if (replyItems) {
        message.AddReplyItem("i", 1);
      } else {
        message.AddRequestItem("i", 1);
      }
    }
  }
  void Check(void* block) {
    const LimitCase& limit = GetParam();
    if (!limit.builds) {
      EXPECT_EQ(block, nullptr);
      return;
    }
    Bytes bytes = TakeBlock(block);
    // Each name brings one NUL and each item one 4-byte entry. The items are 1 byte long, so the
    // block ends itemCount bytes after the table, which may lie past 65535: 16375 items give a
    // table end of 65535 and a block of 81910 bytes.
    size_t tableEnd =
        32 + limit.sourceLength + 1 + limit.destinationLength + 1 + 4 * limit.itemCount;
    ASSERT_EQ(bytes.size(), tableEnd + limit.itemCount);
    EXPECT_EQ(Get16(bytes, AtDataOffset), tableEnd);
    EXPECT_EQ(Get16(bytes, AtItemCount), limit.itemCount);
  }
};

TEST_P(SixteenBitLimitTest, BuildRequestRefusesWhatTheHeaderCannotDescribe) {
  SvcMessage message(4);
  Fill(message, false);
  DWORD asked = BlockAllocationsAsked();
  DWORD sequence = SequenceCounter.next;
  void* block = message.BuildRequest();
  EXPECT_EQ(message.Sequence(), sequence) << "the sequence number is taken all the same";
  EXPECT_EQ(BlockAllocationsAsked(), asked + (GetParam().builds ? 1 : 0));
  Check(block);
}

TEST_P(SixteenBitLimitTest, BuildReplyRefusesWhatTheHeaderCannotDescribe) {
  SvcMessage message(4);
  Fill(message, true);
  Check(message.BuildReply());
}

// The cases sit on both sides of the limit. A source of 65501 characters ends the table at 32 +
// 65501 + 2 = 65535, one more at 65536. After a 1-character source, 16375 items end it at 35 +
// 65500 = 65535 and 16376 at 65539. Names of 40000 and 30000 would each fit alone but reach 70034
// together.
INSTANTIATE_TEST_SUITE_P(
    Limits, SixteenBitLimitTest,
    ::testing::Values(LimitCase{"SourceUpToTheLimit", 65535 - 32 - 2, 0, 0, true},
                      LimitCase{"SourceOneByteOver", 65535 - 32 - 1, 0, 0, false},
                      LimitCase{"DestinationOneByteOver", 0, 65535 - 32 - 1, 0, false},
                      LimitCase{"NamesTogetherOver", 40000, 30000, 0, false},
                      LimitCase{"NameLongerThan16Bits", 70000, 0, 0, false},
                      LimitCase{"TableUpToTheLimit", 1, 0, 16375, true},
                      LimitCase{"TableOneEntryOver", 1, 0, 16376, false},
                      LimitCase{"NamesAndTableOver", 30000, 30000, 1500, false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

using BuildReplyTest = MessageTest;

TEST_F(BuildReplyTest, ReplyCarriesReplyCodeReplyItemsAndTheCurrentSequence) {
  SequenceCounter.next = 70;
  SvcMessage message(211);
  // BuildReply does not assign a number, so one is taken by hand here, as building a request would
  // have done: the message gets 70 and the counter moves to 71.
  message.AssignSequence();
  message.SetSource("SerialBase");
  message.SetDestination("PagerAction");
  message.SetReplyCode(0xFFFF0001u);
  message.AddRequestItem("request", 7);
  message.AddReplyItem("one", 3);
  message.AddReplyItem("", 0);
  message.SetOptionFlags(FreeItemsOnBuild);
  Bytes block = TakeBlock(message.BuildReply());
  EXPECT_EQ(block, MakeBlock(KindReply, 0xFFFF0001u, 70, "SerialBase", "PagerAction", {"one", ""}));
  EXPECT_EQ(message.ReplyItemCount(), 2u) << "FreeItemsOnBuild plays no part in a reply";
  EXPECT_EQ(memcmp(message.ReplyItem(0), "one", 3), 0);
  EXPECT_EQ(SequenceCounter.next.load(), 71u) << "a reply takes no sequence number";
}

TEST_F(BuildReplyTest, TwoRepliesCarryTheSameSequence) {
  SvcMessage message(0);
  message.AssignSequence();
  Bytes first = TakeBlock(message.BuildReply());
  Bytes second = TakeBlock(message.BuildReply());
  EXPECT_EQ(Get32(first, AtSequence), message.Sequence());
  EXPECT_EQ(Get32(second, AtSequence), message.Sequence());
}

TEST_F(BuildReplyTest, AllocationFailureYieldsNoBlockAndKeepsTheReply) {
  SvcMessage message(0);
  message.AddReplyItem("answer", 6);
  FailBlockAllocation(1);
  EXPECT_EQ(message.BuildReply(), nullptr);
  EXPECT_EQ(message.ReplyItemCount(), 1u);
  EXPECT_EQ(TakeBlock(message.BuildReply()).size(), 34u + 4 + 6);
}

}  // namespace
