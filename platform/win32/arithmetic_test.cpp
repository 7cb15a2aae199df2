#include "platform/win32/arithmetic.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(MulDivTest, ScalesThroughSixtyFourBitsAndRoundsHalfAwayFromZero) {
    const struct {
        int number;
        int numerator;
        int denominator;
        int expected;
    } cases[] = {
        // A picture's HIMETRIC extent in pixels at 96 dots an inch.
        {2540, 96, 2540, 96},
        {1000, 96, 2540, 38},     // 37.795... rounds up
        {5, 1, 2, 3},             // half rounds away from zero
        {-5, 1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MAX, 2, 1, -1},      // does not fit
        {7, 3, 0, -1},            // no denominator
        {0, 5, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

} // namespace
