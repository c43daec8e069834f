// Allocations that fail: every allocation of an operation fails in turn, and the message never
// writes through a missing buffer, leaks nothing, is marked incomplete, and builds no block of
// the incomplete half until that half is reset or the name set again.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "allocation_failures.h"
#include "message_header.h"
#include "message_test_support.h"
#include "sequence_counter.h"
#include "svc_message.h"

namespace {

typedef std::function<void(SvcMessage&)> Step;

// A message with names and a few items of each half.
std::unique_ptr<SvcMessage> FilledMessage() {
  std::unique_ptr<SvcMessage> message(new SvcMessage(211));
  message->SetSource("PagerAction");
  message->SetDestination("SerialBase");
  message->AddRequestItem("record", 6);
  message->AddReplyItem("answer", 6);
  return message;
}

class AllocationFailureTest : public MessageTest {
 protected:
  // Runs operation on a message that make prepares, once for each allocation the operation
  // makes, with that allocation failing; check then looks at the message. Every run must give
  // back all that it took. Returns how many allocations the operation makes when none fails.
  unsigned FailEachAllocation(const std::function<std::unique_ptr<SvcMessage>()>& make,
                              const Step& operation, const Step& check) {
    unsigned allocations = 0;
    const unsigned last = FailEachAllocationInTurn(RunLimit, [&](unsigned failAt) {
      SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
      long live = LiveAllocations();
      AllocationCount count;
      {
        std::unique_ptr<SvcMessage> message = make();
        ArmAllocationFailures(failAt);
        operation(*message);
        count = DisarmAllocationFailures();
        if (count.failed) {
          check(*message);
        }
      }
      EXPECT_EQ(LiveAllocations(), live) << "allocation " << failAt << " failing leaked";
      allocations = count.counted;
      return count.failed;
    });
    EXPECT_LE(last, RunLimit) << "the operation failed at every allocation tried";
    return allocations;
  }

