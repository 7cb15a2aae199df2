#include "platform/ui/core/painting.h"

#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace platform::messages_internal;

namespace {

RECT ClientArea(const WindowData& data) {
    return ClientAreaLocked(data);
}

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT Intersection(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace

namespace platform::messages_internal {

void ClipPaintToClientLocked(WindowData& data) {
    if (!data.needsPaint)
        return;
    data.invalid = Intersection(data.invalid, ClientArea(data));
    if (!IsEmpty(data.invalid))
        return;
    data.invalid = RECT{};
    data.needsPaint = false;
    data.needsErase = false;
}

} // namespace platform::messages_internal

namespace {

std::mutex observerMutex;
std::shared_ptr<const platform::InvalidationObserver> invalidationObserver;
// Set while a paint spreads its area over the windows it paints across.
thread_local bool spreadingPaint = false;

void TellObserver(HWND window, const RECT& area) {
    if (spreadingPaint)
        return;
    std::shared_ptr<const platform::InvalidationObserver> observer;
    {
        std::lock_guard lock(observerMutex);
        observer = invalidationObserver;
    }
    if (observer && *observer)
        (*observer)(window, area);
}

// Marks an area of one window (null: all of it); false for no window. `clipsChildren`
// answers whether the window keeps its painting off its children.
bool MarkInvalid(HWND window, const RECT* rect, bool erase, bool* clipsChildren = nullptr) {
    RECT added{};
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return false;
        if (clipsChildren != nullptr)
            *clipsChildren = (data->style & WS_CLIPCHILDREN) != 0;
        const RECT client = ClientArea(*data);
        added = Intersection(rect != nullptr ? *rect : client, client);
        if (IsEmpty(added))
            return true;
        data->invalid = Union(data->needsPaint ? data->invalid : RECT{}, added);
        data->needsPaint = true;
        data->needsErase = data->needsErase || erase;
        if (ThreadQueue* queue = FindQueueLocked(state, data->threadId))
            WakeQueueLocked(*queue);
    }
    TellObserver(window, added);
    return true;
}

bool HasVisibleStyle(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowLocked(state, window);
    return data != nullptr && (data->style & WS_VISIBLE) != 0;
}

std::vector<HWND> VisibleChildrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HasVisibleStyle(child))
            children.push_back(child);
    }
    return children;
}

// Where a window's client area starts on the screen: below a menu bar's band and
// inside a border, not at the window's corner.
bool ClientOriginOf(HWND window, POINT& origin) {
    origin = POINT{};
    return ClientToScreen(window, &origin) != FALSE;
}

// The part of a screen area that falls in a window, in its client coordinates.
bool LocalPartOf(HWND window, const RECT& screenArea, RECT& local) {
    RECT place{};
    POINT origin{};
    if (!GetWindowRect(window, &place) || !ClientOriginOf(window, origin))
        return false;
    const RECT overlap = Intersection(place, screenArea);
    if (IsEmpty(overlap))
        return false;
    local = RECT{overlap.left - origin.x, overlap.top - origin.y, overlap.right - origin.x, overlap.bottom - origin.y};
    return true;
}

