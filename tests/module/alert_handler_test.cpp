// AlertHandler0 through the built module: the action's description, and the commands that do
// nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>

#include "module_host.h"

namespace {

const char Description[] = "Send alert to remote system through Serial Connection";
const char ConnectionLabel[] = "Connection name";
static_assert(sizeof Description - 1 == 53, "the description has 53 characters");
static_assert(sizeof ConnectionLabel - 1 == 15, "the label has 15 characters");

// The record as describe leaves a record that held `before`: everything written, the
// description's NUL included, and the host's bytes after that NUL kept. The label table's
// address is the module's own and is taken from `after`.
ActionInfoBytes DescribedRecord(const ActionInfoBytes& before, const ActionInfoBytes& after) {
  ActionInfoBytes expected = before;
  WriteLittleEndian32(&expected[SizeOffset], 148);
  memcpy(&expected[DescriptionOffset], Description, sizeof Description);
  WriteLittleEndian32(&expected[Reserved1Offset], 0);
  WriteLittleEndian32(&expected[Reserved2Offset], 0);
  WriteLittleEndian32(&expected[ParameterCountOffset], 1);
  memcpy(&expected[ParameterLabelsOffset], &after[ParameterLabelsOffset], 4);
  return expected;
}

const char* const* LabelTable(const ActionInfoBytes& record) {
  const uintptr_t address = ReadLittleEndian32(&record[ParameterLabelsOffset]);
  return reinterpret_cast<const char* const*>(address);
}

using Describe = LoadedModule;

TEST_F(Describe, FillsTheRecordAndReportsItsSize) {
  HostArguments host(1);
  const ActionInfoBytes before = host.actionInfo;

  ASSERT_EQ(Call(0, host), 1u);

  EXPECT_TRUE(SameBuffer(DescribedRecord(before, host.actionInfo), host.actionInfo));
  EXPECT_EQ(host.infoSize, 148u);
  const char* const* labels = LabelTable(host.actionInfo);
  ASSERT_NE(labels, nullptr);
  ASSERT_NE(labels[0], nullptr);
  EXPECT_TRUE(SameBytes(reinterpret_cast<const BYTE*>(ConnectionLabel),
                        reinterpret_cast<const BYTE*>(labels[0]), sizeof ConnectionLabel));
}

// A host that reuses its record finds the tail of a longer earlier text behind the NUL.
TEST_F(Describe, KeepsTheHostBytesAfterTheDescription) {
  HostArguments host(2);
  memset(&host.actionInfo[DescriptionOffset], 'x', DescriptionRoom - 1);
  host.actionInfo[DescriptionOffset + DescriptionRoom - 1] = '\0';
  const ActionInfoBytes before = host.actionInfo;

  ASSERT_EQ(Call(0, host), 1u);

  const size_t kept = DescriptionOffset + sizeof Description;
  EXPECT_EQ(host.actionInfo[kept - 1], '\0');
  EXPECT_TRUE(
      SameBytes(&before[kept], &host.actionInfo[kept], DescriptionOffset + DescriptionRoom - kept));
}

TEST_F(Describe, TouchesNoOtherArgument) {
  HostArguments host(3);
  const HostArguments before = host;

  ASSERT_EQ(Call(0, host), 1u);

  EXPECT_TRUE(SameAlertArguments(before, host));
}

TEST_F(Describe, RepeatedCallsHandOutTheSameLabelTable) {
  HostArguments first(4);
  HostArguments second(5);

  ASSERT_EQ(Call(0, first), 1u);
  const char* const* labels = LabelTable(first.actionInfo);
  ASSERT_NE(labels, nullptr);
  const char* label = labels[0];
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::string(label), ConnectionLabel);

  ASSERT_EQ(Call(0, second), 1u);
  EXPECT_EQ(LabelTable(second.actionInfo), labels);
  EXPECT_EQ(labels[0], label);
  EXPECT_EQ(std::string(labels[0]), ConnectionLabel);
  // The first record still points at the same table, which the module keeps.
  EXPECT_EQ(LabelTable(first.actionInfo), labels);
}

struct CommandCase {
  DWORD command;
  DWORD result;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << "command " << c.command << " gives " << c.result;
}

class CommandWithoutWork : public LoadedModule, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandWithoutWork, ReturnsItsResultAndWritesNothing) {
  HostArguments host(6);
  const HostArguments before = host;

  EXPECT_EQ(Call(GetParam().command, host), GetParam().result);

  EXPECT_TRUE(SameBuffer(before.actionInfo, host.actionInfo));
  EXPECT_EQ(host.infoSize, before.infoSize);
  EXPECT_TRUE(SameAlertArguments(before, host));
}

// With every pointer null, any read of an argument would fault.
TEST_P(CommandWithoutWork, ReadsNoArgument) {
  EXPECT_EQ(handler_(GetParam().command, nullptr, nullptr, nullptr, nullptr, nullptr),
            GetParam().result);
}

std::string CommandName(const testing::TestParamInfo<CommandCase>& info) {
  return "Command" + std::to_string(info.param.command);
}

INSTANTIATE_TEST_SUITE_P(Ignored, CommandWithoutWork,
                         testing::Values(CommandCase{2, 1}, CommandCase{3, 1}, CommandCase{4, 1}),
                         CommandName);

// The command is unsigned: values that would be negative as signed integers are unknown too.
INSTANTIATE_TEST_SUITE_P(Unknown, CommandWithoutWork,
                         testing::Values(CommandCase{5, 0}, CommandCase{6, 0},
                                         CommandCase{0x7FFFFFFFu, 0}, CommandCase{0x80000000u, 0},
                                         CommandCase{0xFFFFFFFEu, 0}, CommandCase{0xFFFFFFFFu, 0}),
                         CommandName);

}  // namespace
