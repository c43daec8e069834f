// "SerialBase": a forwarding request (command 211) whose three items hold and whose connection is
// known goes to the sink and is answered with 0; each defect is refused with its own code and a
// note, and nothing reaches the sink. The switches fail every request or leave it unanswered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_codes.h"
#include "serial_base_node.h"
#include "services_test_support.h"

namespace services_test {
namespace {

using namespace services;

const char Known[] = "Pager1";

// Takes the size explicitly so that NUL bytes inside or at the end of a literal survive.
std::string Bytes(const char* bytes, size_t size) { return std::string(bytes, size); }

// Checks a refusal's single item: at least one character, then a NUL that is the first and last
// one in it. With the default empty part the search matches at position 0, so just the shape is
// checked. A failed ASSERT here leaves this helper but not the calling test.
void ExpectNote(const Reply& reply, const std::string& part = std::string()) {
  ASSERT_EQ(reply.items.size(), 1u);
  const std::string& note = reply.items[0];
  ASSERT_GE(note.size(), 2u);
  EXPECT_EQ(note.find('\0'), note.size() - 1) << "one NUL, at the end";
  EXPECT_NE(note.find(part), std::string::npos) << note;
}

class SerialBaseTest : public ServicesTest {
 protected:
  void SetUp() override {
    // The client node must exist before a test can send anything, so the base fixture goes first.
    ServicesTest::SetUp();
    serial.reset(new Served<SerialBaseNode>(&sink));
    ASSERT_TRUE(serial->Registered());
    ASSERT_TRUE(serial->AddConnection(Known));
  }
  void TearDown() override {
    // The node goes before the base fixture drops the client and checks that each block was
    // released; a node still alive then could take part in that account.
    serial.reset();
    ServicesTest::TearDown();
  }

  // The default command is the valid one, so a test names a command just to get it wrong. The
  // request goes through Ask and its long time-out.
  Reply Forward(const std::vector<std::string>& items, DWORD command = 211) {
    return Ask("SerialBase", command, items);
  }
  Reply ForwardValid() {
    return Forward(ForwardItems(ConnectionItem(Known), AlertItem(0), RouteItem("Node1::serbase")));
  }

  // Declared before the node that holds its address, so it is also destroyed after the node.
  RecordingSink sink;
  std::unique_ptr<SerialBaseNode> serial;
};

TEST_F(SerialBaseTest, AcceptedAlertReachesTheSinkAndIsAnsweredWithZero) {
  const std::string alert = AlertItem(0x0011, "hello!");
  const Reply reply =
      Forward(ForwardItems(ConnectionItem(Known), alert, RouteItem("Node1::serbase")));
  EXPECT_EQ(reply.code, 0u);
  EXPECT_TRUE(reply.items.empty());

  const std::vector<DeliveredAlert> alerts = sink.Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].connection, Known);
  EXPECT_EQ(alerts[0].route, "Node1::serbase");
  EXPECT_EQ(alerts[0].alert, alert);
  // 24 bytes of record head plus the 6 of the payload.
  EXPECT_EQ(alerts[0].length, 30u);
  EXPECT_EQ(alerts[0].flags, 0x0011);
  EXPECT_EQ(serial->Delivered(), 1u);
  EXPECT_EQ(serial->Refused(), 0u);
}

// Requests at the edges of what the format allows, all delivered.
struct AcceptedCase {
  // Also becomes the generated test's name, so it must be unique within the suite and made of
  // letters and digits.
  const char* what;
  std::string connectionName;  // made known before the request
  std::string alert;
  std::string route;  // the item
  // The route as the sink sees it, without the item's NUL. An empty item and an item of one NUL
  // both arrive as an empty route.
  std::string deliveredRoute;
};

void PrintTo(const AcceptedCase& value, std::ostream* out) { *out << value.what; }

class AcceptedRequests : public SerialBaseTest,
                         public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedRequests, AreDeliveredAsTheyCame) {
  const AcceptedCase& c = GetParam();
  // Except in the Name39 case this name was already added by SetUp, so adding a known name again
  // has to succeed as well.
  ASSERT_TRUE(serial->AddConnection(c.connectionName));
  EXPECT_EQ(Forward(ForwardItems(ConnectionItem(c.connectionName), c.alert, c.route)).code, 0u);
  const std::vector<DeliveredAlert> alerts = sink.Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].connection, c.connectionName);
  EXPECT_EQ(alerts[0].alert, c.alert);
  EXPECT_EQ(alerts[0].route, c.deliveredRoute);
}

