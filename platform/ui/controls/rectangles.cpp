/*
 * Win32 rectangle arithmetic on half-open rectangles, where a point on the right or bottom edge
 * lies outside. IsRectEmpty settles what counts as empty, and UnionRect and IntersectRect both
 * rely on it. Null pointers give FALSE, except that a null rectangle counts as empty.
 */
#include "platform/ui/controls/rectangles.h"

#include <algorithm>

BOOL PtInRect(const RECT* rect, POINT point) {
    if (rect == nullptr)
        return FALSE;
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    // Inverted edges count as empty too: {3, 3, 1, 9} has its right edge left of its left one.
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL UnionRect(LPRECT destination, const RECT* first, const RECT* second) {
    if (destination == nullptr || first == nullptr || second == nullptr)
        return FALSE;
    // Copies let the destination be one of the two sources.
    const RECT a = *first;
    const RECT b = *second;
    if (IsRectEmpty(&a) && IsRectEmpty(&b)) {
        *destination = RECT{};
        return FALSE;
    }
    if (IsRectEmpty(&a) || IsRectEmpty(&b)) {
        *destination = IsRectEmpty(&a) ? b : a;
        return TRUE;
    }
    *destination = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                        std::max(a.bottom, b.bottom)};
    return TRUE;
}

BOOL IntersectRect(LPRECT destination, const RECT* first, const RECT* second) {
    if (destination == nullptr || first == nullptr || second == nullptr)
        return FALSE;
    // Where the sources are apart or only touch, the edges meet or cross: {0, 0, 10, 10} and {10,
    // 0, 20, 10} give left 10 and right 10, which is empty.
    const RECT shared{std::max(first->left, second->left), std::max(first->top, second->top),
                      std::min(first->right, second->right), std::min(first->bottom, second->bottom)};
    if (IsRectEmpty(&shared)) {
        *destination = RECT{};
        return FALSE;
    }
    *destination = shared;
    return TRUE;
}
