// The connections file: what a good file yields, how each kind of bad line is reported, and
// lookup by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_table.h"
#include "line_settings.h"
#include "serial_test_support.h"

namespace {

// Feeds texts and files to ConnectionTable and checks both results of a read, the connections and
// the errors. Parameterised cases give Parse good texts, single bad lines or very many of them,
// and later tests go through Load, where the size and kind of the file matter too. An error
// carries a line number counted from 1, or 0 when it concerns the whole file, and
// FormatConnectionFileError turns it into the text shown. A refused text leaves the table empty,
// even where it has good lines. This struct holds what one good line must yield.
struct ExpectedConnection {
  const char* name;
  const char* device;
  unsigned speed;
  unsigned dataBits;
  Parity parity;
  unsigned stopBits;
  FlowControl flow;
  unsigned writeLimitMs;
};

struct GoodFileCase {
  const char* label;
  const char* text;
  // In the order of the lines in the text, because the test compares by index.
  std::vector<ExpectedConnection> connections;
};

// Found by GoogleTest through the type's namespace, so a failure prints the label instead of raw
// bytes.
void PrintTo(const GoodFileCase& c, std::ostream* os) { *os << c.label; }

class GoodConnectionsFile : public testing::TestWithParam<GoodFileCase> {};

TEST_P(GoodConnectionsFile, YieldsEveryConnectionItNames) {
  const GoodFileCase& c = GetParam();
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse(c.text, &errors));
  EXPECT_TRUE(errors.empty());
  // The loop below indexes the table's list by the expected one, so it must not run when the sizes
  // differ.
  ASSERT_EQ(table.connections().size(), c.connections.size());
  for (size_t i = 0; i < c.connections.size(); ++i) {
    const ExpectedConnection& expected = c.connections[i];
    const Connection* found = table.Find(expected.name);
    ASSERT_NE(found, nullptr) << expected.name;
    // Compares addresses, not contents: Find hands out a pointer to the table's own element. Such
    // a pointer must not be used after the table has been parsed again.
    EXPECT_EQ(found, &table.connections()[i]) << "kept in file order";
    EXPECT_EQ(found->device, expected.device);
    EXPECT_EQ(found->settings.speed, expected.speed);
    EXPECT_EQ(found->settings.dataBits, expected.dataBits);
    EXPECT_EQ(found->settings.parity, expected.parity);
    EXPECT_EQ(found->settings.stopBits, expected.stopBits);
    EXPECT_EQ(found->settings.flow, expected.flow);
    EXPECT_EQ(found->settings.writeLimitMs, expected.writeLimitMs);
  }
}

// The one result that several layouts of the same line must give. Values are matched to the
// members by position, so a new member in the struct has to be added here and in the cases below
// at the same place.
const ExpectedConnection Pager = {"COM-Pager", "/dev/ttyUSB0",    9600, 8, Parity::None,
                                  1,           FlowControl::None, 2000};