// The longest name a record can carry: 39 characters and a NUL fill the 40-byte field.
const std::string Name39(39, 'n');

// The edges covered are a route item with or without its NUL when empty, the longest name, an
// alert with no payload and each flag bit set, and a payload with NULs inside. That last alert is
// 24 + 4 = 28 bytes and must arrive whole, because its size comes from the length and not from a
// terminator.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedRequests,
    ::testing::Values(AcceptedCase{"EmptyRouteItem", Known, AlertItem(0), "", ""},
                      AcceptedCase{"RouteOfOnlyItsNul", Known, AlertItem(0), Bytes("", 1), ""},
                      AcceptedCase{"OneCharacterRoute", Known, AlertItem(0), RouteItem("R"), "R"},
                      AcceptedCase{"NameOfThirtyNineCharacters", Name39, AlertItem(0),
                                   RouteItem("a"), "a"},
                      AcceptedCase{"AlertOfExactlyTwentyFourBytes", Known, AlertItem(0xFFFF),
                                   RouteItem("a"), "a"},
                      AcceptedCase{"PayloadWithNulBytes", Known, AlertItem(4, Bytes("a\0b\0", 4)),
                                   RouteItem("a"), "a"}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) {
      return std::string(info.param.what);
    });

// Malformed requests: each defect has its code.
struct MalformedCase {
  const char* what;
  DWORD command;
  std::vector<std::string> items;
  DWORD code;
};

void PrintTo(const MalformedCase& value, std::ostream* out) { *out << value.what; }

class MalformedRequests : public SerialBaseTest,
                          public ::testing::WithParamInterface<MalformedCase> {};

// Besides the code and the note, the counters must move: a malformed request counts as one refusal
// and leaves the delivered count at zero.
TEST_P(MalformedRequests, AreRefusedWithTheirCodeAndNotDelivered) {
  const Reply reply = Forward(GetParam().items, GetParam().command);
  EXPECT_EQ(reply.code, GetParam().code) << SerialBaseReplyName(reply.code);
  ExpectNote(reply);
  EXPECT_TRUE(sink.Alerts().empty());
  EXPECT_EQ(serial->Refused(), 1u);
  EXPECT_EQ(serial->Delivered(), 0u);
}

// Builds an alert of the given size, then overwrites its length word, low byte first, so that the
// two can disagree. For size 30 and word 31 the item has 30 bytes and starts with 1f 00. The size
// must be at least 24, or the subtraction wraps around.
std::string AlertWithLengthWord(size_t size, WORD lengthWord) {
  std::string alert = AlertItem(0, std::string(size - 24, 'p'));
  alert[0] = static_cast<char>(lengthWord & 0xFF);
  alert[1] = static_cast<char>(lengthWord >> 8);
  return alert;
}

// Starts from a good 110-byte record and cuts or zero-pads it. At 109 or 111 bytes the lead word
// and the name are still intact, which leaves the size as the one defect.
std::string RecordOfSize(size_t size) {
  std::string record = ConnectionItem(Known);
  record.resize(size, '\0');
  return record;
}

// Well-formed items to combine with a bad one, so that a case's code can be traced to a single
// defect.
const std::string GoodRecord = ConnectionItem(Known);
const std::string GoodAlert = AlertItem(0);
const std::string GoodRoute = RouteItem("Node1::serbase");

