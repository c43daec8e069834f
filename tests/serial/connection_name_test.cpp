// Connection names from alerts are outside input: only safe names select a connection, and a
// name that looks like a path or a command selects nothing and opens nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_delivery.h"
#include "connection_name.h"
#include "connection_table.h"
#include "serial_test_support.h"

namespace {

struct NameCase {
  const char* label;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

std::string LabelOf(const testing::TestParamInfo<NameCase>& info) { return info.param.label; }

class SafeConnectionName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeConnectionName, IsAllowed) { EXPECT_TRUE(IsSafeConnectionName(GetParam().name)); }

INSTANTIATE_TEST_SUITE_P(Names, SafeConnectionName,
                         testing::Values(NameCase{"Plain", "COM-Pager"},
                                         NameCase{"OneCharacter", "P"}, NameCase{"Digits", "12"},
                                         NameCase{"Underscore", "_pager"},
                                         NameCase{"SingleDots", "pager.north.2"},
                                         NameCase{"ThirtyNine", std::string(39, 'x')}),
                         LabelOf);

class UnsafeConnectionName : public testing::TestWithParam<NameCase> {};

TEST_P(UnsafeConnectionName, IsRefused) { EXPECT_FALSE(IsSafeConnectionName(GetParam().name)); }

// A table that holds a connection named like the unsafe name would be, had it been allowed,
// still yields nothing for it: the lookup refuses the name before comparing.
TEST_P(UnsafeConnectionName, SelectsNothing) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Pager COM1 9600 8 none 1 none 2000\n", &errors));
  EXPECT_EQ(table.Find(GetParam().name), nullptr);
  const std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  const DeliveryOutcome outcome =
      DeliverAlert(table, GetParam().name, alert.data(), alert.size(), "route");
  EXPECT_EQ(outcome.result, SerialResult::UnknownConnection);
  EXPECT_NE(outcome.note.find("not an allowed name"), std::string::npos) << outcome.note;
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeConnectionName,
    testing::Values(NameCase{"Empty", ""}, NameCase{"Fortieth", std::string(40, 'x')},
                    NameCase{"ParentFolder", ".."}, NameCase{"UpAndOut", "../../etc/passwd"},
                    NameCase{"DotsInside", "a..b"}, NameCase{"AbsolutePath", "/dev/ttyS0"},
                    NameCase{"Slash", "a/b"}, NameCase{"Backslash", "a\\b"},
                    NameCase{"DeviceNamespace", "\\\\.\\COM1"}, NameCase{"DriveLetter", "C:pager"},
                    NameCase{"LeadingDot", ".pager"}, NameCase{"LeadingDash", "-pager"},
                    NameCase{"Space", "COM Pager"}, NameCase{"Semicolon", "Pager;reboot"},
                    NameCase{"Substitution", "$(reboot)"}, NameCase{"Backquote", "`reboot`"},
                    NameCase{"Pipe", "Pager|sh"}, NameCase{"Ampersand", "Pager&"},
                    NameCase{"Redirection", "Pager>x"}, NameCase{"Quote", "Pager'"},
                    NameCase{"Newline", "Pager\n"}, NameCase{"Nul", std::string("Pa\0ger", 6)},
                    NameCase{"HighByte", "Pager\xE9"}),
    LabelOf);

// Were the name taken as a path, the device would open and fail as no serial line; it is only
// ever a key, so nothing is opened.
TEST(ConnectionNameFromAlert, NameThatIsAFilePathOpensNothing) {
  const serial_test::TempFile file("not-a-line", "plain file");
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Pager COM1 9600 8 none 1 none 2000\n", &errors));
  const std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  const DeliveryOutcome outcome =
      DeliverAlert(table, file.path(), alert.data(), alert.size(), "route");
  EXPECT_EQ(outcome.result, SerialResult::UnknownConnection);
}

TEST(ConnectionNameFromAlert, UnknownNameIsUnknownConnection) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Pager COM1 9600 8 none 1 none 2000\n", &errors));
  const std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  const DeliveryOutcome outcome = DeliverAlert(table, "Other", alert.data(), alert.size(), "");
  EXPECT_EQ(outcome.result, SerialResult::UnknownConnection);
  EXPECT_EQ(outcome.note, "no connection named 'Other'");
}

TEST(ConnectionNameFromAlert, NoteShowsAHostileNameHarmlessly) {
  const ConnectionTable table;
  const std::vector<uint8_t> alert = serial_test::MakeAlert(24, 0);
  const DeliveryOutcome outcome =
      DeliverAlert(table, "a\r\n'b\x1b[2J", alert.data(), alert.size(), "");
  EXPECT_EQ(outcome.note, "connection name 'a\\x0d\\x0a\\x27b\\x1b[2J' is not an allowed name");
}

}  // namespace
