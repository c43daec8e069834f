// The oracle against blocks worked out by hand from the format: if it misread the format, every
// comparison with the builders would share its mistake.
#include "block_oracle.h"

#include <gtest/gtest.h>

namespace {

struct KnownBlock {
  const char* what;
  BlockFields fields;
  Bytes bytes;
};

void PrintTo(const KnownBlock& value, std::ostream* out) { *out << value.what; }

class BlockOracle : public ::testing::TestWithParam<KnownBlock> {};

TEST_P(BlockOracle, WritesTheBlockByteForByte) {
  EXPECT_EQ(EncodeBlock(GetParam().fields), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockOracle,
    ::testing::Values(
        // The module's first request: 66 bytes, its one item "SerialBase" with the NUL.
        KnownBlock{
            "QueryOfTheServiceManager",
            BlockFields("PagerAction", "SvcMgr", 0, 257, 0x0A0B0C0D,
                        {std::string("SerialBase", 11)}),
            {66,  0,   0,   0,   32,  0,   0,   0,   12,  0,   32,  0,   7,   0,   44,  0,   0,
             0,   1,   1,   0,   0,   1,   0,   51,  0,   55,  0,   13,  12,  11,  10,  'P', 'a',
             'g', 'e', 'r', 'A', 'c', 't', 'i', 'o', 'n', 0,   'S', 'v', 'c', 'M', 'g', 'r', 0,
             11,  0,   0,   0,   'S', 'e', 'r', 'i', 'a', 'l', 'B', 'a', 's', 'e', 0}},
        // No names (a NUL each), every byte of the 32-bit fields distinct, an empty item.
        KnownBlock{
            "ReplyWithoutNames",
            BlockFields("", "", 1, 0xAABBCCDD, 0x01020304, {"xy", ""}),
            {44, 0, 0,  0, 32, 0, 1, 0, 1, 0, 32, 0, 1, 0, 33, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA,
             2,  0, 34, 0, 42, 0, 4, 3, 2, 1, 0,  0, 2, 0, 0,  0, 0, 0, 0,    0,    'x',  'y'}}),
    [](const ::testing::TestParamInfo<KnownBlock>& info) { return std::string(info.param.what); });

}  // namespace