// A window without WS_CLIPCHILDREN paints over its children: those under the
// area paint again after it, and so on down while they do not clip theirs.
void SpreadToChildren(HWND window, const RECT& screenArea, bool erase) {
    for (HWND child : VisibleChildrenOf(window)) {
        RECT local{};
        if (!LocalPartOf(child, screenArea, local))
            continue;
        bool clipsChildren = true;
        MarkInvalid(child, &local, erase, &clipsChildren);
        if (!clipsChildren)
            SpreadToChildren(child, screenArea, erase);
    }
}

} // namespace

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    bool clipsChildren = true;
    if (!MarkInvalid(window, rect, erase != FALSE, &clipsChildren))
        return FALSE;
    if (clipsChildren)
        return TRUE;
    RECT screenArea{};
    POINT origin{};
    if (!GetWindowRect(window, &screenArea) || !ClientOriginOf(window, origin))
        return TRUE;
    if (rect != nullptr)
        screenArea = Intersection(screenArea, RECT{origin.x + rect->left, origin.y + rect->top, origin.x + rect->right,
                                                   origin.y + rect->bottom});
    if (!IsEmpty(screenArea))
        SpreadToChildren(window, screenArea, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return FALSE;
    // With a bounding rectangle only, validating a part leaves all of it waiting.
    const RECT covered = rect != nullptr ? *rect : ClientArea(*data);
    const RECT overlap = Intersection(covered, data->invalid);
    if (overlap.left == data->invalid.left && overlap.top == data->invalid.top &&
        overlap.right == data->invalid.right && overlap.bottom == data->invalid.bottom) {
        data->needsPaint = false;
        data->needsErase = false;
        data->invalid = RECT{};
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return FALSE;
    if (rect != nullptr)
        *rect = data->needsPaint ? data->invalid : RECT{};
    return data->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    bool shown = false;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        const WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return FALSE;
        shown = IsShownLocked(state, *data);
    }
    // A window asked for inside its own WM_PAINT, before it validates, would be sent
    // WM_PAINT again and again: it paints now, and what it marks waits for the next paint.
    if (shown && !PaintUnderway::For(window) && GetUpdateRect(window, nullptr, FALSE)) {
        PaintUnderway underway(window);
        SendMessageW(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

namespace platform {

namespace {

// The siblings above `window` that the area takes in paint again after it, with
// the children of theirs that they do not clip.
void SpreadToSiblingsAbove(HWND window, const RECT& screenArea) {
    for (HWND above = GetWindow(window, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
        RECT local{};
        if (!HasVisibleStyle(above) || !LocalPartOf(above, screenArea, local))
            continue;
        bool clipsChildren = true;
        MarkInvalid(above, &local, true, &clipsChildren);
        if (!clipsChildren)
            SpreadToChildren(above, screenArea, true);
    }
}

// A window that does not clip its children paints over those under the area it
// takes, whether they painted before it or nothing invalidated them (what waits
// is kept as one rectangle, which may take in children between two parts):
// they paint again after it. So does a child that does not clip its siblings
// (nor its parents theirs) over the siblings above it: the screen keeps the
// tree's order.
void SpreadPaintedArea(HWND window, const RECT& area) {
    POINT origin{};
    if (IsEmpty(area) || !ClientOriginOf(window, origin))
        return;
    const RECT screenArea{origin.x + area.left, origin.y + area.top, origin.x + area.right, origin.y + area.bottom};
    const bool outer = spreadingPaint;
    spreadingPaint = true;
    struct Restore {
        bool value;
        ~Restore() { spreadingPaint = value; }
    } restore{outer};
    if ((WindowStyle(window) & WS_CLIPCHILDREN) == 0)
        SpreadToChildren(window, screenArea, true);
    for (HWND level = window; (WindowStyle(level) & WS_CHILD) != 0; level = GetParent(level)) {
        if ((WindowStyle(level) & WS_CLIPSIBLINGS) == 0)
            SpreadToSiblingsAbove(level, screenArea);
    }
}

} // namespace

bool TakeUpdateArea(HWND window, RECT& area, bool& erase) {
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return false;
        area = data->needsPaint ? data->invalid : RECT{};
        erase = data->needsErase;
        data->needsPaint = false;
        data->needsErase = false;
        data->invalid = RECT{};
    }
    SpreadPaintedArea(window, area);
    return true;
}

namespace {

std::atomic<DefaultPaint> defaultPaint{nullptr};

} // namespace

InvalidationObserver SetInvalidationObserver(InvalidationObserver observer) {
    auto next = observer ? std::make_shared<const InvalidationObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(observerMutex);
    std::shared_ptr<const InvalidationObserver> previous = std::exchange(invalidationObserver, std::move(next));
    return previous ? *previous : InvalidationObserver{};
}

void SetDefaultPaint(DefaultPaint paint) {
    defaultPaint = paint;
}

void PaintByDefault(HWND window) {
    if (DefaultPaint paint = defaultPaint.load())
        paint(window);
    else
        ValidateRect(window, nullptr);
}

void InvalidateWindowTree(HWND window) {
    MarkInvalid(window, nullptr, true);
    for (HWND child : VisibleChildrenOf(window))
        InvalidateWindowTree(child);
}

void InvalidateScreenArea(HWND window, const RECT& screenArea, HWND except) {
    RECT local{};
    if (window == except || !LocalPartOf(window, screenArea, local))
        return;
    MarkInvalid(window, &local, true);
    for (HWND child : VisibleChildrenOf(window))
        InvalidateScreenArea(child, screenArea, except);
}

} // namespace platform
