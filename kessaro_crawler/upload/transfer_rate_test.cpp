/*
 * Checks the unit thresholds, the progress scaling and the measuring windows against fixed
 * numbers. Times are passed in as offsets from RateStart, so no test waits for a clock. The
 * TransferRate tests depend on call order, since a successful measurement empties the window that
 * the next call reads.
 */
#include "kessaro_crawler/upload/transfer_rate.h"

#include "kessaro_crawler/upload/file_time.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

constexpr int64_t RateSecond = FileTimeTicksPerSecond;
constexpr int64_t RateStart = 1000 * RateSecond;

TEST(SizeText, ChoosesTheUnitAtItsThresholds) {
    const struct {
        int64_t bytes;
        std::u16string text;
    } cases[] = {
        {-1, u"-1 bytes"},
        {0, u"0 bytes"},
        {1024, u"1024 bytes"},
        {1025, u"1.00098 Kb"},
        {1536, u"1.5 Kb"},
        {1048576, u"1024 Kb"},
        {1048577, u"1.0 Mb"},
        {1572864, u"1.5 Mb"},
        {1073741823, u"1024.0 Mb"},
        {1073741824, u"1.0 Gb"},
        {5'000'000'000'000, u"4656.6 Gb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(SpeedText(1536), u"1.5 Kb/s");
}

TEST(ScaleProgress, ScalesAPartToTheWholeFile) {
    const struct {
        float fraction;
        int64_t total, offset, size;
        float scaled;
    } cases[] = {
        {0.5f, 1, 0, 1, 0.5f},
        {0.5f, 1000, 500, 100, 0.55f},
        {1.0f, 6'000'000'000, 4'000'000'000, 2'000'000'000, 1.0f},
        {-2.0f, 1000, 500, 100, -2.0f},
        {0.5f, 0, 0, 1, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ScaleProgress(c.fraction, c.total, c.offset, c.size), c.scaled);
}

TEST(TransferRate, FirstTextComesFromTheStartingValue) {
    TransferRate rate(RateStart);
    // No window has closed, so the rate is -1 and the average keeps its initial 1.0.
    EXPECT_EQ(rate.RateText(RateStart), u"1 bytes/s");
}

TEST(TransferRate, MeasuresAWindowOnlyAfterTwoSeconds) {
    TransferRate rate(RateStart);
    rate.Add(4000, true);
    EXPECT_EQ(rate.CurrentRate(true, RateStart + RateSecond), -1);
    EXPECT_EQ(rate.CurrentRate(true, RateStart + 2 * RateSecond), 2000);
    // The window restarted: one more second is too early again.
    rate.Add(9000, true);
    // The 9000 bytes are already booked, but the window is only 1 s old, so the previous rate is
    // returned.
    EXPECT_EQ(rate.CurrentRate(true, RateStart + 3 * RateSecond), 2000);
    // The window began at second 2: 9000 bytes over 3 s give 3000.
    EXPECT_EQ(rate.CurrentRate(true, RateStart + 5 * RateSecond), 3000);
}

TEST(TransferRate, EmptyWindowWaitsTenSeconds) {
    TransferRate rate(RateStart);
    EXPECT_EQ(rate.CurrentRate(true, RateStart + 9 * RateSecond), -1);
    // An idle window does close in the end, and 0 then replaces the -1 of "not measured".
    EXPECT_EQ(rate.CurrentRate(true, RateStart + 10 * RateSecond), 0);
}

TEST(TransferRate, FollowsTheKindOfTheLastReportAndSmooths) {
    TransferRate rate(RateStart);
    rate.Add(200'000, false);
    rate.Add(-1, true); // a report without bytes changes nothing
    rate.RateText(RateStart + 2 * RateSecond);
    // 200,000 held bytes over 2 s are 100,000 per second, so the average goes from 1 to 1000.99.
    EXPECT_DOUBLE_EQ(rate.SmoothedRate(), 0.01 * 100'000 + 0.99 * 1.0);
    rate.Add(10, true);
    // The written-bytes window is measured now; the held one is left alone.
    rate.RateText(RateStart + 2 * RateSecond);
    // 10 bytes over the same 2 s are 5 per second: 0.05 + 0.99 x 1000.99 = 991.0301.
    EXPECT_DOUBLE_EQ(rate.SmoothedRate(), 0.01 * 5 + 0.99 * (0.01 * 100'000 + 0.99 * 1.0));
}

} // namespace
} // namespace tvn::crawler