// Some cases also fix the order of checks. The 23-byte alert still has 24 in its length word, yet
// it must be reported as too short and not as a mismatch. The swapped lead word is 128, or 0x0080,
// with its bytes exchanged, giving 0x8000. A 40-character name leaves no room for its NUL. The
// route with a NUL inside also ends in one, so the inner NUL alone makes it bad.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequests,
    ::testing::Values(
        MalformedCase{"WrongCommand", 257, {GoodRecord, GoodAlert, GoodRoute}, SerialWrongCommand},
        MalformedCase{"NoItems", 211, {}, SerialWrongItemCount},
        MalformedCase{"TwoItems", 211, {GoodRecord, GoodAlert}, SerialWrongItemCount},
        MalformedCase{
            "FourItems", 211, {GoodRecord, GoodAlert, GoodRoute, GoodRoute}, SerialWrongItemCount},
        MalformedCase{"RecordOneByteShort",
                      211,
                      {RecordOfSize(109), GoodAlert, GoodRoute},
                      SerialBadConnectionRecord},
        MalformedCase{"RecordOneByteLong",
                      211,
                      {RecordOfSize(111), GoodAlert, GoodRoute},
                      SerialBadConnectionRecord},
        MalformedCase{"LeadWord127",
                      211,
                      {ConnectionItem(Known, 127), GoodAlert, GoodRoute},
                      SerialBadLeadWord},
        MalformedCase{"LeadWordByteSwapped",
                      211,
                      {ConnectionItem(Known, 0x8000), GoodAlert, GoodRoute},
                      SerialBadLeadWord},
        MalformedCase{"NameFillsItsFortyBytes",
                      211,
                      {ConnectionItem(std::string(40, 'n')), GoodAlert, GoodRoute},
                      SerialUnterminatedConnectionName},
        MalformedCase{"AlertOfTwentyThreeBytes",
                      211,
                      {GoodRecord, std::string(AlertItem(0)).substr(0, 23), GoodRoute},
                      SerialAlertTooShort},
        MalformedCase{"EmptyAlert", 211, {GoodRecord, "", GoodRoute}, SerialAlertTooShort},
        MalformedCase{"LengthWordPastTheItem",
                      211,
                      {GoodRecord, AlertWithLengthWord(30, 31), GoodRoute},
                      SerialAlertLengthMismatch},
        MalformedCase{"LengthWordShortOfTheItem",
                      211,
                      {GoodRecord, AlertWithLengthWord(30, 29), GoodRoute},
                      SerialAlertLengthMismatch},
        MalformedCase{"RouteWithoutNul", 211, {GoodRecord, GoodAlert, "Node1"}, SerialBadRoute},
        MalformedCase{"RouteWithANulInside",
                      211,
                      {GoodRecord, GoodAlert, Bytes("No\0de", 6)},
                      SerialBadRoute},
        MalformedCase{"OneByteRouteWithoutNul", 211, {GoodRecord, GoodAlert, "R"}, SerialBadRoute}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.what);
    });

class UnknownConnections : public SerialBaseTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownConnections, AreRefusedWithTheNameInTheNote) {
  // The record itself is well formed, so the lookup of the name is what refuses it.
  const Reply reply = Forward(ForwardItems(ConnectionItem(GetParam()), GoodAlert, GoodRoute));
  EXPECT_EQ(reply.code, SerialUnknownConnection);
  ExpectNote(reply, std::string("unknown connection \"") + GetParam() + "\"");
  EXPECT_TRUE(sink.Alerts().empty());
}

// Names are compared whole and with case: another digit, a lower-case first letter, a missing last
// character and an extra one each fail to match Pager1. An empty name passes the record checks and
// is refused here as unknown.
INSTANTIATE_TEST_SUITE_P(Names, UnknownConnections,
                         ::testing::Values("Pager2", "pager1", "Pager", "Pager12", ""));

// A name is limited by what the 40-byte field can hold with its NUL: 39 characters are accepted
// and 40 are not. A name with a NUL inside is turned down too, since a NUL ends the name in a
// record. The empty name is neither added nor known.
TEST_F(SerialBaseTest, ConnectionsThatNoRecordCanCarryAreNotAdded) {
  EXPECT_FALSE(serial->AddConnection(""));
  EXPECT_FALSE(serial->AddConnection(std::string(40, 'n')));
  EXPECT_FALSE(serial->AddConnection(std::string("a\0b", 3)));
  EXPECT_TRUE(serial->AddConnection(Name39));
  EXPECT_TRUE(serial->KnowsConnection(Name39.c_str()));
  EXPECT_FALSE(serial->KnowsConnection(""));
}

// Forgetting drops the connection that SetUp added, and adding it again restores service without a
// new node.
TEST_F(SerialBaseTest, ForgottenConnectionIsUnknown) {
  serial->ForgetConnections();
  EXPECT_EQ(ForwardValid().code, SerialUnknownConnection);
  ASSERT_TRUE(serial->AddConnection(Known));
  EXPECT_EQ(ForwardValid().code, 0u);
}