  // More runs than any operation here has allocations.
  static constexpr unsigned RunLimit = 1000;
};

void ExpectNoRequestBlock(SvcMessage& message) {
  EXPECT_TRUE(message.RequestIncomplete());
  DWORD next = SequenceCounter.next;
  EXPECT_EQ(message.BuildRequest(), nullptr);
  EXPECT_EQ(message.Sequence(), next) << "the number is taken all the same";
}

void ExpectNoReplyBlock(SvcMessage& message) {
  EXPECT_TRUE(message.ReplyIncomplete());
  EXPECT_EQ(message.BuildReply(), nullptr);
}

// Each half on its own: an item that cannot be copied leaves that half incomplete, without a
// block, and the other half whole; a reset makes the half whole again.
struct HalfCase {
  const char* name;
  Step add;
  DWORD (SvcMessage::*itemCount)() const;
  bool (SvcMessage::*incomplete)() const;
  bool (SvcMessage::*otherIncomplete)() const;
  void (SvcMessage::*reset)();
  void* (SvcMessage::*build)();
  void (*expectNoBlock)(SvcMessage& message);
};

const HalfCase halfCases[] = {
    {"request", [](SvcMessage& m) { m.AddRequestItem("more", 4); }, &SvcMessage::RequestItemCount,
     &SvcMessage::RequestIncomplete, &SvcMessage::ReplyIncomplete, &SvcMessage::ResetRequest,
     &SvcMessage::BuildRequest, ExpectNoRequestBlock},
    {"reply", [](SvcMessage& m) { m.AddReplyItem("more", 4); }, &SvcMessage::ReplyItemCount,
     &SvcMessage::ReplyIncomplete, &SvcMessage::RequestIncomplete, &SvcMessage::ResetReply,
     &SvcMessage::BuildReply, ExpectNoReplyBlock},
};

TEST_F(AllocationFailureTest, ItemThatCannotBeCopiedLeavesItsHalfIncomplete) {
  for (const HalfCase& half : halfCases) {
    SCOPED_TRACE(half.name);
    unsigned allocations = FailEachAllocation(FilledMessage, half.add, [&half](SvcMessage& m) {
      EXPECT_EQ((m.*half.itemCount)(), 1u);
      half.expectNoBlock(m);
      EXPECT_FALSE((m.*half.otherIncomplete)()) << "the other half is not affected";
      (m.*half.reset)();
      EXPECT_FALSE((m.*half.incomplete)()) << "a reset makes the half whole again";
      TakeBlock((m.*half.build)());
    });
    EXPECT_EQ(allocations, 1u);
  }
}

TEST_F(AllocationFailureTest, NameThatCannotBeCopiedLeavesBothHalvesIncomplete) {
  const Step setters[] = {[](SvcMessage& m) { m.SetSource("SerialBase"); },
                          [](SvcMessage& m) { m.SetDestination("SvcMgr"); }};
  for (const Step& setName : setters) {
    unsigned allocations = FailEachAllocation(FilledMessage, setName, [&setName](SvcMessage& m) {
      EXPECT_TRUE(m.Source() == nullptr || m.Destination() == nullptr) << "the old name is gone";
      ExpectNoRequestBlock(m);
      ExpectNoReplyBlock(m);
      m.ResetRequest();
      m.ResetReply();
      EXPECT_TRUE(m.RequestIncomplete()) << "a reset does not bring a name back";
      setName(m);
      EXPECT_FALSE(m.RequestIncomplete()) << "setting the name again does";
      TakeBlock(m.BuildRequest());
    });
    EXPECT_EQ(allocations, 1u);
  }
}

// The name a message holds already, set again from another buffer (as the node does before each
// request and reply, and a reply's parser does): nothing to copy, so a shortage of memory cannot
// make the message incomplete. A different name is still copied.
TEST_F(AllocationFailureTest, SettingTheNameHeldAlreadyNeedsNoMemory) {
  const struct {
    const char* name;
    std::function<void(SvcMessage&, const char*)> set;
    std::function<const char*(const SvcMessage&)> get;
    const char* held;
    const char* other;
  } cases[] = {
      {"source", [](SvcMessage& m, const char* n) { m.SetSource(n); },
       [](const SvcMessage& m) { return m.Source(); }, "PagerAction", "SerialBase"},
      {"destination", [](SvcMessage& m, const char* n) { m.SetDestination(n); },
       [](const SvcMessage& m) { return m.Destination(); }, "SerialBase", "SvcMgr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SvcMessage> message = FilledMessage();
    const std::string again(c.held);
    ArmAllocationFailures(1);
    c.set(*message, again.c_str());
    AllocationCount count = DisarmAllocationFailures();
    EXPECT_EQ(count.counted, 0u);
    EXPECT_FALSE(message->RequestIncomplete());
    EXPECT_STREQ(c.get(*message), c.held);
    c.set(*message, c.get(*message));  // itself
    EXPECT_STREQ(c.get(*message), c.held);

    ArmAllocationFailures(1);
    c.set(*message, c.other);
    count = DisarmAllocationFailures();
    EXPECT_TRUE(count.failed);
    EXPECT_TRUE(message->RequestIncomplete());
    c.set(*message, c.other);
    EXPECT_FALSE(message->RequestIncomplete());
    EXPECT_STREQ(c.get(*message), c.other);
    TakeBlock(message->BuildRequest());
  }
}

TEST_F(AllocationFailureTest, SettingNoNameAfterAFailedCopyMakesTheMessageWhole) {
  SvcMessage message(1);
  ArmAllocationFailures(1);
  message.SetSource("PagerAction");
  DisarmAllocationFailures();
  ASSERT_TRUE(message.RequestIncomplete());
  message.SetSource(nullptr);
  EXPECT_FALSE(message.RequestIncomplete());
  TakeBlock(message.BuildRequest());
}

// A message whose next request item is the 16th, whose append grows the arrays.
std::unique_ptr<SvcMessage> FifteenItems() {
  std::unique_ptr<SvcMessage> message(new SvcMessage(1));
  for (int i = 0; i < 15; ++i) {
    message->AddRequestItem(&i, sizeof i);
  }
  return message;
}

void ExpectFifteenItemsIntact(SvcMessage& m) {
  ASSERT_EQ(m.RequestItemCount(), 15u);
  for (int i = 0; i < 15; ++i) {
    ASSERT_EQ(m.RequestItemSize(i), sizeof i);
    EXPECT_EQ(memcmp(m.RequestItem(i), &i, sizeof i), 0);
  }
}

TEST_F(AllocationFailureTest, GrowthThatFailsKeepsTheItemsAndLeavesTheRequestIncomplete) {
  unsigned allocations = FailEachAllocation(
      FifteenItems, [](SvcMessage& m) { m.AddRequestItem("16th", 4); },
      [](SvcMessage& m) {
        ExpectFifteenItemsIntact(m);
        ExpectNoRequestBlock(m);
      });
  EXPECT_EQ(allocations, 3u) << "the copy and the two grown arrays";
}

TEST_F(AllocationFailureTest, AttachedBufferIsReleasedWhenItCannotBeStored) {
  unsigned allocations = FailEachAllocation(
      FifteenItems, [](SvcMessage& m) { m.AttachRequestItem(new (std::nothrow) BYTE[8](), 8); },
      [](SvcMessage& m) {
        ExpectFifteenItemsIntact(m);
        ExpectNoRequestBlock(m);
      });
  // When the attached buffer itself cannot be had, the message is given a null buffer.
  EXPECT_EQ(allocations, 3u) << "the attached buffer and the two grown arrays";
}

TEST_F(AllocationFailureTest, AttachingAMissingBufferLeavesTheRequestIncomplete) {
  SvcMessage message(1);
  message.AttachRequestItem(nullptr, 8);
  EXPECT_EQ(message.RequestItemCount(), 0u);
  ExpectNoRequestBlock(message);
}

TEST_F(AllocationFailureTest, ConstructorWithoutItemArraysLeavesThatHalfIncomplete) {
  const unsigned last = FailEachAllocationInTurn(RunLimit, [](unsigned failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
    long live = LiveAllocations();
    ArmAllocationFailures(failAt);
    SvcMessage* message = new (std::nothrow) SvcMessage(1);
    AllocationCount count = DisarmAllocationFailures();
    if (!count.failed) {
      EXPECT_EQ(count.counted, 5u) << "the message and its four arrays";
      delete message;
      return false;
    }
    if (message != nullptr) {
      EXPECT_NE(message->RequestIncomplete(), message->ReplyIncomplete());
      message->AddRequestItem("item", 4);
      message->AddReplyItem("item", 4);
      if (message->RequestIncomplete()) {
        EXPECT_EQ(message->RequestItemCount(), 0u);
        ExpectNoRequestBlock(*message);
        message->ResetRequest();
      } else {
        EXPECT_EQ(message->ReplyItemCount(), 0u);
        ExpectNoReplyBlock(*message);
        message->ResetReply();
      }
      TakeBlock(message->BuildRequest());
      TakeBlock(message->BuildReply());
      delete message;
    }
    EXPECT_EQ(LiveAllocations(), live);
    return true;
  });
  EXPECT_EQ(last, 6u) << "five allocations, each failing in turn, then none";
}

// A request block with names and three items.
const Bytes requestBlock =
    MakeBlock(KindRequest, 211, 5, "PagerAction", "SerialBase", {"one", "", "three"});

std::unique_ptr<SvcMessage> FreshMessage() {
  return std::unique_ptr<SvcMessage>(new SvcMessage(0));
}

// A message whose request arrays have grown, so that the reset that a load starts with
// allocates new ones.
std::unique_ptr<SvcMessage> GrownMessage() {
  std::unique_ptr<SvcMessage> message = FifteenItems();
  message->AddRequestItem("16th", 4);
  return message;
}

void ExpectRequestNotLoaded(SvcMessage& m) {
  EXPECT_EQ(m.RequestItemCount(), 0u) << "no part of the request is kept";
  ExpectNoRequestBlock(m);
}

TEST_F(AllocationFailureTest, ParseRequestThatCannotCopyReturnsZero) {
  for (auto make : {FreshMessage, GrownMessage}) {
    int result = -1;
    unsigned allocations = FailEachAllocation(
        make, [&result](SvcMessage& m) { result = m.ParseRequest(requestBlock.data()); },
        [&result](SvcMessage& m) {
          EXPECT_EQ(result, 0);
          ExpectRequestNotLoaded(m);
          // A load that succeeds makes the message whole again.
          ASSERT_EQ(m.ParseRequest(requestBlock.data()), 1);
          EXPECT_EQ(m.RequestItemCount(), 3u);
          TakeBlock(m.BuildRequest());
        });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(allocations, make == FreshMessage ? 5u : 7u);
  }
}

TEST_F(AllocationFailureTest, ParseReplyThatCannotCopyReturnsZeroAndKeepsTheCode) {
  Bytes replyBlock = MakeBlock(KindReply, 42, 0, "SerialBase", "PagerAction", {"a", "bc"});
  int result = -1;
  unsigned allocations = FailEachAllocation(
      FreshMessage, [&](SvcMessage& m) { result = m.ParseReply(replyBlock.data()); },
      [&](SvcMessage& m) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(m.ReplyCode(), 42u);
        EXPECT_EQ(m.ReplyItemCount(), 0u);
        ExpectNoReplyBlock(m);
      });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(allocations, 4u) << "two names and two items";
}

// A block of 40 items: a load sizes the request arrays once for all of them, where appending
// them one by one would grow the arrays twice; the room it leaves follows the growth rule, so the
// 48th item appended afterwards grows the arrays as it would have. Every allocation of the load
// may fail and leaves no part of the request.
Bytes FortyItems() {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back("item " + std::to_string(i));
  return MakeBlock(KindRequest, 211, 5, "PagerAction", "SerialBase", items);
}

TEST_F(AllocationFailureTest, ParseOfManyItemsSizesTheArraysOnce) {
  const Bytes block = FortyItems();
  int result = -1;
  unsigned allocations = FailEachAllocation(
      FreshMessage, [&](SvcMessage& m) { result = m.ParseRequest(block.data()); },
      [&](SvcMessage& m) {
        EXPECT_EQ(result, 0);
        ExpectRequestNotLoaded(m);
      });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(allocations, 2u + 2u + 40u) << "two names, the two arrays and the items";

  SvcMessage message(0);
  ASSERT_EQ(message.ParseRequest(block.data()), 1);
  for (DWORD n = 41; n <= 50; ++n) {
    ArmAllocationFailures(0);
    message.AddRequestItem(&n, sizeof n);
    AllocationCount count = DisarmAllocationFailures();
    EXPECT_EQ(count.counted, n == 48 ? 3u : 1u) << "appending item " << n;
  }
  ASSERT_EQ(message.RequestItemCount(), 50u);
  for (DWORD i = 0; i < 40; ++i) {
    const std::string expected = "item " + std::to_string(i);
    ASSERT_EQ(message.RequestItemSize(i), expected.size());
    EXPECT_EQ(memcmp(message.RequestItem(i), expected.data(), expected.size()), 0);
  }
  TakeBlock(message.BuildRequest());
}

TEST_F(AllocationFailureTest, GrowthHappensAtThe16thAnd32ndAndEvery16thItem) {
  SvcMessage message(1);
  for (DWORD n = 1; n <= 100; ++n) {
    ArmAllocationFailures(0);
    message.AddRequestItem(&n, sizeof n);
    AllocationCount count = DisarmAllocationFailures();
    EXPECT_EQ(count.counted, n % 16 == 0 ? 3u : 1u) << "appending item " << n;
  }
  ASSERT_EQ(message.RequestItemCount(), 100u);
  for (DWORD i = 0; i < 100; ++i) {
    DWORD stored;
    memcpy(&stored, message.RequestItem(i), sizeof stored);
    EXPECT_EQ(stored, i + 1);
  }
}

TEST_F(AllocationFailureTest, ResetThatCannotGetArraysLeavesTheHalfIncomplete) {
  unsigned allocations = FailEachAllocation(
      GrownMessage, [](SvcMessage& m) { m.ResetRequest(); },
      [](SvcMessage& m) {
        EXPECT_EQ(m.RequestItemCount(), 0u);
        m.AddRequestItem("x", 1);
        EXPECT_EQ(m.RequestItemCount(), 0u);
        ExpectNoRequestBlock(m);
        m.ResetRequest();
        m.AddRequestItem("x", 1);
        EXPECT_EQ(m.RequestItemCount(), 1u);
        TakeBlock(m.BuildRequest());
      });
  EXPECT_EQ(allocations, 2u);
}

}  // namespace
