// LoadText over the action's texts, which this test executable carries in its own string table
// (a null module is the executable): at most capacity - 1 characters and a NUL.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <ostream>
#include <string>

#include "action_texts.h"
#include "load_text.h"

namespace {

// Loads string-table texts into a buffer through LoadText and checks the returned count, the text
// and the bytes behind the given capacity. Each TextCase row pairs a capacity with the exact text
// that must result, so the truncation points are spelled out rather than computed. A separate test
// covers ids for which a result of 0 is expected.
struct TextCase {
  UINT id;
  int capacity;
  const char* text;  // what the buffer holds afterwards
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "text " << c.id << " into " << c.capacity << " bytes";
}

// Id and capacity together must stay unique among the rows, since GoogleTest rejects duplicate
// parameter names.
std::string CaseName(const testing::TestParamInfo<TextCase>& info) {
  return "Text" + std::to_string(info.param.id) + "Into" + std::to_string(info.param.capacity);
}

class LoadTextCase : public testing::TestWithParam<TextCase> {};

TEST_P(LoadTextCase, CopiesWhatFitsAndANul) {
  const TextCase& c = GetParam();
  // Larger than the largest capacity in the rows (128), so at least 32 filler bytes remain to
  // reveal an overrun.
  std::array<char, 160> buffer;
  buffer.fill('#');

  const int copied = LoadText(c.id, nullptr, buffer.data(), c.capacity);

  EXPECT_EQ(copied, static_cast<int>(strlen(c.text)));
  EXPECT_EQ(std::string(buffer.data()), c.text);
  // Nothing past the capacity is touched.
  for (size_t i = static_cast<size_t>(c.capacity); i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

// The description has 53 characters: capacity 54 holds it with its NUL, 53 cuts the final n. The
// label has 15, so 16 is its exact fit.
INSTANTIATE_TEST_SUITE_P(
    ActionTexts, LoadTextCase,
    testing::Values(TextCase{IDS_ACTION_DESCRIPTION, 128,
                             "Send alert to remote system through Serial Connection"},
                    TextCase{IDS_ACTION_DESCRIPTION, 54,
                             "Send alert to remote system through Serial Connection"},
                    TextCase{IDS_ACTION_DESCRIPTION, 53,
                             "Send alert to remote system through Serial Connectio"},
                    TextCase{IDS_ACTION_DESCRIPTION, 10, "Send aler"},
                    TextCase{IDS_CONNECTION_LABEL, 64, "Connection name"},
                    TextCase{IDS_CONNECTION_LABEL, 16, "Connection name"},
                    TextCase{IDS_CONNECTION_LABEL, 15, "Connection nam"},
                    TextCase{IDS_CONNECTION_LABEL, 2, "C"}),
    CaseName);

TEST(LoadText, MissingTextGivesZero) {
  std::array<char, 64> buffer;
  buffer.fill('#');
  EXPECT_EQ(LoadText(1373, nullptr, buffer.data(), static_cast<int>(buffer.size())), 0);
  EXPECT_EQ(LoadText(1300, nullptr, buffer.data(), static_cast<int>(buffer.size())), 0);
}

}  // namespace
