/*
 * Checks that 32-bit maximums widen to LONGLONG by the signedness of their type, and that the
 * progress nobody sees neither reports a cancel nor accepts a Stop.
 */
#include "tessaro/interfaces/progress.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/interfaces/thread_safe_progress.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ProgressTest, EveryThirtyTwoBitMaximumReachesTheWideOneWithItsOwnSign) {
    ScriptedProgress progress;
    // The calls go through the base reference, so the overload is chosen on IProgress and the
    // recording override receives the widened value.
    IProgress& any = progress;
    any.SetMax(LONG{-1});
    any.SetMax(std::numeric_limits<DWORD>::max());
    any.SetMax(std::numeric_limits<LONG>::min());
    // The same 32 bits as the LONG minimum above, but unsigned, so they must arrive as
    // +2147483648.
    any.SetMax(DWORD{0x80000000u});
    any.SetMax(LONGLONG{5'000'000'000});
    ASSERT_EQ(progress.maximums.size(), 5u);
    EXPECT_EQ(progress.maximums[0], -1);
    EXPECT_EQ(progress.maximums[1], 4'294'967'295LL);
    EXPECT_EQ(progress.maximums[2], -2'147'483'648LL);
    EXPECT_EQ(progress.maximums[3], 2'147'483'648LL);
    EXPECT_EQ(progress.maximums[4], 5'000'000'000LL);
}

TEST(ProgressTest, AProgressWithoutAUserNeverStopsARun) {
    ThreadSafeProgress progress;
    progress.SetMax(LONG{-1});
    progress.IncrementBar();
    progress.EnableControls(0, 0);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(progress.ShouldContinue());
    EXPECT_FALSE(progress.Stop());
    EXPECT_TRUE(progress.ShouldContinue());
}

} // namespace
