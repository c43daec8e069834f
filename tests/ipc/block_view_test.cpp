// The check of a received block: what the view gives of a sound block, hostile blocks refused
// by the check and by both parsers without a byte read outside the block, and the name spans
// that the ping answer copies.
#include "block_view.h"

#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>

#include "message_header.h"
#include "message_test_support.h"
#include "svc_message.h"

namespace {

const DWORD BaseSequence = 77;

// A request with three items, 75 bytes: sender at 32 (12 bytes), receiver at 44 (11 bytes),
// size table at 55 (3 entries), item bytes at 67: "abc", "", "defgh".
Bytes BaseBlock() {
  return MakeBlock(KindRequest, 211, BaseSequence, "PagerAction", "SerialBase",
                   {"abc", "", "defgh"});
}

// The block as a receiver gets it: in a buffer of exactly totalLength bytes (at least the four
// that hold totalLength), so that any read past totalLength is caught.
Bytes Received(const Bytes& bytes) {
  DWORD totalLength = Get32(bytes, AtTotalLength);
  return Exactly(bytes, totalLength < 4 ? 4 : totalLength);
}

TEST(BlockView, SoundBlockReadsThroughTheView) {
  Bytes block = Received(BaseBlock());
  BlockView view;
  ASSERT_TRUE(VerifyBlock(block.data(), &view));
  EXPECT_EQ(view.TotalLength(), 75u);
  EXPECT_EQ(view.Kind(), KindRequest);
  EXPECT_EQ(view.Code(), 211u);
  EXPECT_EQ(view.Sequence(), BaseSequence);
  EXPECT_STREQ(view.SenderName(), "PagerAction");
  EXPECT_STREQ(view.ReceiverName(), "SerialBase");
  ASSERT_EQ(view.ItemCount(), 3u);
  EXPECT_EQ(view.ItemSize(0), 3u);
  EXPECT_EQ(view.ItemSize(1), 0u);
  EXPECT_EQ(view.ItemSize(2), 5u);
  EXPECT_EQ(view.ItemSize(3), 0u) << "past the table";

  const char* expected[] = {"abc", "", "defgh"};
  BlockItems items = view.Items();
  BlockItem item;
  for (const char* text : expected) {
    ASSERT_TRUE(items.Next(&item));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.bytes), item.size), text);
  }
  EXPECT_FALSE(items.Next(&item));
}

TEST(BlockView, NullBlockIsRefused) {
  BlockView view;
  EXPECT_FALSE(VerifyBlock(nullptr, &view));
}

// One field change that makes the base block hostile.
struct HostileCase {
  const char* name;
  void (*spoil)(Bytes& block);
};

// Test names and failure reports show the case by its name.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