// Blank lines, indented comments, CR LF, tabs and a missing last newline must change nothing.
// EveryChoice covers each parity and flow control word, 5 to 7 data bits (Pager has 8), and the
// write limits 1 and 60000. The long name has 26 capitals and 13 small letters, 39 in all, the
// greatest length accepted; the bad lines below add one more letter.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodConnectionsFile,
    testing::Values(
        GoodFileCase{"Empty", "", {}},
        GoodFileCase{"OnlyComments", "# name device\n\n   \t\n  # indented comment\n", {}},
        GoodFileCase{"Example",
                     "# name     device        speed  bits parity stop flow  write-ms\n"
                     "COM-Pager  /dev/ttyUSB0  9600   8    none   1    none  2000\n",
                     {Pager}},
        GoodFileCase{"NoFinalNewline", "COM-Pager /dev/ttyUSB0 9600 8 none 1 none 2000", {Pager}},
        GoodFileCase{
            "CrLfAndTabs", "COM-Pager\t/dev/ttyUSB0\t9600 8 none\t1 none 2000\r\n", {Pager}},
        GoodFileCase{"TrailingComment",
                     "COM-Pager /dev/ttyUSB0 9600 8 none 1 none 2000 # the pager\n",
                     {Pager}},
        GoodFileCase{
            "EveryChoice",
            "a COM3 110 5 even 2 rtscts 1\n"
            "b.2 \\\\.\\COM12 921600 6 odd 1 xonxoff 60000\n"
            "_c-3 /dev/ttyS1 115200 7 none 2 none 500\n",
            {{"a", "COM3", 110, 5, Parity::Even, 2, FlowControl::RtsCts, 1},
             {"b.2", "\\\\.\\COM12", 921600, 6, Parity::Odd, 1, FlowControl::XonXoff, 60000},
             {"_c-3", "/dev/ttyS1", 115200, 7, Parity::None, 2, FlowControl::None, 500}}},
        GoodFileCase{"NameOfThirtyNineCharacters",
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm COM1 9600 8 none 1 none 2000\n",
                     {{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm", "COM1", 9600, 8, Parity::None, 1,
                       FlowControl::None, 2000}}}),
    [](const testing::TestParamInfo<GoodFileCase>& info) { return info.param.label; });

struct BadLineCase {
  const char* label;
  const char* line;
  const char* reason;  // a part of the reason that names the problem
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.label; }

class BadConnectionLine : public testing::TestWithParam<BadLineCase> {};