TEST_F(SerialBaseTest, FailedDeliveryIsAnsweredWithTheSinksNote) {
  // From here the sink returns a failure with this text and records no alert.
  sink.FailWith("line busy");
  const Reply reply = ForwardValid();
  EXPECT_EQ(reply.code, SerialDeliveryFailed);
  ASSERT_EQ(reply.items.size(), 1u);
  // Nine characters and the literal's own NUL: the node passes the sink's text on unchanged and
  // terminates it.
  EXPECT_EQ(reply.items[0], Bytes("line busy", 10));
  EXPECT_EQ(serial->Delivered(), 0u);
  // A well-formed request whose delivery fails is counted as refused, not in a count of its own.
  EXPECT_EQ(serial->Refused(), 1u);
}

TEST_F(SerialBaseTest, WithoutASinkAcceptedAlertsAreCounted) {
  serial.reset();  // the name is free again before the next node registers
  // A null sink is allowed: the alert goes nowhere, but it is still answered with 0 and counted as
  // delivered.
  serial.reset(new Served<SerialBaseNode>(nullptr));
  ASSERT_TRUE(serial->Registered());
  ASSERT_TRUE(serial->AddConnection(Known));
  EXPECT_EQ(ForwardValid().code, 0u);
  EXPECT_EQ(serial->Delivered(), 1u);
}

TEST_F(SerialBaseTest, FailingEveryRequestAnswersThatCodeUntilSwitchedOff) {
  serial->FailEveryRequest(SerialOutOfService);
  const Reply failed = ForwardValid();
  EXPECT_EQ(failed.code, SerialOutOfService);
  ExpectNote(failed, "out of service");
  // Command 1 with no items would otherwise be refused for its form, so this shows that the switch
  // is looked at before the request is checked.
  EXPECT_EQ(Forward({}, 1).code, SerialOutOfService);  // malformed ones too
  EXPECT_TRUE(sink.Alerts().empty());

  serial->FailEveryRequest(0);
  EXPECT_EQ(ForwardValid().code, 0u);
  // Exactly one alert: the requests failed above were not held back for delivery later.
  EXPECT_EQ(sink.Alerts().size(), 1u);
}

TEST_F(SerialBaseTest, SwallowedRequestsGetNoReplySoTheSenderTimesOut) {
  serial->SwallowRequests(true);
  for (int i = 0; i < 2; ++i) {  // the second replaces the first one kept
    SvcMessage message(211);
    message.SetDestination("SerialBase");
    const std::vector<std::string> items = {GoodRecord, GoodAlert, GoodRoute};
    for (const std::string& item : items)
      message.AddRequestItem(item.data(), static_cast<DWORD>(item.size()));
    // Five ticks, 100 ms, instead of the 10000 ms that Ask uses. That is why the message is built
    // by hand: each of these requests has to run into its time-out.
    message.SetTimeout(5 * TickPeriodMs);
    client->SendRequest(&message);
    // The time-out completes the request on the client's side, so SendRequest returns although the
    // node sent no reply.
    EXPECT_EQ(message.ReplyCode(), ReplyTimedOut);
  }
  EXPECT_EQ(serial->Swallowed(), 2u);
  EXPECT_TRUE(sink.Alerts().empty());

  serial->SwallowRequests(false);
  // Once the switch is off the node answers again, so the requests it swallowed have not blocked
  // it.
  EXPECT_EQ(ForwardValid().code, 0u);
}

TEST_F(SerialBaseTest, SwallowingTakesPrecedenceOverFailing) {
  serial->FailEveryRequest(SerialOutOfService);
  serial->SwallowRequests(true);
  // Sent without items on purpose: swallowing does not depend on a valid request.
  SvcMessage message(211);
  message.SetDestination("SerialBase");
  message.SetTimeout(5 * TickPeriodMs);
  client->SendRequest(&message);
  EXPECT_EQ(message.ReplyCode(), ReplyTimedOut);
  EXPECT_EQ(serial->Swallowed(), 1u);
  // A request that is swallowed is not counted as refused. Had the failing switch been looked at
  // first, this would be 1 and the reply code would be SerialOutOfService.
  EXPECT_EQ(serial->Refused(), 0u);
}

}  // namespace
}  // namespace services_test
