#pragma once

// A region as a set of disjoint rectangles: enough for clip regions and the
// rectangle regions the windows use.

#include "platform/ui/core/window_types.h"

#include <vector>

namespace platform {

class Region {
public:
    Region() = default;
    explicit Region(const RECT& rect);

    const std::vector<RECT>& Rectangles() const { return rectangles_; }
    bool IsEmpty() const { return rectangles_.empty(); }
    bool Contains(int x, int y) const;
    // The smallest rectangle around the region; empty (all zero) when empty.
    RECT Box() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Kind() const;

    void Intersect(const RECT& rect);
    void Intersect(const Region& other);
    void Subtract(const RECT& rect);
    void Subtract(const Region& other);
    void Unite(const Region& other);
    void Offset(int dx, int dy);

private:
    std::vector<RECT> rectangles_;
};

bool IsRectEmptyOf(const RECT& rect);
RECT IntersectionOf(const RECT& first, const RECT& second);

} // namespace platform
