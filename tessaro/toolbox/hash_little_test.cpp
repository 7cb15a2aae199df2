#include "tessaro/toolbox/hash_little.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The values the published reference driver prints.
TEST(HashLittle, PublishedValues) {
    constexpr std::string_view text = "Four score and seven years ago";
    EXPECT_EQ(HashLittle("", 0, 0), 0xDEADBEEFu);
    EXPECT_EQ(HashLittle("", 0, 0xDEADBEEF), 0xBD5B7DDEu);
    EXPECT_EQ(HashLittle(text.data(), text.size(), 0), 0x17770551u);
    EXPECT_EQ(HashLittle(text.data(), text.size(), 1), 0xCD628161u);
}

// Block edges: 11 and 12 bytes end inside the last block, 13 mixes one block
// first, 24 ends exactly on a block. Values from an independent port that
// reproduces the published ones above.
TEST(HashLittle, BlockEdges) {
    const struct {
        std::string_view text;
        std::uint32_t initialValue;
        std::uint32_t hash;
    } cases[] = {
        {"abcdefghijk", 0, 0x5F61EDF8},   {"abcdefghijk", 7, 0x537BAF85},
        {"abcdefghijkl", 0, 0x4012F87B},  {"abcdefghijkl", 7, 0x806C14A8},
        {"abcdefghijklm", 0, 0x928128F9}, {"abcdefghijklmnopqrstuvwx", 0, 0x1B631FEA},
    };
    for (const auto& item : cases)
        EXPECT_EQ(HashLittle(item.text.data(), item.text.size(), item.initialValue), item.hash)
            << item.text;
}

} // namespace