// The bad line comes third, after a comment and a good line: the whole file is refused, and
// the error names line 3 and the problem.
TEST_P(BadConnectionLine, RefusesTheFileAndNamesTheLine) {
  // The good lines on both sides matter: the one before shows that nothing read earlier is kept,
  // and the one behind shows that the fault causes no second error.
  const BadLineCase& c = GetParam();
  // The first piece is made a std::string because two C strings cannot be joined with +.
  const std::string text = std::string("# connections\nGood COM1 9600 8 none 1 none 2000\n") +
                           c.line + "\nAlsoGood COM2 9600 8 none 1 none 2000\n";
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(table.Parse(text, &errors));
  // Stops on any other count, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 3u);
  EXPECT_NE(errors[0].reason.find(c.reason), std::string::npos) << errors[0].reason;
  EXPECT_TRUE(table.connections().empty());
  EXPECT_EQ(table.Find("Good"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadConnectionLine,
    testing::Values(
        BadLineCase{"TooFewWords", "P COM3 9600 8 none 1 none", "found 7"},
        BadLineCase{"TooManyWords", "P COM3 9600 8 none 1 none 2000 extra", "found 9"},
        BadLineCase{"NameWithSlash", "a/b COM3 9600 8 none 1 none 2000", "'a/b' is not allowed"},
        BadLineCase{"NameWithDots", "a..b COM3 9600 8 none 1 none 2000", "not allowed"},
        BadLineCase{"NameWithShellCharacter", "a;b COM3 9600 8 none 1 none 2000", "not allowed"},
        BadLineCase{"NameOfFortyCharacters",
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn COM3 9600 8 none 1 none 2000",
                    "not allowed"},
        BadLineCase{"DeviceWithControlCharacter", "P COM\x01 9600 8 none 1 none 2000",
                    "not printable"},
        // The reason goes to a terminal: the name's bytes are escaped, not echoed.
        BadLineCase{"NameWithEscapeSequence", "\x1b[2J COM3 9600 8 none 1 none 2000",
                    "'\\x1b[2J' is not allowed"},
        BadLineCase{"SpeedNotStandard", "P COM3 9601 8 none 1 none 2000", "'9601'"},
        BadLineCase{"SpeedNotANumber", "P COM3 fast 8 none 1 none 2000", "speed"},
        BadLineCase{"SpeedWithSign", "P COM3 +9600 8 none 1 none 2000", "speed"},
        BadLineCase{"FourDataBits", "P COM3 9600 4 none 1 none 2000", "data bits"},
        BadLineCase{"NineDataBits", "P COM3 9600 9 none 1 none 2000", "data bits"},
        BadLineCase{"UnknownParity", "P COM3 9600 8 mark 1 none 2000", "parity"},
        BadLineCase{"ParityInCapitals", "P COM3 9600 8 NONE 1 none 2000", "parity"},
        BadLineCase{"OneAndAHalfStopBits", "P COM3 9600 8 none 1.5 none 2000", "stop bits"},
        BadLineCase{"ThreeStopBits", "P COM3 9600 8 none 3 none 2000", "stop bits"},
        BadLineCase{"UnknownFlowControl", "P COM3 9600 8 none 1 dsrdtr 2000", "flow control"},
        BadLineCase{"ZeroWriteLimit", "P COM3 9600 8 none 1 none 0", "write limit"},
        BadLineCase{"WriteLimitTooLong", "P COM3 9600 8 none 1 none 60001", "write limit"},
        BadLineCase{"WriteLimitThatOverflows", "P COM3 9600 8 none 1 none 4294967297",
                    "write limit"},
        BadLineCase{"DuplicateName", "Good COM3 9600 8 none 1 none 2000",
                    "'Good' is already named on line 2"},
        // Every word of the line reaches the terminal escaped, not only the name.
        BadLineCase{"ParityWithEscapeSequence", "P COM3 9600 8 \x1b[31mRED 1 none 2000",
                    "not '\\x1b[31mRED'"},
        BadLineCase{"SpeedWithBackspaces", "P COM3 96\b\b00 8 none 1 none 2000",
                    "'96\\x08\\x0800'"},
        BadLineCase{"WriteLimitWithQuote", "P COM3 9600 8 none 1 none 1'0", "'1\\x270'"}),
    [](const testing::TestParamInfo<BadLineCase>& info) { return info.param.label; });

TEST(ConnectionsFile, ReportsEveryBadLineInOrder) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(
      table.Parse("A COM1 9600 8 none 1 none\n"
                  "B COM2 9600 8 none 1 none 2000\n"
                  "# fine\n"
                  "B COM3 9600 8 none 1 none 2000\n"
                  "C COM4 9600 8 mark 1 none 2000\n",
                  &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 1u);
  EXPECT_EQ(errors[1].line, 4u);
  EXPECT_EQ(errors[2].line, 5u);
  // The layout is the quoted path, the line number and the reason, each set off by a colon.
  EXPECT_EQ(FormatConnectionFileError("lines.txt", errors[1]),
            "'lines.txt':4: connection 'B' is already named on line 2");
}

// A word as long as the file may be is shown by its start only: the error stays one short line.
TEST(ConnectionsFile, ReasonShowsOnlyTheStartOfAnEnormousWord) {
  // A hundred bytes below the limit leaves room for the rest of the line, so the word is as long
  // as it can nearly be without the text being too large.
  const std::string word(MaxConnectionsFileSize - 100, 'x');
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(table.Parse("P COM3 9600 8 " + word + " 1 none 2000\n", &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_LT(errors[0].reason.size(), 200u) << errors[0].reason.substr(0, 200);
  // The opening quote is part of the search, so exactly 78 characters of the word are kept, and
  // the dots stand inside the closing quote.
  EXPECT_NE(errors[0].reason.find("'" + std::string(78, 'x') + "...'"), std::string::npos)
      << errors[0].reason.substr(0, 200);
}

struct ManyBadLinesCase {
  const char* label;
  size_t badLines;
  size_t errorsReported;       // one per bad line up to the limit, then one that counts the rest
  const char* countOfTheRest;  // "" for none
};

void PrintTo(const ManyBadLinesCase& c, std::ostream* os) { *os << c.label; }

class ManyBadLines : public testing::TestWithParam<ManyBadLinesCase> {};

// The limit cuts only the number of messages, not the reading: the lines behind it are still
// counted, as the total in the last message shows.
TEST_P(ManyBadLines, AreReportedUpToTheLimitAndCountedAfterIt) {
  const ManyBadLinesCase& c = GetParam();
  std::string text = "Good COM1 9600 8 none 1 none 2000\n";
  // The lines share one name, but each is refused for its parity and gives a single error, so the
  // count of errors equals the count of bad lines.
  for (size_t i = 0; i < c.badLines; ++i) text += "Bad COM1 9600 8 mark 1 none 2000\n";
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(table.Parse(text, &errors));
  ASSERT_EQ(errors.size(), c.errorsReported);
  // How many errors stand for a line of their own, the smaller of the two numbers. With 11 bad
  // lines it is 10, and the eleventh error is the count.
  const size_t oneByOne = c.badLines < MostBadLinesReported ? c.badLines : MostBadLinesReported;
  for (size_t i = 0; i < oneByOne; ++i) EXPECT_EQ(errors[i].line, i + 2) << i;
  if (*c.countOfTheRest != '\0') {
    EXPECT_EQ(errors.back().line, 0u);
    EXPECT_EQ(FormatConnectionFileError("c.txt", errors.back()), c.countOfTheRest);
  }
  EXPECT_TRUE(table.connections().empty());
}

// The expected texts below count with the limit written out.
static_assert(MostBadLinesReported == 10, "the texts of the cases below assume ten");

// The cases stand on both sides of the limit: ten bad lines give ten errors and no count, eleven
// give ten and a count of 1. For 50000 the rest is 50000 - 10 = 49990.
INSTANTIATE_TEST_SUITE_P(
    Counts, ManyBadLines,
    testing::Values(
        ManyBadLinesCase{"One", 1, 1, ""},
        ManyBadLinesCase{"AsManyAsTheLimit", MostBadLinesReported, MostBadLinesReported, ""},
        ManyBadLinesCase{"OneMoreThanTheLimit", MostBadLinesReported + 1, MostBadLinesReported + 1,
                         "'c.txt': 1 more bad lines not shown (11 in all)"},
        ManyBadLinesCase{"FiftyThousand", 50000, MostBadLinesReported + 1,
                         "'c.txt': 49990 more bad lines not shown (50000 in all)"}),
    [](const testing::TestParamInfo<ManyBadLinesCase>& info) { return info.param.label; });

// The check for names given twice looks each name up once: a file that names as many
// connections as fit its size is read, and a name given again at its end is still found.
TEST(ConnectionsFile, NameGivenAgainAfterThousandsOfOthersIsFound) {
  std::string text;
  const unsigned names = 35000;
  // Starting at 100000 keeps the numbers at six digits, so N100000 to N134999 are distinct and
  // equally long.
  for (unsigned i = 0; i < names; ++i)
    text += "N" + std::to_string(100000 + i) + " d 110 8 none 1 none 1\n";
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse(text, &errors));
  EXPECT_EQ(table.connections().size(), names);
  EXPECT_FALSE(table.Parse(text + "N100000 e 110 8 none 1 none 1\n", &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, names + 1);
  EXPECT_EQ(errors[0].reason, "connection 'N100000' is already named on line 1");
}

// A Parse that fails also discards what an earlier one had read: the old connections do not stay
// in use beside a faulty text. The good Parse after it shows that the table can be filled again.
TEST(ConnectionsFile, ParsingAgainReplacesTheTable) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("Old COM1 9600 8 none 1 none 2000\n", &errors));
  // Six words instead of eight, so this text is refused.
  EXPECT_FALSE(table.Parse("New COM1 9600 8 none 1\n", &errors));
  EXPECT_EQ(table.Find("Old"), nullptr);
  ASSERT_TRUE(table.Parse("New COM1 9600 8 none 1 none 2000\n", &errors));
  EXPECT_EQ(table.Find("Old"), nullptr);
  EXPECT_NE(table.Find("New"), nullptr);
}

TEST(ConnectionLookup, MatchesTheWholeNameExactly) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Parse("COM-Pager COM1 9600 8 none 1 none 2000\n", &errors));
  EXPECT_NE(table.Find("COM-Pager"), nullptr);
  // Other letter case, a mere beginning, a longer name, a leading space and the empty name:
  // neither trimming nor prefix matching may make them fit.
  for (const char* other : {"com-pager", "COM-PAGER", "COM", "COM-Pager2", " COM-Pager", ""}) {
    EXPECT_EQ(table.Find(other), nullptr) << "'" << other << "'";
  }
  // The name has nine characters, and length 10 takes the NUL in as well. A comparison that
  // stopped at the NUL, as C string functions do, would wrongly match.
  EXPECT_EQ(table.Find(std::string("COM-Pager\0", 10)), nullptr) << "with a NUL behind";
}

