/*
 * Checks the region arithmetic on small squares, mostly by total area and by single points, so
 * that the order of the pieces does not matter. AreaOf adds up the pieces, so any overlap left
 * between them would be counted twice and make the area too large.
 */
#include "platform/ui/gdi/region.h"

#include "platform/ui/gdi/gdi_types.h"

#include <gtest/gtest.h>

namespace {

using platform::Region;

long AreaOf(const Region& region) {
    long area = 0;
    for (const RECT& rect : region.Rectangles())
        area += (rect.right - rect.left) * (rect.bottom - rect.top);
    return area;
}

TEST(RegionTest, SubtractingTheMiddleLeavesAFrame) {
    Region region(RECT{0, 0, 10, 10});
    region.Subtract(RECT{2, 2, 8, 8});
    EXPECT_EQ(AreaOf(region), 100 - 36);
    EXPECT_EQ(region.Kind(), COMPLEXREGION);
    EXPECT_TRUE(region.Contains(0, 0));
    EXPECT_TRUE(region.Contains(9, 9));
    EXPECT_FALSE(region.Contains(5, 5));
    // The right and bottom edges are outside, so 9 is the last point in.
    EXPECT_FALSE(region.Contains(10, 10));
    const RECT box = region.Box();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 10);
}

TEST(RegionTest, UnionCountsOverlapOnce) {
    Region region(RECT{0, 0, 10, 10});
    region.Unite(Region(RECT{5, 5, 15, 15}));
    EXPECT_EQ(AreaOf(region), 100 + 100 - 25);
    EXPECT_TRUE(region.Contains(14, 14));
}

TEST(RegionTest, DisjointIntersectionIsEmpty) {
    Region region(RECT{0, 0, 10, 10});
    // The two rectangles share only the edge x = 10, which belongs to the second.
    region.Intersect(RECT{10, 0, 20, 10});
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_EQ(region.Kind(), NULLREGION);
    EXPECT_TRUE(Region(RECT{5, 5, 5, 9}).IsEmpty());
}

} // namespace
