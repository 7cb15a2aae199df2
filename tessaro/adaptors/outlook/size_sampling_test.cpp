#include "tessaro/adaptors/outlook/size_sampling.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace tvnDB;

TEST(SizeSamplingTest, ShareFallsAsMoreMessagesAreCounted) {
    const struct {
        std::uint32_t countedBefore;
        int share;
    } cases[] = {
        {0, 100},    {1000, 100}, {1001, 90}, {2000, 90}, {2001, 80},  {5000, 80},
        {5001, 70},  {8000, 70},  {8001, 50}, {10000, 50}, {10001, 20}, {4000000000u, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countedBefore);
        EXPECT_EQ(SampledSharePercent(c.countedBefore), c.share);
    }
}

int OpenedOf(int share, int messages) {
    SamplingRuns runs(share);
    int opened = 0;
    for (int i = 0; i < messages; ++i)
        opened += runs.NextIsOpened() ? 1 : 0;
    return opened;
}

TEST(SizeSamplingTest, RunsOpenTheShareOfEveryTenMessages) {
    // A folder of 30 counted after 1500 others: runs of nine opened, one skipped.
    EXPECT_EQ(OpenedOf(SampledSharePercent(1500), 30), 27);
    EXPECT_EQ(OpenedOf(SampledSharePercent(20000), 30), 6);
    EXPECT_EQ(OpenedOf(100, 7), 7);
    // The first message of a folder is always opened, so a count has an average.
    for (const int share : {100, 90, 80, 70, 50, 20}) {
        SamplingRuns runs(share);
        EXPECT_TRUE(runs.NextIsOpened()) << share;
    }
}

TEST(SizeSamplingTest, RunsOfTwentyPercentOpenTwoThenSkipEight) {
    SamplingRuns runs(20);
    std::string pattern;
    for (int i = 0; i < 12; ++i)
        pattern += runs.NextIsOpened() ? 'o' : '.';
    EXPECT_EQ(pattern, "oo........oo");
}

TEST(SizeSamplingTest, SkippedMessagesTakeTheAverageOfTheOpenedOnes) {
    EXPECT_EQ(ExtrapolatedBytes(2700, 27, 3), 300u);
    // The fraction is dropped.
    EXPECT_EQ(ExtrapolatedBytes(10, 3, 1), 3u);
    // Nothing opened, nothing skipped: nothing to add and no division.
    EXPECT_EQ(ExtrapolatedBytes(500, 0, 3), 0u);
    EXPECT_EQ(ExtrapolatedBytes(500, 5, 0), 0u);
    EXPECT_EQ(ExtrapolatedBytes(std::numeric_limits<std::uint64_t>::max(), 1, 4),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(SizeSamplingTest, TotalsStopAtTheirLargestValue) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(SaturatingAdd(1, 2), 3u);
    EXPECT_EQ(SaturatingAdd(most - 1, 5), most);
    EXPECT_EQ(SaturatingSubtract(10, 4), 6u);
    EXPECT_EQ(SaturatingSubtract(4, 10), 0u);
    EXPECT_EQ(SaturatedTo32(123), 123u);
    EXPECT_EQ(SaturatedTo32(0xFFFFFFFFull), 0xFFFFFFFFu);
    // Above 4 GiB the answer is the largest 32-bit size, not the low 32 bits.
    EXPECT_EQ(SaturatedTo32(0x100000005ull), 0xFFFFFFFFu);
}

} // namespace
