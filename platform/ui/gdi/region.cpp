/*
 * Keeps an area as a list of rectangles and builds intersection, difference and union from two
 * operations on single rectangles, IntersectionOf and AppendDifference. Each operation leaves the
 * pieces non-empty and free of overlap, and the others count on that. Right and bottom edges lie
 * outside a rectangle throughout. Neighbouring pieces are not merged, so the list can grow with
 * repeated cuts.
 */
#include "platform/ui/gdi/region.h"

#include "platform/ui/gdi/gdi_types.h"

#include <algorithm>

namespace platform {

bool IsRectEmptyOf(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT IntersectionOf(const RECT& first, const RECT& second) {
    // Rectangles that do not meet come out inverted here, such as left 20 and right 10, and are
    // turned into the all-zero rectangle below.
    RECT result{std::max(first.left, second.left), std::max(first.top, second.top),
                std::min(first.right, second.right), std::min(first.bottom, second.bottom)};
    if (IsRectEmptyOf(result))
        return RECT{};
    return result;
}

namespace {

// The parts of `rect` outside `cut`: at most four disjoint bands.
void AppendDifference(const RECT& rect, const RECT& cut, std::vector<RECT>& out) {
    const RECT inner = IntersectionOf(rect, cut);
    if (IsRectEmptyOf(inner)) {
        out.push_back(rect);
        return;
    }
    // The top and bottom bands take the full width and the side bands only the height of `inner`,
    // so no corner is covered twice. Cutting 2..8 out of 0..10 both ways gives 20 + 20 + 12 + 12 =
    // 64.
    if (rect.top < inner.top)
        out.push_back(RECT{rect.left, rect.top, rect.right, inner.top});
    if (inner.bottom < rect.bottom)
        out.push_back(RECT{rect.left, inner.bottom, rect.right, rect.bottom});
    if (rect.left < inner.left)
        out.push_back(RECT{rect.left, inner.top, inner.left, inner.bottom});
    if (inner.right < rect.right)
        out.push_back(RECT{inner.right, inner.top, rect.right, inner.bottom});
}

} // namespace

Region::Region(const RECT& rect) {
    if (!IsRectEmptyOf(rect))
        rectangles_.push_back(rect);
}

bool Region::Contains(int x, int y) const {
    return std::any_of(rectangles_.begin(), rectangles_.end(), [x, y](const RECT& rect) {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    });
}

RECT Region::Box() const {
    if (rectangles_.empty())
        return RECT{};
    // Starts from a real piece, as a zero rectangle would stretch the box to the origin.
    RECT box = rectangles_.front();
    for (const RECT& rect : rectangles_) {
        box.left = std::min(box.left, rect.left);
        box.top = std::min(box.top, rect.top);
        box.right = std::max(box.right, rect.right);
        box.bottom = std::max(box.bottom, rect.bottom);
    }
    return box;
}

int Region::Kind() const {
    if (rectangles_.empty())
        return NULLREGION;
    // Counts pieces, not shapes: two halves forming one rectangle are still COMPLEXREGION.
    return rectangles_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::Intersect(const RECT& rect) {
    Intersect(Region(rect));
}

void Region::Intersect(const Region& other) {
    std::vector<RECT> result;
    for (const RECT& mine : rectangles_) {
        for (const RECT& theirs : other.rectangles_) {
            const RECT inner = IntersectionOf(mine, theirs);
            if (!IsRectEmptyOf(inner))
                result.push_back(inner);
        }
    }
    rectangles_ = std::move(result);
}

void Region::Subtract(const RECT& rect) {
    if (IsRectEmptyOf(rect))
        return;
    std::vector<RECT> result;
    for (const RECT& mine : rectangles_)
        AppendDifference(mine, rect, result);
    rectangles_ = std::move(result);
}

void Region::Subtract(const Region& other) {
    for (const RECT& rect : other.rectangles_)
        Subtract(rect);
}

void Region::Unite(const Region& other) {
    // Only the part of `other` not yet covered is appended, which keeps the pieces disjoint; the
    // copy leaves `other` as it was.
    Region added = other;
    added.Subtract(*this);
    rectangles_.insert(rectangles_.end(), added.rectangles_.begin(), added.rectangles_.end());
}

void Region::Offset(int dx, int dy) {
    for (RECT& rect : rectangles_) {
        rect.left += dx;
        rect.right += dx;
        rect.top += dy;
        rect.bottom += dy;
    }
}

} // namespace platform
