/*
 * Works out where top-level windows and drop-downs go on the screen and moves windows there. The
 * work area and the display offset source are process-wide settings behind one mutex. Functions
 * copy them under the lock and compute on the copy, so no window message is sent and no offset
 * source called while it is held. Fitting comes down to FitSide, run once for each axis, and
 * MoveTo applies a result to a window.
 */
#include "platform/ui/core/window_placement.h"

#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex& AreaMutex() {
    static auto* mutex = new std::mutex; // windows may outlive static destruction
    return *mutex;
}

// The default screen of the system metrics (1920 x 1080).
RECT& WorkAreaSetting() {
    static auto* area = new RECT{0, 0, 1920, 1080};
    return *area;
}

LONG WidthOf(const RECT& rect) {
    return rect.right - rect.left;
}

LONG HeightOf(const RECT& rect) {
    return rect.bottom - rect.top;
}

// One side of a window: no longer than the room (unless it keeps its length), its
// near edge moved in so that its far edge is inside where it can be.
void FitSide(LONG& nearEdge, LONG& farEdge, LONG roomNear, LONG roomFar, bool mayShrink) {
    // Computed in 64 bits, since the difference of two LONG coordinates may not fit in a LONG.
    const long long asked = static_cast<long long>(farEdge) - nearEdge;
    const long long room = static_cast<long long>(roomFar) - roomNear;
    const long long length = mayShrink ? std::min(asked, room) : asked;
    // The inner min pulls the side back until its far edge is inside; the outer max comes last, so
    // a side that is too long keeps its near edge in. In a room of 0 to 760, a side of 300 to 1300
    // that may not shrink gives min -240, then max 0, and ends as 0 to 1000.
    const long long start =
        std::max<long long>(roomNear, std::min<long long>(nearEdge, roomFar - std::max<long long>(length, 0)));
    nearEdge = static_cast<LONG>(start);
    farEdge = static_cast<LONG>(start + std::max<long long>(length, 0));
}

void MoveTo(HWND window, const RECT& before, const RECT& after) {
    if (after.left == before.left && after.top == before.top && after.right == before.right &&
        after.bottom == before.bottom)
        return;
    SetWindowPos(window, nullptr, after.left, after.top, WidthOf(after), HeightOf(after),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The reference is to shared state: callers hold AreaMutex for as long as they use it.
platform::DisplayOffsetSource& OffsetSourceSetting() {
    static auto* source = new platform::DisplayOffsetSource;
    return *source;
}

bool IsChildWindow(HWND window) {
    return (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_CHILD) != 0;
}

} // namespace

namespace platform {

void SetPlacementWorkArea(const RECT& area) {
    std::lock_guard lock(AreaMutex());
    WorkAreaSetting() = area;
}

RECT PlacementWorkArea() {
    std::lock_guard lock(AreaMutex());
    return WorkAreaSetting();
}

RECT FittedToWorkArea(const RECT& rect, bool mayShrink) {
    const RECT area = PlacementWorkArea();
    RECT fitted = rect;
    FitSide(fitted.left, fitted.right, area.left, area.right, mayShrink);
    FitSide(fitted.top, fitted.bottom, area.top, area.bottom, mayShrink);
    return fitted;
}

RECT CentredOver(const RECT& rect, const RECT& over) {
    // Half the difference in size goes before the near edge: a width of 100 over 200 to 600 starts
    // at 200 + (400 - 100) / 2 = 350. A larger `rect` gives a negative half and overhangs on both
    // sides.
    const long long left = over.left + (static_cast<long long>(WidthOf(over)) - WidthOf(rect)) / 2;
    const long long top = over.top + (static_cast<long long>(HeightOf(over)) - HeightOf(rect)) / 2;
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + WidthOf(rect)),
                static_cast<LONG>(top + HeightOf(rect))};
}

DisplayOffsetSource SetDisplayOffsetSource(DisplayOffsetSource source) {
    std::lock_guard lock(AreaMutex());
    return std::exchange(OffsetSourceSetting(), std::move(source));
}

RECT DropDownPlace(const RECT& anchor, SIZE size, HWND owner) {
    RECT area = PlacementWorkArea();
    DisplayOffsetSource source;
    {
        // Copied here and called after the lock is released, because a source that asked for the
        // work area would otherwise lock the same non-recursive mutex twice.
        std::lock_guard lock(AreaMutex());
        source = OffsetSourceSetting();
    }
    HWND top = owner;
    while (top != nullptr && IsChildWindow(top))
        top = GetParent(top);
    // The work area as the layer's points of the owner's window reach it on the display.
    if (source && top != nullptr) {
        const POINT offset = source(top);
        // With an offset of (1, 22) a bottom of 760 becomes 738, so an anchor ending at 700 has 38
        // below it, not 60.
        area = RECT{area.left - offset.x, area.top - offset.y, area.right - offset.x, area.bottom - offset.y};
    }
    const LONG below = area.bottom - anchor.bottom;
    const LONG above = anchor.top - area.top;
    LONG height = size.cy;
    bool up = false;
    if (height > below) {
        // Equal room on both sides opens below. The max with 0 covers an anchor outside the area,
        // whose room is negative.
        up = height <= above || above > below;
        height = std::min(height, std::max<LONG>(0, up ? above : below));
    }
    RECT place{anchor.left, up ? anchor.top - height : anchor.bottom, anchor.left + size.cx,
               up ? anchor.top : anchor.bottom + height};
    FitSide(place.left, place.right, area.left, area.right, true);
    return place;
}

void FitWindowIntoWorkArea(HWND window, bool mayShrink) {
    if (!IsWindow(window) || IsChildWindow(window))
        return;
    RECT rect{};
    GetWindowRect(window, &rect);
    MoveTo(window, rect, FittedToWorkArea(rect, mayShrink));
}

void CentreWindowOverOwner(HWND window) {
    if (!IsWindow(window) || IsChildWindow(window))
        return;
    RECT rect{};
    GetWindowRect(window, &rect);
    // Stays the work area unless a shown owner overwrites it below.
    RECT over = PlacementWorkArea();
    HWND owner = GetWindow(window, GW_OWNER);
    // A minimised or hidden owner is not where the user looks.
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &over);
    MoveTo(window, rect, FittedToWorkArea(CentredOver(rect, over)));
}

bool NormalPlaceOf(HWND window, RECT& place) {
    using namespace messages_internal;
    State& state = GlobalState();
    // Held until the rectangle is copied, as `data` points into the shared state.
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return false;
    place = (data->style & WS_MAXIMIZE) != 0 ? data->restoredRect : data->rect;
    return true;
}

RECT MaximizedRect(HWND window) {
    const RECT area = PlacementWorkArea();
    MINMAXINFO limits = DefaultMinMaxInfo();
    limits.ptMaxSize = POINT{WidthOf(area), HeightOf(area)};
    limits.ptMaxPosition = POINT{area.left, area.top};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The window's answer may only make it smaller: 800 x 600 holds in a 1280 x 760 area, while
    // 2000 is cut to 1280.
    const LONG width = std::clamp<LONG>(limits.ptMaxSize.x, 0, WidthOf(area));
    const LONG height = std::clamp<LONG>(limits.ptMaxSize.y, 0, HeightOf(area));
    return FittedToWorkArea(
        RECT{limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxPosition.x + width,
             limits.ptMaxPosition.y + height});
}

} // namespace platform
