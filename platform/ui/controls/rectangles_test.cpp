#include "platform/ui/controls/rectangles.h"

#include <gtest/gtest.h>

namespace {

TEST(Rectangles, AUnionHoldsBothAndAnEmptyRectangleAddsNothing) {
    struct Case {
        RECT first;
        RECT second;
        BOOL result;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 10, 50, 20}, {5, 20, 60, 30}, TRUE, {0, 10, 60, 30}},
        {{0, 0, 0, 0}, {5, 20, 60, 30}, TRUE, {5, 20, 60, 30}},
        {{5, 20, 60, 30}, {70, 70, 70, 90}, TRUE, {5, 20, 60, 30}},
        {{0, 0, 0, 0}, {3, 3, 1, 9}, FALSE, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RECT made{-1, -1, -1, -1};
        EXPECT_EQ(UnionRect(&made, &c.first, &c.second), c.result);
        EXPECT_EQ(made.left, c.expected.left);
        EXPECT_EQ(made.top, c.expected.top);
        EXPECT_EQ(made.right, c.expected.right);
        EXPECT_EQ(made.bottom, c.expected.bottom);
    }
}

TEST(Rectangles, AnIntersectionIsWhatBothShare) {
    struct Case {
        RECT first;
        RECT second;
        BOOL result;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 10, 50, 20}, {5, 15, 60, 30}, TRUE, {5, 15, 50, 20}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}}, // edges touching share nothing
        {{0, 0, 10, 10}, {3, 3, 1, 9}, FALSE, {0, 0, 0, 0}},
        {{-5, -5, 5, 5}, {-10, -2, 0, 2}, TRUE, {-5, -2, 0, 2}},
    };
    for (const Case& c : cases) {
        RECT made{-1, -1, -1, -1};
        EXPECT_EQ(IntersectRect(&made, &c.first, &c.second), c.result);
        EXPECT_EQ(made.left, c.expected.left);
        EXPECT_EQ(made.top, c.expected.top);
        EXPECT_EQ(made.right, c.expected.right);
        EXPECT_EQ(made.bottom, c.expected.bottom);
    }
}

} // namespace