TEST(ConnectionsFile, LoadsFromAFile) {
  // The comment and the CR LF line ends make the file exercise the same reading as the texts given
  // to Parse directly.
  const serial_test::TempFile file("connections.txt",
                                   "# test\r\nPager /dev/ttyS0 19200 7 even 2 rtscts 300\r\n");
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  ASSERT_TRUE(table.Load(file.path(), &errors));
  const Connection* pager = table.Find("Pager");
  ASSERT_NE(pager, nullptr);
  EXPECT_EQ(pager->device, "/dev/ttyS0");
  EXPECT_EQ(pager->line, 2u);
  EXPECT_EQ(DescribeLineSettings(pager->settings), "19200 7 even 2 rtscts 300 ms");
}

// A trace names each setting by the word that the file gives for it, and a refusal lists every
// word there is: a value without its word, or a word the refusal leaves out, shows here.
TEST(LineSettingWords, NameEachValueAsTheFileWritesIt) {
  for (Parity parity : {Parity::None, Parity::Even, Parity::Odd}) {
    // Starts from a value other than the expected one, so a reader that returns true without
    // storing anything is noticed.
    Parity read = parity == Parity::None ? Parity::Odd : Parity::None;
    std::string reason;
    EXPECT_TRUE(ReadParity(ParityName(parity), &read, &reason)) << reason;
    EXPECT_EQ(read, parity) << ParityName(parity);
  }
  // The same round trip for flow control, again from a different start value. A new enumerator
  // must be added to this list by hand, as the loop does not find it.
  for (FlowControl flow : {FlowControl::None, FlowControl::RtsCts, FlowControl::XonXoff}) {
    FlowControl read = flow == FlowControl::None ? FlowControl::XonXoff : FlowControl::None;
    std::string reason;
    EXPECT_TRUE(ReadFlowControl(FlowControlName(flow), &read, &reason)) << reason;
    EXPECT_EQ(read, flow) << FlowControlName(flow);
  }

  std::string reason;
  unsigned stopBits = 0;
  EXPECT_FALSE(ReadStopBits("3", &stopBits, &reason));
  // The whole text is compared here, unlike in the bad lines above, so that the list of permitted
  // words is checked too.
  EXPECT_EQ(reason, "stop bits must be 1 or 2, not '3'");
  FlowControl flow = FlowControl::None;
  EXPECT_FALSE(ReadFlowControl("dsrdtr", &flow, &reason));
  EXPECT_EQ(reason, "flow control must be none, rtscts or xonxoff, not 'dsrdtr'");
}

