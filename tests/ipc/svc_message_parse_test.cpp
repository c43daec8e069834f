// Loading blocks: the request and reply halves, the name swap, kinds and sequence numbers that
// are refused, ping replies, and the resets that a load starts with.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "message_block.h"
#include "message_header.h"
#include "message_items.h"
#include "message_test_support.h"
#include "svc_message.h"

namespace {

// A message that has something in every field, so that a test sees what a load changed.
void FillEverything(SvcMessage& message) {
  message.SetCommand(99);
  message.SetTimeout(1234);
  message.SetOptionFlags(SuppressReply | FreeItemsOnBuild);
  message.SetReplyCode(77);
  message.SetSource("Before");
  message.SetDestination("Earlier");
  message.AddRequestItem("old request", 11);
  message.AddReplyItem("old reply", 9);
}

// The names and the sequence number belong to neither half, so they are not looked at here; tests
// check them where they matter.
void ExpectRequestHalfReset(const SvcMessage& message) {
  EXPECT_EQ(message.Command(), 0u);
  EXPECT_EQ(message.RequestItemCount(), 0u);
  EXPECT_EQ(message.Timeout(), DefaultTimeout);
  EXPECT_EQ(message.OptionFlags(), 0u);
}

void ExpectReplyHalfReset(const SvcMessage& message) {
  EXPECT_EQ(message.ReplyCode(), 0u);
  EXPECT_EQ(message.ReplyItemCount(), 0u);
}

using ParseRequestTest = MessageTest;

TEST_F(ParseRequestTest, LoadsCodeSequenceItemsAndSwapsTheNames) {
  // Whoever sent the block is the one to answer, so loading turns the names around: the sender
  // PagerAction becomes the message's destination and the receiver SerialBase its source.
  Bytes block = MakeBlock(KindRequest, 211, 0xCAFE0001u, "PagerAction", "SerialBase",
                          {"record", "", std::string("a\0b", 3)});
  SvcMessage message(0);
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  EXPECT_EQ(message.Command(), 211u);
  EXPECT_EQ(message.Sequence(), 0xCAFE0001u);
  EXPECT_STREQ(message.Source(), "SerialBase");
  EXPECT_STREQ(message.Destination(), "PagerAction");
  EXPECT_EQ(RequestItems(message),
            (std::vector<std::string>{"record", "", std::string("a\0b", 3)}));
  EXPECT_FALSE(message.RequestIncomplete());
}

TEST_F(ParseRequestTest, EmptyNamesLoadAsEmptyNotAbsent) {
  Bytes block = MakeBlock(KindRequest, 1, 2, "", "", {});
  SvcMessage message(0);
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  // A new message has null names, so a pointer that is not null shows that the load stored the
  // empty name.
  ASSERT_NE(message.Source(), nullptr);
  ASSERT_NE(message.Destination(), nullptr);
  EXPECT_STREQ(message.Source(), "");
  EXPECT_STREQ(message.Destination(), "");
}

TEST_F(ParseRequestTest, ZeroLengthItemLoadsInItsPlace) {
  Bytes block = MakeBlock(KindRequest, 1, 2, "A", "B", {"x", "", "yz"});
  SvcMessage message(0);
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  ASSERT_EQ(message.RequestItemCount(), 3u);
  EXPECT_EQ(message.RequestItemSize(1), 0u);
  EXPECT_EQ(RequestItems(message), (std::vector<std::string>{"x", "", "yz"}));
}

TEST_F(ParseRequestTest, LoadReplacesTheRequestHalfAndLeavesTheReplyHalf) {
  SvcMessage message(0);
  // Old values in both halves show how far the load reaches: the request item is replaced rather
  // than added to, and the time-out and option flags fall back to their defaults instead of
  // surviving from the earlier use.
  FillEverything(message);
  Bytes block = MakeBlock(KindRequest, 5, 6, "A", "B", {"new"});
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  EXPECT_EQ(RequestItems(message), std::vector<std::string>{"new"});
  EXPECT_EQ(message.Timeout(), DefaultTimeout);
  EXPECT_EQ(message.OptionFlags(), 0u);
  EXPECT_EQ(message.ReplyCode(), 77u);
  EXPECT_EQ(ReplyItems(message), std::vector<std::string>{"old reply"});
}

class ParseRequestKindTest : public MessageTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(ParseRequestKindTest, OtherKindIsRefusedWithTheRequestHalfReset) {
  SvcMessage message(0);
  FillEverything(message);
  // The block carries number 6, so an unchanged value shows that nothing was taken from it. The
  // request half is cleared whether or not the block is accepted, while the sequence number and
  // the names change only with an accepted one.
  DWORD sequence = message.Sequence();
  Bytes block = MakeBlock(GetParam(), 5, 6, "A", "B", {"item"});
  EXPECT_EQ(message.ParseRequest(block.data()), 0);
  ExpectRequestHalfReset(message);
  EXPECT_EQ(message.Sequence(), sequence);
  EXPECT_STREQ(message.Source(), "Before");
  EXPECT_STREQ(message.Destination(), "Earlier");
  EXPECT_EQ(message.ReplyCode(), 77u);
}

// KindRequest is left out because it is the one ParseRequest accepts. The last two values are bare
// numbers, up to the largest a WORD can hold.
INSTANTIATE_TEST_SUITE_P(Kinds, ParseRequestKindTest,
                         ::testing::Values(WORD{KindReply}, WORD{KindPing}, WORD{KindPingReply},
                                           WORD{4}, WORD{0xFFFF}));

TEST_F(ParseRequestTest, NullBlockIsRefused) {
  // Command 3 makes the reset visible: even without a block the request half is cleared and the
  // command goes back to 0.
  SvcMessage message(3);
  EXPECT_EQ(message.ParseRequest(nullptr), 0);
  ExpectRequestHalfReset(message);
}

using ParseReplyTest = MessageTest;

TEST_F(ParseReplyTest, LoadsCodeAndItemsOfTheMatchingSequence) {
  SvcMessage message(211);
  // ParseReply compares the block's sequence number with the message's, so the message needs one
  // before a reply can match. In an exchange BuildRequest assigns it; here no request is built.
  message.AssignSequence();
  Bytes block =
      MakeBlock(KindReply, 42, message.Sequence(), "SerialBase", "PagerAction", {"ok", ""});
  ASSERT_EQ(message.ParseReply(block.data()), 1);
  EXPECT_EQ(message.ReplyCode(), 42u);
  EXPECT_EQ(ReplyItems(message), (std::vector<std::string>{"ok", ""}));
  EXPECT_STREQ(message.Source(), "PagerAction");
  EXPECT_STREQ(message.Destination(), "SerialBase");
}

TEST_F(ParseReplyTest, OtherSequenceIsRefusedEvenAfterALoadedReply) {
  SvcMessage message(211);
  message.AssignSequence();
  // The first reply gives the refusal something to clear: code 42 and its item are gone after the
  // second call, and nothing of code 43 is loaded. A caller that needs an earlier reply must copy
  // it before loading the next block.
  Bytes first = MakeBlock(KindReply, 42, message.Sequence(), "B", "A", {"loaded"});
  ASSERT_EQ(message.ParseReply(first.data()), 1);
  Bytes other = MakeBlock(KindReply, 43, message.Sequence() + 1, "B", "A", {"other"});
  EXPECT_EQ(message.ParseReply(other.data()), 0);
  ExpectReplyHalfReset(message);
}

TEST_F(ParseReplyTest, MatchingPingReplyIsAccepted) {
  SvcMessage message(0);
  message.AssignSequence();
  message.SetReplyCode(9);
  message.AddReplyItem("stale", 5);
  // As the dispatcher answers a ping: no items and both table offsets 0.
  Bytes block = MakeBlock(KindPingReply, 0, message.Sequence(), "Pinged", "Pinger", {});
  // A built block with these names would have both offsets at 32 + 7 + 7 = 46. The loader has to
  // take 0 as well, so a check that demands offsets behind the names must not refuse this block.
  Put16(block, AtSizeTableOffset, 0);
  Put16(block, AtDataOffset, 0);
  ASSERT_EQ(message.ParseReply(block.data()), 1);
  ExpectReplyHalfReset(message);
  EXPECT_STREQ(message.Source(), "Pinger");
  EXPECT_STREQ(message.Destination(), "Pinged");
}

TEST_F(ParseReplyTest, PingReplyOfOtherSequenceIsRefused) {
  SvcMessage message(0);
  message.AssignSequence();
  // This is one below the message's number; if that is 0 the subtraction wraps to 0xFFFFFFFF,
  // which differs too.
  Bytes block = MakeBlock(KindPingReply, 0, message.Sequence() - 1, "Pinged", "Pinger", {});
  EXPECT_EQ(message.ParseReply(block.data()), 0);
}

class ParseReplyKindTest : public MessageTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(ParseReplyKindTest, OtherKindIsRefusedWithTheReplyHalfReset) {
  SvcMessage message(0);
  FillEverything(message);
  // The block has the message's own sequence number, so the kind alone is the ground for the
  // refusal.
  Bytes block = MakeBlock(GetParam(), 5, message.Sequence(), "A", "B", {"item"});
  EXPECT_EQ(message.ParseReply(block.data()), 0);
  ExpectReplyHalfReset(message);
  EXPECT_EQ(message.Command(), 99u);
  EXPECT_EQ(message.Timeout(), 1234u);
  EXPECT_STREQ(message.Source(), "Before");
}

// KindReply and KindPingReply are left out because ParseReply accepts both.
INSTANTIATE_TEST_SUITE_P(Kinds, ParseReplyKindTest,
                         ::testing::Values(WORD{KindRequest}, WORD{KindPing}, WORD{4}));

using ExchangeTest = MessageTest;

TEST_F(ExchangeTest, RequestFromAToBIsAnsweredFromBToA) {
  SvcMessage atA(300);
  atA.SetSource("A");
  atA.SetDestination("B");
  atA.AddRequestItem("question", 8);
  Bytes request = TakeBlock(atA.BuildRequest());

  SvcMessage atB(0);
  ASSERT_EQ(atB.ParseRequest(request.data()), 1);
  // The swap on loading addresses the answer: B sets no names, and BuildReply sends from B to A
  // with the number that came in the request. Loading the reply at A swaps again, so A's source
  // and destination end up as they were set.
  EXPECT_STREQ(atB.Source(), "B");
  EXPECT_STREQ(atB.Destination(), "A");
  EXPECT_EQ(atB.Sequence(), atA.Sequence());
  atB.SetReplyCode(0);
  atB.AddReplyItem("answer", 6);
  Bytes reply = TakeBlock(atB.BuildReply());
  EXPECT_EQ(reply, MakeBlock(KindReply, 0, atA.Sequence(), "B", "A", {"answer"}));

  ASSERT_EQ(atA.ParseReply(reply.data()), 1);
  EXPECT_STREQ(atA.Source(), "A");
  EXPECT_STREQ(atA.Destination(), "B");
  EXPECT_EQ(ReplyItems(atA), std::vector<std::string>{"answer"});
}

TEST_F(ExchangeTest, HundredItemsKeepTheirOrderThroughABlock) {
  SvcMessage sender(1);
  std::vector<std::string> items;
  for (int i = 0; i < 100; ++i) {
    // The texts differ in content and, from item 10 on, in length (7 bytes instead of 6), so a
    // wrong order and a wrong boundary would both show.
    items.push_back("item " + std::to_string(i));
    sender.AddRequestItem(items.back().data(), DWORD(items.back().size()));
  }
  EXPECT_EQ(RequestItems(sender), items);
  Bytes block = TakeBlock(sender.BuildRequest());
  SvcMessage receiver(0);
  ASSERT_EQ(receiver.ParseRequest(block.data()), 1);
  EXPECT_EQ(RequestItems(receiver), items);
}

using ResetTest = MessageTest;

// Each reset clears its own half and leaves the other half, the names and the sequence number;
// ResetRequest also brings the time-out and the option flags back to their defaults, ResetReply
// leaves them.
struct ResetCase {
  const char* name;
  // Pointers to members and functions let one test body run both resets. The lambdas in the table
  // capture nothing, which is what allows them to convert to plain function pointers.
  void (SvcMessage::*reset)();
  void (*expectCleared)(const SvcMessage& message);
  void (*expectOtherHalfKept)(const SvcMessage& message);
};

const ResetCase resetCases[] = {
    {"ResetRequest", &SvcMessage::ResetRequest, ExpectRequestHalfReset,
     [](const SvcMessage& m) {
       EXPECT_EQ(m.ReplyCode(), 77u);
       EXPECT_EQ(ReplyItems(m), std::vector<std::string>{"old reply"});
     }},
    {"ResetReply", &SvcMessage::ResetReply, ExpectReplyHalfReset,
     [](const SvcMessage& m) {
       EXPECT_EQ(m.Timeout(), 1234u);
       EXPECT_EQ(m.OptionFlags(), SuppressReply | FreeItemsOnBuild);
       EXPECT_EQ(m.Command(), 99u);
       EXPECT_EQ(RequestItems(m), std::vector<std::string>{"old request"});
     }},
};

TEST_F(ResetTest, EachResetClearsItsOwnHalfOnly) {
  for (const ResetCase& c : resetCases) {
    SCOPED_TRACE(c.name);
    SvcMessage message(0);
    FillEverything(message);
    // FillEverything assigns no sequence number and a new message has 0, so without this call a
    // reset that cleared the number could go unnoticed.
    message.AssignSequence();
    const DWORD sequence = message.Sequence();
    (message.*c.reset)();
    c.expectCleared(message);
    c.expectOtherHalfKept(message);
    EXPECT_EQ(message.Sequence(), sequence);
    EXPECT_STREQ(message.Source(), "Before");
    EXPECT_STREQ(message.Destination(), "Earlier");
  }
}

TEST_F(ResetTest, MessageServesASecondExchangeAfterBothResets) {
  SvcMessage message(257);
  message.SetDestination("SvcMgr");
  message.AddRequestItem("SerialBase", 11);
  message.SetSource("PagerAction");
  TakeBlock(message.BuildRequest());
  // The names are set once and survive both resets, so the second request still goes from
  // PagerAction to SvcMgr. The items do not survive: the block holds only the new one.
  message.ResetRequest();
  message.ResetReply();
  message.SetCommand(211);
  message.AddRequestItem("record", 6);
  Bytes block = TakeBlock(message.BuildRequest());
  EXPECT_EQ(block,
            MakeBlock(KindRequest, 211, message.Sequence(), "PagerAction", "SvcMgr", {"record"}));
}

// A new message is an exchange with nothing in it yet: a reply built before any request is
// empty, with code 0 and sequence 0; the request carries the constructor's command and no items
// or names; it waits the default time and asks for no option.
TEST_F(ResetTest, NewMessageIsAnEmptyExchangeWithTheDefaultTimeout) {
  SvcMessage message(257);
  // The reply is built first, since BuildRequest assigns a sequence number and the reply would
  // then carry that instead of 0.
  EXPECT_EQ(TakeBlock(message.BuildReply()), MakeBlock(KindReply, 0, 0, "", "", {}));
  EXPECT_EQ(message.ReplyCode(), 0u);
  EXPECT_EQ(message.ReplyItemCount(), 0u);
  const Bytes request = TakeBlock(message.BuildRequest());
  EXPECT_EQ(request, MakeBlock(KindRequest, 257, message.Sequence(), "", "", {}));
  EXPECT_EQ(message.Command(), 257u);
  EXPECT_EQ(message.RequestItemCount(), 0u);
  // The blocks above cannot show this, because a null name and an empty one both build a single
  // NUL.
  EXPECT_EQ(message.Source(), nullptr) << "no name until one is set";
  EXPECT_EQ(message.Destination(), nullptr) << "no name until one is set";
  EXPECT_EQ(message.Timeout(), DefaultTimeout);
  EXPECT_EQ(message.OptionFlags(), 0u) << "the reply is not suppressed, the items not freed";
  EXPECT_FALSE(message.RequestIncomplete());
  EXPECT_FALSE(message.ReplyIncomplete());
}

}  // namespace