const HostileCase hostileCases[] = {
    {"TotalLengthBelowTheHeader", [](Bytes& b) { Put32(b, AtTotalLength, 31); }},
    {"TotalLengthZero", [](Bytes& b) { Put32(b, AtTotalLength, 0); }},
    {"SenderOffsetAtTheEnd", [](Bytes& b) { Put16(b, AtSenderOffset, 75); }},
    {"SenderOffsetFarPastTheEnd", [](Bytes& b) { Put16(b, AtSenderOffset, 0xFFFF); }},
    {"ReceiverOffsetPastTheEnd", [](Bytes& b) { Put16(b, AtReceiverOffset, 0x1000); }},
    // "defgh" runs to the last byte with no NUL after it.
    {"SenderNameWithoutNul", [](Bytes& b) { Put16(b, AtSenderOffset, 70); }},
    {"ReceiverNameWithoutNul", [](Bytes& b) { Put16(b, AtReceiverOffset, 72); }},
    {"ReceiverNulCutOffByTotalLength", [](Bytes& b) { Put32(b, AtTotalLength, 50); }},
    {"SizeTablePastTheEnd", [](Bytes& b) { Put16(b, AtSizeTableOffset, 67); }},
    {"SizeTableOffsetPastTheEnd", [](Bytes& b) { Put16(b, AtSizeTableOffset, 0xFFFF); }},
    {"ItemCountPastTheEnd", [](Bytes& b) { Put16(b, AtItemCount, 0xFFFF); }},
    {"LastItemOneBytePastTheEnd", [](Bytes& b) { Put32(b, 55 + 8, 6); }},
    {"DataOffsetPastTheEnd", [](Bytes& b) { Put16(b, AtDataOffset, 76); }},
    {"ItemLargerThanTheBlock", [](Bytes& b) { Put32(b, 55, 0x80000000u); }},
    // 0xFFFFFFFF + 0 + 9 wraps to 8 in 32 bits, which would fit.
    {"ItemSizesWrapIn32Bits",
     [](Bytes& b) {
       Put32(b, 55, 0xFFFFFFFFu);
       Put32(b, 55 + 8, 9);
     }},
    // 0xFFFF + 0xFFFF0009 wraps to 8 in 32 bits.
    {"DataOffsetPlusSizesWrapIn32Bits",
     [](Bytes& b) {
       Put16(b, AtDataOffset, 0xFFFF);
       Put32(b, 55, 0xFFFF0009u);
       Put32(b, 55 + 8, 0);
     }},
};

class HostileBlockTest : public MessageTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  Bytes Spoiled(WORD kind) {
    Bytes block = BaseBlock();
    Put16(block, AtKind, kind);
    GetParam().spoil(block);
    return Received(block);
  }
};

TEST_P(HostileBlockTest, CheckRefusesIt) {
  Bytes block = Spoiled(KindRequest);
  BlockView view;
  EXPECT_FALSE(VerifyBlock(block.data(), &view));
}

TEST_P(HostileBlockTest, ParseRequestRefusesItWithTheHalfReset) {
  Bytes block = Spoiled(KindRequest);
  SvcMessage message(5);
  message.SetSource("Kept");
  message.AddRequestItem("old", 3);
  message.SetTimeout(1);
  EXPECT_EQ(message.ParseRequest(block.data()), 0);
  EXPECT_EQ(message.Command(), 0u);
  EXPECT_EQ(message.RequestItemCount(), 0u);
  EXPECT_EQ(message.Timeout(), DefaultTimeout);
  EXPECT_EQ(message.Sequence(), 0u);
  EXPECT_STREQ(message.Source(), "Kept");
}