// An enormous file is not read to its end: what is larger than any connections file is refused
// whole (a path that names no ordinary file is not read at all: UnreadableConnectionsFile).
TEST(ConnectionsFile, FileLargerThanTheLimitIsOneErrorForTheWholeFile) {
  const std::string good = "Pager COM1 9600 8 none 1 none 2000\n";
  // Good line and padding together come to one byte more than the limit. The padding is a comment,
  // so the size alone can be the reason for the refusal.
  const std::string padding(MaxConnectionsFileSize - good.size() + 1, '#');
  const serial_test::TempFile file("connections.txt", good + padding);
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(table.Load(file.path(), &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 0u);
  EXPECT_NE(errors[0].reason.find("larger than"), std::string::npos) << errors[0].reason;
  // The good first line lies well within the limit, yet it must not be taken from a file that is
  // refused.
  EXPECT_EQ(table.Find("Pager"), nullptr);

  // One byte less is a file like any other.
  const serial_test::TempFile largest("largest.txt", good + padding.substr(1));
  // Dropping one '#' makes the file exactly MaxConnectionsFileSize bytes long, so the limit itself
  // is still accepted.
  EXPECT_TRUE(table.Load(largest.path(), &errors));
  EXPECT_NE(table.Find("Pager"), nullptr);
}

struct UnreadableCase {
  const char* label;
  std::string path;
  // Only the start is compared, because the text that follows may come from the system.
  std::string reason;  // what the one error starts with
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

class UnreadableConnectionsFile : public testing::TestWithParam<UnreadableCase> {};

// Whatever the path names instead of a file, the error says what, or the system's reason.
TEST_P(UnreadableConnectionsFile, IsOneErrorForTheWholeFileThatSaysWhy) {
  ConnectionTable table;
  std::vector<ConnectionFileError> errors;
  EXPECT_FALSE(table.Load(GetParam().path, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 0u);
  const std::string shown = FormatConnectionFileError("x.txt", errors[0]);
  const std::string expected = "'x.txt': " + GetParam().reason;
  // Compares just the first expected.size() characters; a shorter message simply counts as
  // different.
  EXPECT_EQ(shown.compare(0, expected.size(), expected), 0) << shown;
  // The system's own words follow "cannot be read: ", whatever language they are in.
  if (GetParam().reason == "cannot be read: ") {
    // The message must go on after the prefix, or the system's reason would be missing.
    EXPECT_GT(shown.size(), expected.size()) << shown;
  }
}

// /dev/zero never ends, so it has to be refused for its kind and not by reading until the limit.
// TempDir() ends with a separator, so the missing name can be appended directly.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadableConnectionsFile,
    testing::Values(UnreadableCase{"Missing",
                                   testing::TempDir() + "kvserial-no-such-connections-file",
                                   "cannot be read: "},
                    UnreadableCase{"Directory", testing::TempDir(), "is a directory"},
                    UnreadableCase{"Device", "/dev/zero", "is a device"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.label; });

// The path is outside input too: shown quoted, escaped and cut, whatever it holds.
TEST(ConnectionsFile, ErrorShowsAHostilePathEscapedAndCut) {
  const ConnectionFileError error{3, "unknown parity 'mark'"};
  // Printed raw, the newline would let the rest of the path pass for a message of its own on the
  // next line.
  EXPECT_EQ(FormatConnectionFileError("x\nalerthost: forwarded OK", error),
            "'x\\x0aalerthost: forwarded OK':3: unknown parity 'mark'");
  // The escape byte would start a terminal sequence that clears the screen; written as \x1b it is
  // plain text.
  EXPECT_EQ(FormatConnectionFileError("x\nalerthost: forwarded OK\x1b[2J", error),
            "'x\\x0aalerthost: forwarded OK\\x1b[2J':3: unknown parity 'mark'");
  // The 5000 characters are cut with dots inside the quotes, and the line number and reason must
  // still follow in full view.
  const std::string shown = FormatConnectionFileError(std::string(5000, 'a'), error);
  EXPECT_LT(shown.size(), 320u);
  EXPECT_NE(shown.find("a...':3: "), std::string::npos) << shown;
}

}  // namespace
