// "SvcMgr": command 257 answers whether the named node is registered on the queue; every
// malformed request is refused with its own code and a note, and the refuse switch refuses all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial_base_node.h"
#include "services_test_support.h"
#include "svc_mgr_node.h"

namespace services_test {
namespace {

using services::SvcMgrMalformedRequest;
using services::SvcMgrNodeNotRegistered;
using services::SvcMgrRefusing;

// The size decides whether the literal's NUL is part of the item: size 7 for Tester includes it,
// and size 6 leaves it out.
std::string Text(const char* bytes, size_t size) { return std::string(bytes, size); }

// A refusal carries exactly one item: a non-empty note with its NUL.
void ExpectNote(const Reply& reply) {
  ASSERT_EQ(reply.items.size(), 1u);
  const std::string& note = reply.items[0];
  // Two bytes at least, so a lone NUL does not pass as a note.
  ASSERT_GE(note.size(), 2u);
  EXPECT_EQ(note.back(), '\0');
  EXPECT_EQ(note.find('\0'), note.size() - 1);
}

class SvcMgrTest : public ServicesTest {
 protected:
  void SetUp() override {
    // Creates the client, which is both the sender of the requests and the registered node Tester
    // that the cases below ask about.
    ServicesTest::SetUp();
    manager.reset(new Served<services::SvcMgrNode>);
    ASSERT_TRUE(manager->Registered());
  }
  void TearDown() override {
    // Dropped before the base fixture runs its check of the queue's blocks.
    manager.reset();
    ServicesTest::TearDown();
  }

  std::unique_ptr<services::SvcMgrNode> manager;
};

TEST_F(SvcMgrTest, RunningSerialBaseIsReportedWithCodeZeroAndNoItems) {
  // The sink is null because no alert is sent; the node just has to be registered under its name.
  Served<services::SerialBaseNode> serial(nullptr);
  ASSERT_TRUE(serial.Registered());
  // Ten letters and the NUL make 11 bytes.
  const Reply reply = Ask("SvcMgr", 257, {Text("SerialBase", 11)});
  EXPECT_EQ(reply.code, 0u);
  EXPECT_TRUE(reply.items.empty());
  EXPECT_EQ(manager->Requests(), 1u);
}

TEST_F(SvcMgrTest, NodeThatHasGoneIsNotRegisteredAnyMore) {
  { Served<services::SerialBaseNode> serial(nullptr); }
  // The node above was destroyed at the end of its own block, so its name must have left the queue
  // by now.
  const Reply reply = Ask("SvcMgr", 257, {Text("SerialBase", 11)});
  EXPECT_EQ(reply.code, SvcMgrNodeNotRegistered);
  ExpectNote(reply);
  EXPECT_NE(reply.items[0].find("\"SerialBase\" is not registered"), std::string::npos)
      << reply.items[0];
}

struct QueryCase {
  const char* what;
  DWORD command;
  std::vector<std::string> items;
  // Zero means that the node was found and no item is expected; another value calls for a note.
  DWORD code;
};

void PrintTo(const QueryCase& value, std::ostream* out) { *out << value.what; }

class NodeQueries : public SvcMgrTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(NodeQueries, AreAnsweredWithTheirCode) {
  const Reply reply = Ask("SvcMgr", GetParam().command, GetParam().items);
  EXPECT_EQ(reply.code, GetParam().code);
  if (GetParam().code == 0) {
    EXPECT_TRUE(reply.items.empty());
  } else {
    ExpectNote(reply);
  }
}

// An item needs a NUL somewhere, and the name ends at the first one: the 11 bytes of Tester, NUL
// and junk have none at the end and still name Tester. One NUL alone is a well-formed empty name,
// which is not registered, while an item of no bytes is malformed. WrongCommand sends a good item,
// so the command alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeQueries,
    ::testing::Values(
        // The client itself is a registered node.
        QueryCase{"RegisteredNode", 257, {Text("Tester", 7)}, 0},
        QueryCase{"BytesAfterTheNulAreIgnored", 257, {Text("Tester\0junk", 11)}, 0},
        QueryCase{"UnregisteredNode", 257, {Text("SerialBase", 11)}, SvcMgrNodeNotRegistered},
        QueryCase{"EmptyName", 257, {Text("", 1)}, SvcMgrNodeNotRegistered},
        QueryCase{"WrongCommand", 258, {Text("Tester", 7)}, SvcMgrMalformedRequest},
        QueryCase{"NoItem", 257, {}, SvcMgrMalformedRequest},
        QueryCase{"TwoItems", 257, {Text("Tester", 7), Text("Tester", 7)}, SvcMgrMalformedRequest},
        QueryCase{"NameWithoutNul", 257, {Text("Tester", 6)}, SvcMgrMalformedRequest},
        QueryCase{"EmptyItem", 257, {Text("", 0)}, SvcMgrMalformedRequest}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.what); });

TEST_F(SvcMgrTest, RefusesEverythingWhileToldAndAnswersAgainAfterwards) {
  manager->RefuseEverything(true);
  const Reply refused = Ask("SvcMgr", 257, {Text("Tester", 7)});
  EXPECT_EQ(refused.code, SvcMgrRefusing);
  ExpectNote(refused);
  // Command 1 without items would be malformed, but the refusing code comes back, so the switch is
  // tested before the request's form.
  EXPECT_EQ(Ask("SvcMgr", 1, {}).code, SvcMgrRefusing);

  manager->RefuseEverything(false);
  // The same query that was refused above now finds the client, so refusing leaves nothing behind.
  EXPECT_EQ(Ask("SvcMgr", 257, {Text("Tester", 7)}).code, 0u);
}

}  // namespace
}  // namespace services_test
