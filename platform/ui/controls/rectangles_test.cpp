/*
 * Runs UnionRect and IntersectRect through one table, which works because both have the same
 * signature. Each row gives two sources, the expected return value and the expected rectangle.
 */
#include "platform/ui/controls/rectangles.h"

#include <gtest/gtest.h>

namespace {

// A union holds both (an empty rectangle adds nothing); an intersection is what both share.
TEST(Rectangles, UnionsAndIntersections) {
    using Combine = BOOL (*)(LPRECT, const RECT*, const RECT*);
    struct Case {
        const char* name;
        Combine combine;
        RECT first;
        RECT second;
        BOOL result;
        RECT expected;
    };
    // The empty sources come in three shapes: all zero, zero width ({70, 70, 70, 90}) and inverted
    // ({3, 3, 1, 9}). An emptiness check that only looked for zeros would fail here.
    const Case cases[] = {
        {"union", UnionRect, {0, 10, 50, 20}, {5, 20, 60, 30}, TRUE, {0, 10, 60, 30}},
        {"union with an empty first", UnionRect, {0, 0, 0, 0}, {5, 20, 60, 30}, TRUE, {5, 20, 60, 30}},
        {"union with an empty second", UnionRect, {5, 20, 60, 30}, {70, 70, 70, 90}, TRUE, {5, 20, 60, 30}},
        {"union of two empty ones", UnionRect, {0, 0, 0, 0}, {3, 3, 1, 9}, FALSE, {0, 0, 0, 0}},
        {"intersection", IntersectRect, {0, 10, 50, 20}, {5, 15, 60, 30}, TRUE, {5, 15, 50, 20}},
        {"edges touching share nothing", IntersectRect, {0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}},
        {"intersection with an empty one", IntersectRect, {0, 0, 10, 10}, {3, 3, 1, 9}, FALSE, {0, 0, 0, 0}},
        {"intersection left of the origin", IntersectRect, {-5, -5, 5, 5}, {-10, -2, 0, 2}, TRUE, {-5, -2, 0, 2}},
    };
    for (const Case& c : cases) {
        // Starts with values no row expects, so a function that returns FALSE without clearing the
        // destination fails the edge checks.
        RECT made{-1, -1, -1, -1};
        EXPECT_EQ(c.combine(&made, &c.first, &c.second), c.result) << c.name;
        EXPECT_EQ(made.left, c.expected.left) << c.name;
        EXPECT_EQ(made.top, c.expected.top) << c.name;
        EXPECT_EQ(made.right, c.expected.right) << c.name;
        EXPECT_EQ(made.bottom, c.expected.bottom) << c.name;
    }
}

} // namespace
