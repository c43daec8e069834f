// How every message of the testbed shows a text of outside input: nothing in it can end a line,
// move the cursor or end its quotes early, and a long text is cut.
#include <gtest/gtest.h>

#include <string>

#include "escaped_text.h"

namespace {

// Each row names a function, an input and the exact text expected back, and one parameterized test
// runs every row by calling the row's function. The small wrappers below give the functions of the
// escaping library one signature, so that a row can hold any of them as a plain pointer. HexBytes
// takes raw bytes rather than a string and so has its own test.
struct ShownCase {
  const char* label;
  std::string (*show)(const std::string&);
  std::string text;
  std::string shown;
};

// GoogleTest finds this overload by its argument's type and prints the label instead of the row's
// raw bytes.
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.label; }

// A limit of 16 lets short rows reach the cut: 16 characters come back whole, 17 come back as 16
// and "...".
std::string Escaped(const std::string& text) { return EscapedText(text, 16); }
std::string Quoted(const std::string& text) { return QuotedText(text, 16); }
std::string DoubleQuoted(const std::string& text) { return DoubleQuotedText(text, 16); }
// Takes no limit from the test: the path form cuts at LongestPathShown.
std::string Path(const std::string& text) { return QuotedPath(text); }

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, HoldsNoControlByteAndEndsWhereItsQuoteDoes) {
  EXPECT_EQ(GetParam().show(GetParam().text), GetParam().shown);
}

// 5005 characters, which must stay above LongestPathShown or the LongPathCut row would expect dots
// that no cut produces.
const std::string LongPath = "/tmp/" + std::string(5000, 'a');

// Labels become test names, so they must be unique and hold only letters, digits and underscores.
// The Nul row passes the length 3 because a string built from the bare literal would end at its
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    testing::Values(
        ShownCase{"Empty", Escaped, "", ""},
        ShownCase{"PrintableAsItIs", Escaped, "Node1::serbase ~", "Node1::serbase ~"},
        ShownCase{"ForgedLine", Escaped, "x\nalerthost: OK", "x\\x0aalerthost: OK"},
        ShownCase{"CarriageReturn", Escaped, "a\rb", "a\\x0db"},
        ShownCase{"TerminalEscape", Escaped, "\x1b[2J", "\\x1b[2J"},
        ShownCase{"Nul", Escaped, std::string("a\0b", 3), "a\\x00b"},
        ShownCase{"DeleteAndHighBytes", Escaped, "\x7f\xff\x80", "\\x7f\\xff\\x80"},
        ShownCase{"CutAfterTheLongest", Escaped, std::string(17, 'x'),
                  std::string(16, 'x') + "..."},
        ShownCase{"LongestNotCut", Escaped, std::string(16, 'x'), std::string(16, 'x')},
        ShownCase{"CutCountsTheTextNotItsEscapes", Escaped, std::string(20, '\n'),
                  [] {
                    // Of 20 newlines the first 16 are kept and each grows to four characters, so
                    // 64 characters and the dots are expected; a limit on the output would stop
                    // after four newlines.
                    std::string s;
                    for (int i = 0; i < 16; ++i) s += "\\x0a";
                    return s + "...";
                  }()},
        ShownCase{"QuoteAndBackslashInSingleQuotes", Quoted, "a'b\\c", "'a\\x27b\\x5cc'"},
        ShownCase{"DoubleQuoteStaysInSingleQuotes", Quoted, "a\"b", "'a\"b'"},
        ShownCase{"SingleQuotesCut", Quoted, std::string(17, 'x'),
                  "'" + std::string(16, 'x') + "...'"},
        ShownCase{"QuoteAndBackslashInDoubleQuotes", DoubleQuoted, "a\"b\\c", "\"a\\x22b\\x5cc\""},
        ShownCase{"SingleQuoteStaysInDoubleQuotes", DoubleQuoted, "a'b", "\"a'b\""},
        ShownCase{"DoubleQuotedControlBytes", DoubleQuoted, "r\r\n", "\"r\\x0d\\x0a\""},
        ShownCase{"WindowsPathKeepsItsBackslashes", Path, "C:\\Alerts\\KVSERIAL.alt",
                  "'C:\\Alerts\\KVSERIAL.alt'"},
        ShownCase{"PathQuoteEscaped", Path, "/tmp/it's", "'/tmp/it\\x27s'"},
        ShownCase{"PathForgedLine", Path, "x\nalerthost: forwarded OK",
                  "'x\\x0aalerthost: forwarded OK'"},
        ShownCase{"LongPathCut", Path, LongPath,
                  "'" + LongPath.substr(0, LongestPathShown) + "...'"}),
    [](const testing::TestParamInfo<ShownCase>& info) { return info.param.label; });

// 0x0a must give "0a", not "a": without the leading zero the bytes could not be told apart in the
// joined text.
TEST(HexBytes, TwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0a, 0xab, 0xff};
  EXPECT_EQ(HexBytes(bytes, sizeof bytes), "000aabff");
  EXPECT_EQ(HexBytes(bytes, 0), "");
}

}  // namespace