TEST_P(HostileBlockTest, ParseReplyRefusesItWithTheHalfReset) {
  Bytes block = Spoiled(KindReply);
  SvcMessage message(5);
  message.sequence = BaseSequence;
  message.SetReplyCode(3);
  message.AddReplyItem("old", 3);
  EXPECT_EQ(message.ParseReply(block.data()), 0);
  EXPECT_EQ(message.ReplyCode(), 0u);
  EXPECT_EQ(message.ReplyItemCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileBlockTest, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// Blocks that look odd but lie wholly inside their length, and what they load as.
struct OddCase {
  const char* name;
  void (*change)(Bytes& block);
  const char* destination;  // the message's destination after ParseRequest: the sender name
  DWORD itemCount;
};

// Test names and failure reports show the case by its name.
void PrintTo(const OddCase& c, std::ostream* out) { *out << c.name; }

const OddCase oddCases[] = {
    {"Unchanged", [](Bytes&) {}, "PagerAction", 3},
    // A name may start inside the header if its NUL follows within the block: at offset 4 the
    // headerSize 32 reads as a space followed by NUL.
    {"NameOffsetInsideTheHeader", [](Bytes& b) { Put16(b, AtSenderOffset, 4); }, " ", 3},
    {"NameOnTheLastNulOfTheNames", [](Bytes& b) { Put16(b, AtSenderOffset, 54); }, "", 3},
    {"TableOffsetsIgnoredWithoutItems",
     [](Bytes& b) {
       Put16(b, AtItemCount, 0);
       Put16(b, AtSizeTableOffset, 0xFFFF);
       Put16(b, AtDataOffset, 0xFFFF);
     },
     "PagerAction", 0},
    {"RoomAfterTheLastItem", [](Bytes& b) { Put32(b, AtTotalLength, 90); }, "PagerAction", 3},
    {"NameLengthsAndHeaderSizeNotConsulted",
     [](Bytes& b) {
       Put16(b, AtSenderLength, 0xFFFF);
       Put16(b, AtReceiverLength, 0);
       Put16(b, AtHeaderSize, 7);
       Put16(b, AtReserved, 0xFFFF);
     },
     "PagerAction", 3},
};

class OddBlockTest : public MessageTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddBlockTest, BlockInsideItsLengthLoads) {
  Bytes block = BaseBlock();
  GetParam().change(block);
  block = Received(block);
  SvcMessage message(0);
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  EXPECT_STREQ(message.Destination(), GetParam().destination);
  EXPECT_EQ(message.RequestItemCount(), GetParam().itemCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddBlockTest, ::testing::ValuesIn(oddCases),
                         [](const ::testing::TestParamInfo<OddCase>& info) {
                           return std::string(info.param.name);
                         });

// The ping answer copies each name by its length; each span must lie inside the block.
struct SpanCase {
  const char* name;
  WORD senderOffset, senderLength, receiverOffset, receiverLength;
  bool inside;
};

// Test names and failure reports show the case by its name.
void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

// A ping from "Pinger" to "Pinged": 32 + 7 + 7 = 46 bytes.
const SpanCase spanCases[] = {
    {"AsBuilt", 32, 7, 39, 7, true},
    {"WithoutTheNuls", 32, 6, 39, 6, true},
    {"ZeroLengths", 32, 0, 39, 0, true},
    {"ReceiverEndsAtTheLastByte", 32, 7, 45, 1, true},
    {"SenderReachesOneBytePast", 32, 15, 39, 7, false},
    {"ReceiverReachesOneBytePast", 32, 7, 39, 8, false},
    {"SenderLengthAtTheMaximum", 32, 0xFFFF, 39, 7, false},
    {"ReceiverLengthAtTheMaximum", 32, 7, 39, 0xFFFF, false},
};

class PingSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(PingSpanTest, SpansAreGivenOnlyInsideTheBlock) {
  const SpanCase& span = GetParam();
  Bytes block = MakeBlock(KindPing, 0, 5, "Pinger", "Pinged", {});
  ASSERT_EQ(block.size(), 46u);
  Put16(block, AtSenderOffset, span.senderOffset);
  Put16(block, AtSenderLength, span.senderLength);
  Put16(block, AtReceiverOffset, span.receiverOffset);
  Put16(block, AtReceiverLength, span.receiverLength);
  block = Received(block);
  BlockView view;
  ASSERT_TRUE(VerifyBlock(block.data(), &view));
  NameSpan sender = {1, 1};
  NameSpan receiver = {1, 1};
  ASSERT_EQ(view.NameSpans(&sender, &receiver), span.inside);
  if (span.inside) {
    EXPECT_EQ(sender.offset, span.senderOffset);
    EXPECT_EQ(sender.length, span.senderLength);
    EXPECT_EQ(receiver.offset, span.receiverOffset);
    EXPECT_EQ(receiver.length, span.receiverLength);
    EXPECT_EQ(view.SpanBytes(sender), block.data() + span.senderOffset);
    EXPECT_EQ(view.SpanBytes(receiver), block.data() + span.receiverOffset);
  } else {
    EXPECT_EQ(sender.offset, 1u) << "nothing stored";
    EXPECT_EQ(receiver.offset, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PingSpanTest, ::testing::ValuesIn(spanCases),
                         [](const ::testing::TestParamInfo<SpanCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
