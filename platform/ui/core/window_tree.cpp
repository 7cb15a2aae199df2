#include "platform/ui/core/window_tree.h"

#include "platform/ui/core/window_placement.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <atomic>

using namespace platform::messages_internal;

namespace {

// Where a child stands in its parent's client area: a parent laid out right to
// left (WS_EX_LAYOUTRTL) measures its children's x from its right edge, so the
// place is mirrored, and a resized parent keeps them at their distance from it.
RECT PlaceInParentLocked(State& state, const WindowData& data) {
    const WindowData* parent = FindWindowLocked(state, data.parent);
    if (parent == nullptr || (parent->exStyle & WS_EX_LAYOUTRTL) == 0)
        return data.rect;
    const LONG width = parent->rect.right - parent->rect.left;
    return RECT{width - data.rect.right, data.rect.top, width - data.rect.left, data.rect.bottom};
}

// The screen position of a window's top left corner; a child stands in its
// parent's client area, below the parent's menu bar.
POINT ScreenOriginLocked(State& state, const WindowData& data) {
    const RECT place = PlaceInParentLocked(state, data);
    POINT origin{place.left, place.top};
    for (WindowData* parent = FindWindowLocked(state, data.parent); parent != nullptr;
         parent = FindWindowLocked(state, parent->parent)) {
        const RECT parentPlace = PlaceInParentLocked(state, *parent);
        origin.x += parentPlace.left;
        origin.y += parentPlace.top + MenuBarBandLocked(*parent);
    }
    return origin;
}

std::atomic<LONG> menuBarHeight{20};

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

// A group box lets the mouse through to the controls it frames, as the system's hit test does.
bool IsGroupBoxLocked(const WindowData& data) {
    return data.windowClass != nullptr && data.windowClass->foldedName == FoldCase(u"Button") &&
           (data.style & 0x0F) == BS_GROUPBOX;
}

enum class Disabled { Found, Passed };

// `point` is in `parent`'s client coordinates. The mouse never goes into a
// disabled child (Disabled::Passed): over one, it reaches the parent, as the
// system's hit test does.
HWND DeepestChildAtLocked(State& state, WindowData& parent, POINT point, Disabled disabled) {
    for (HWND child : parent.children) {
        WindowData* data = FindWindowLocked(state, child);
        if (data == nullptr || (data->style & WS_VISIBLE) == 0)
            continue;
        const RECT place = PlaceInParentLocked(state, *data);
        if (!Contains(place, point))
            continue;
        if (disabled == Disabled::Passed && (data->style & WS_DISABLED) != 0)
            return parent.handle;
        HWND found =
            DeepestChildAtLocked(state, *data, POINT{point.x - place.left, point.y - place.top}, disabled);
        if (found == data->handle && IsGroupBoxLocked(*data))
            continue;
        return found;
    }
    return parent.handle;
}

std::vector<HWND>* SiblingsLocked(State& state, const WindowData& data) {
    WindowData* parent = FindWindowLocked(state, data.parent);
    return parent != nullptr ? &parent->children : nullptr;
}

// Moves a child within its parent's z order.
void ReorderLocked(State& state, WindowData& data, HWND insertAfter) {
    std::vector<HWND>* siblings = SiblingsLocked(state, data);
    if (siblings == nullptr || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
        return;
    std::erase(*siblings, data.handle);
    if (insertAfter == HWND_TOP) {
        siblings->insert(siblings->begin(), data.handle);
        return;
    }
    auto after = std::find(siblings->begin(), siblings->end(), insertAfter);
    if (insertAfter == HWND_BOTTOM || after == siblings->end()) {
        siblings->push_back(data.handle);
        return;
    }
    siblings->insert(after + 1, data.handle);
}

// WM_SIZE carries the client area's size: the window's less a menu bar's band.
void NotifyMoveAndSize(HWND window, const RECT& before, const RECT& after, LONG band) {
    if (before.left != after.left || before.top != after.top)
        SendMessageW(window, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(after.left), static_cast<WORD>(after.top)));
    const LONG width = after.right - after.left;
    const LONG height = std::max<LONG>(0, after.bottom - after.top - band);
    if (width != before.right - before.left || after.bottom - after.top != before.bottom - before.top)
        SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
}

enum class Area { Window, Client };

// The window's rectangle on the screen, or its client area's (headless windows
// have no frame, so only a menu bar's band lies between them); false, with the
// last error, for no window.
bool ScreenPlaceOf(HWND window, RECT& place, Area area = Area::Window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return false;
    const POINT origin = ScreenOriginLocked(state, *data);
    place = RECT{origin.x, origin.y, origin.x + (data->rect.right - data->rect.left),
                 origin.y + (data->rect.bottom - data->rect.top)};
    // A window shorter than its bar keeps its client origin below the bar, with no height.
    if (area == Area::Client) {
        place.top += MenuBarBandLocked(*data);
        place.bottom = std::max(place.top, place.bottom);
    }
    return true;
}

// A window's property of that name, taken off the window when `remove`; null when there is none.
HANDLE PropertyOf(HWND window, LPCWSTR name, bool remove) {
    if (name == nullptr || IsAtomName(name))
        return nullptr;
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return nullptr;
    auto found = data->properties.find(FoldCase(name));
    if (found == data->properties.end())
        return nullptr;
    HANDLE value = found->second;
    if (remove)
        data->properties.erase(found);
    return value;
}

} // namespace

BOOL GetWindowRect(HWND window, LPRECT rect) {
    RECT place{};
    if (!ScreenPlaceOf(window, place) || rect == nullptr)
        return FALSE;
    *rect = place;
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    RECT place{};
    if (!ScreenPlaceOf(window, place, Area::Client) || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, place.right - place.left, place.bottom - place.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    RECT place{};
    if (!ScreenPlaceOf(window, place, Area::Client) || point == nullptr)
        return FALSE;
    point->x += place.left;
    point->y += place.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    RECT place{};
    if (!ScreenPlaceOf(window, place, Area::Client) || point == nullptr)
        return FALSE;
    point->x -= place.left;
    point->y -= place.top;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    // The desktop (null) stands at the screen's origin.
    RECT fromPlace{};
    RECT toPlace{};
    if ((from != nullptr && !ScreenPlaceOf(from, fromPlace, Area::Client)) ||
        (to != nullptr && !ScreenPlaceOf(to, toPlace, Area::Client)))
        return 0;
    const LONG dx = fromPlace.left - toPlace.left;
    const LONG dy = fromPlace.top - toPlace.top;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {

bool SameSize(const RECT& a, const RECT& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// Pixels do not travel with a window here: one that moved, was resized or changed
// its place among its siblings paints whole where it is now, and what it covered
// before is painted again by its parent and the siblings there. A top-level window
// has a picture of its own, which only a new size changes.
void RepaintMoved(HWND window, HWND parent, const RECT& placeBefore, const RECT& before, const RECT& after,
                  bool reordered) {
    const bool moved = before.left != after.left || before.top != after.top;
    const bool resized = !SameSize(before, after);
    if (parent == nullptr) {
        if (resized)
            platform::InvalidateWindowTree(window);
        return;
    }
    if (!moved && !resized && !reordered)
        return;
    platform::InvalidateScreenArea(parent, placeBefore, window);
    platform::InvalidateWindowTree(window);
}

} // namespace

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The screen of the default system metrics (1920 x 1080) and a 6-unit frame on each side.
std::atomic<LONG> maximumTrackWidth{1920 + 12};
std::atomic<LONG> maximumTrackHeight{1080 + 12};

} // namespace

namespace platform::messages_internal {

LONG MenuBarBandLocked(const WindowData& data) {
    return data.menuBar && (data.style & WS_CHILD) == 0 ? menuBarHeight.load() : 0;
}

} // namespace platform::messages_internal

namespace platform {

void SetMenuBarHeight(int height) {
    menuBarHeight = std::max(0, height);
}

bool SetHasMenuBar(HWND window, bool shown) {
    RECT client{};
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr || data->menuBar == shown)
            return false;
        data->menuBar = shown;
        client = ClientAreaLocked(*data);
        ClipPaintToClientLocked(*data);
    }
    // The client area changed under the window: it lays itself out again.
    SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

void SetMaximumTrackSize(SIZE size) {
    maximumTrackWidth = size.cx;
    maximumTrackHeight = size.cy;
}

SIZE MaximumTrackSize() {
    return SIZE{maximumTrackWidth.load(), maximumTrackHeight.load()};
}

bool HasTrackingLimits(DWORD style) {
    return (style & WS_THICKFRAME) != 0 || (style & (WS_POPUP | WS_CHILD)) == 0;
}

MINMAXINFO DefaultMinMaxInfo() {
    const SIZE largest = MaximumTrackSize();
    MINMAXINFO limits{};
    limits.ptMaxSize = POINT{largest.cx, largest.cy};
    limits.ptMaxTrackSize = POINT{largest.cx, largest.cy};
    return limits;
}

SIZE CappedToTrackSize(const MINMAXINFO& limits, int width, int height) {
    return SIZE{std::clamp<LONG>(width, 0, std::max<LONG>(0, limits.ptMaxTrackSize.x)),
                std::clamp<LONG>(height, 0, std::max<LONG>(0, limits.ptMaxTrackSize.y))};
}

} // namespace platform

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if ((flags & SWP_NOSIZE) == 0 &&
        platform::HasTrackingLimits(WindowStyle(window))) {
        MINMAXINFO limits = platform::DefaultMinMaxInfo();
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        const SIZE capped = platform::CappedToTrackSize(limits, width, height);
        width = capped.cx;
        height = capped.cy;
    }
    RECT before{};
    RECT after{};
    RECT placeBefore{};
    GetWindowRect(window, &placeBefore);
    HWND parent = nullptr;
    bool visible = false;
    bool reordered = false;
    LONG band = 0;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return FALSE;
        parent = data->parent;
        visible = (data->style & WS_VISIBLE) != 0;
        band = MenuBarBandLocked(*data);
        before = data->rect;
        after = before;
        if ((flags & SWP_NOMOVE) == 0) {
            after.left = x;
            after.top = y;
            after.right = FarEdge(x, before.right - before.left);
            after.bottom = FarEdge(y, before.bottom - before.top);
        }
        if ((flags & SWP_NOSIZE) == 0) {
            after.right = FarEdge(after.left, width);
            after.bottom = FarEdge(after.top, height);
        }
        data->rect = after;
        ClipPaintToClientLocked(*data);
        if ((flags & SWP_NOZORDER) == 0) {
            const std::vector<HWND>* siblings = SiblingsLocked(state, *data);
            const std::vector<HWND> order = siblings != nullptr ? *siblings : std::vector<HWND>{};
            ReorderLocked(state, *data, insertAfter);
            reordered = siblings != nullptr && *siblings != order;
            // As the system does: the top-most band is the window's WS_EX_TOPMOST.
            if (insertAfter == HWND_TOPMOST)
                data->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                data->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        }
    }
    NotifyMoveAndSize(window, before, after, band);
    if (visible)
        RepaintMoved(window, parent, placeBefore, before, after, reordered);
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(window, SW_SHOWNA);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

namespace {

// A window going out of sight gives up the capture and the focus it or a window
// inside it holds: the focus goes to its parent, as the system does.
void GiveUpInputOf(HWND window, HWND parent) {
    HWND capture = GetCapture();
    if (capture != nullptr && (capture == window || IsChild(window, capture)))
        ReleaseCapture();
    HWND focus = GetFocus();
    if (parent != nullptr && focus != nullptr && (focus == window || IsChild(window, focus)))
        SetFocus(parent);
}

BOOL ShowOrHide(HWND window, int command) {
    const bool show = command != SW_HIDE;
    bool wasVisible = false;
    RECT place{};
    GetWindowRect(window, &place);
    HWND parent = nullptr;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return FALSE;
        wasVisible = (data->style & WS_VISIBLE) != 0;
    }
    if (wasVisible == show)
        return wasVisible ? TRUE : FALSE;
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr)
            return wasVisible ? TRUE : FALSE;
        data->style = show ? (data->style | WS_VISIBLE) : (data->style & ~WS_VISIBLE);
        parent = data->parent;
        if (show) {
            data->needsPaint = true;
            data->needsErase = true;
            data->invalid = RECT{0, 0, data->rect.right - data->rect.left,
                                 data->rect.bottom - data->rect.top};
            if (ThreadQueue* queue = FindQueueLocked(state, data->threadId))
                WakeQueueLocked(*queue);
        }
    }
    if (show) {
        // What the window's children showed before is gone from the screen with it.
        platform::InvalidateWindowTree(window);
        return wasVisible ? TRUE : FALSE;
    }
    if (parent != nullptr)
        platform::InvalidateScreenArea(parent, place, window);
    GiveUpInputOf(window, parent);
    return wasVisible ? TRUE : FALSE;
}

// A top-level window minimised keeps its place and size for its restoring;
// WM_SIZE tells it of either change.
void MinimizeOrRestore(HWND window, int command) {
    const bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
    if (!minimize && !restore)
        return;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr || (data->style & WS_CHILD) != 0)
            return;
        if (((data->style & WS_MINIMIZE) != 0) == minimize)
            return;
        data->style = minimize ? (data->style | WS_MINIMIZE) : (data->style & ~WS_MINIMIZE);
    }
    if (minimize) {
        SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    RECT client;
    GetClientRect(window, &client);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
}

// A top-level window maximised fills the work area and keeps its normal place
// for its restoring; WM_SIZE says which it is.
void MaximizeOrRestore(HWND window, int command) {
    const bool maximize = command == SW_SHOWMAXIMIZED;
    const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
    if (!maximize && !restore)
        return;
    RECT restored{};
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr || (data->style & WS_CHILD) != 0)
            return;
        if (((data->style & WS_MAXIMIZE) != 0) == maximize)
            return;
        if (maximize) {
            data->restoredRect = data->rect;
            data->style = (data->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
        } else {
            data->style &= ~static_cast<DWORD>(WS_MAXIMIZE);
            restored = data->restoredRect;
        }
    }
    const RECT place = maximize ? platform::MaximizedRect(window) : restored;
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!maximize)
        return;
    RECT client;
    GetClientRect(window, &client);
    SendMessageW(window, WM_SIZE, SIZE_MAXIMIZED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
}

} // namespace

BOOL ShowWindow(HWND window, int command) {
    // Restoring a minimised window brings back what it was before, maximised or not.
    const bool wasMinimized = IsIconic(window) != FALSE;
    const BOOL wasVisible = ShowOrHide(window, command);
    // A framed window shown falls off no edge of the work area (a tall window on a small
    // screen); only one the user may resize is made smaller, as it lays itself out anew.
    const DWORD style = WindowStyle(window);
    const bool framed = (style & (WS_CAPTION | WS_CHILD)) == WS_CAPTION;
    if (!wasVisible && command != SW_HIDE && framed && !wasMinimized)
        platform::FitWindowIntoWorkArea(window, (style & WS_THICKFRAME) != 0);
    MinimizeOrRestore(window, command);
    if (!wasMinimized || command == SW_SHOWMAXIMIZED)
        MaximizeOrRestore(window, command);
    return wasVisible;
}

BOOL IsIconic(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowLocked(state, window);
    return data != nullptr && (data->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowLocked(state, window);
    return data != nullptr && IsShownLocked(state, *data) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled = false;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return FALSE;
        wasDisabled = (data->style & WS_DISABLED) != 0;
        if (wasDisabled == (enable == FALSE))
            return wasDisabled ? TRUE : FALSE;
        data->style = enable ? (data->style & ~WS_DISABLED) : (data->style | WS_DISABLED);
        // A disabled window keeps neither the focus nor the capture.
        if (!enable) {
            if (ThreadQueue* queue = FindQueueLocked(state, data->threadId)) {
                if (queue->capture == window)
                    queue->capture = nullptr;
            }
        }
    }
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (enable)
        platform::ActivateIfOwed(window);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    return data != nullptr && (data->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    while (data != nullptr && data->parent != nullptr) {
        if (data->parent == parent)
            return TRUE;
        data = FindWindowLocked(state, data->parent);
    }
    return FALSE;
}

namespace {

HWND ChangeParent(HWND window, HWND newParent) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return nullptr;
    WindowData* parentData = nullptr;
    if (newParent != nullptr) {
        parentData = FindWindowOrFailLocked(state, newParent);
        if (parentData == nullptr)
            return nullptr;
        // A window cannot stand inside itself.
        for (WindowData* above = parentData; above != nullptr; above = FindWindowLocked(state, above->parent)) {
            if (above->handle == window) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
    }
    if ((data->style & WS_CHILD) == 0) {
        const HWND previous = data->owner;
        SetOwnerLocked(state, *data, newParent);
        return previous;
    }
    const HWND previous = data->parent;
    if (std::vector<HWND>* siblings = SiblingsLocked(state, *data))
        std::erase(*siblings, window);
    data->parent = newParent;
    if (parentData != nullptr)
        parentData->children.push_back(window);
    return previous;
}

} // namespace

HWND SetParent(HWND window, HWND newParent) {
    RECT place{};
    GetWindowRect(window, &place);
    const bool shownChild = (WindowStyle(window) & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE);
    const HWND previous = ChangeParent(window, newParent);
    if (!shownChild || previous == nullptr || previous == newParent)
        return previous;
    // The old parent shows again where the window stood; the window paints where it is now.
    platform::InvalidateScreenArea(previous, place, window);
    platform::InvalidateWindowTree(window);
    return previous;
}

HWND GetWindow(HWND window, UINT relation) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return nullptr;
    // A walk over the children (a dialog's tab order, a paint) asks for the sibling
    // next to the one it was given last: that one is looked for first where it stood,
    // so the walk does not grow with the square of the children.
    thread_local std::size_t lastGiven = 0;
    if (relation == GW_CHILD) {
        lastGiven = 0;
        return data->children.empty() ? nullptr : data->children.front();
    }
    if (relation == GW_OWNER)
        return data->owner;
    // Top-level windows have no z order of their own here.
    std::vector<HWND>* siblings = SiblingsLocked(state, *data);
    if (siblings == nullptr || siblings->empty())
        return nullptr;
    auto at = lastGiven < siblings->size() && (*siblings)[lastGiven] == window
                  ? siblings->begin() + static_cast<std::ptrdiff_t>(lastGiven)
                  : std::find(siblings->begin(), siblings->end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        if (at == siblings->end() || at + 1 == siblings->end())
            return nullptr;
        lastGiven = static_cast<std::size_t>(at + 1 - siblings->begin());
        return *(at + 1);
    case GW_HWNDPREV:
        if (at == siblings->end() || at == siblings->begin())
            return nullptr;
        lastGiven = static_cast<std::size_t>(at - 1 - siblings->begin());
        return *(at - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetTopWindow(HWND window) {
    return window == nullptr ? nullptr : GetWindow(window, GW_CHILD);
}

HWND GetDlgItem(HWND dialog, int id) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, dialog);
    if (data == nullptr)
        return nullptr;
    for (HWND child : data->children) {
        WindowData* childData = FindWindowLocked(state, child);
        if (childData != nullptr && childData->id == id)
            return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    return data->parent != nullptr ? static_cast<int>(data->id) : 0;
}

namespace {

HWND DeepestChildInClientAt(HWND parent, POINT point, Disabled disabled) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, parent);
    if (data == nullptr)
        return nullptr;
    if (!Contains(ClientAreaLocked(*data), point))
        return nullptr;
    return DeepestChildAtLocked(state, *data, point, disabled);
}

} // namespace

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    return DeepestChildInClientAt(parent, point, Disabled::Found);
}

HWND WindowFromPoint(POINT point) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
        WindowData& data = *it->second;
        if (data.parent != nullptr || data.messageOnly || (data.style & WS_VISIBLE) == 0)
            continue;
        if (!Contains(data.rect, point))
            continue;
        // The menu bar's band is the window's own.
        const POINT client{point.x - data.rect.left, point.y - data.rect.top - MenuBarBandLocked(data)};
        if (client.y < 0)
            return data.handle;
        return DeepestChildAtLocked(state, data, client, Disabled::Passed);
    }
    return nullptr;
}

namespace platform {

HWND MouseTargetAt(HWND top, POINT point) {
    return DeepestChildInClientAt(top, point, Disabled::Passed);
}

} // namespace platform

namespace {

// Top-level windows, newest first; `threadId` 0 takes every thread's.
BOOL EnumTopLevelWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM lParam) {
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> windows;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        windows = TopLevelWindowsLocked(state, threadId);
    }
    // Called without the lock: the procedure may create or destroy windows.
    for (HWND window : windows) {
        if (WindowExists(window) && procedure(window, lParam) == FALSE)
            break;
    }
    return windows.empty() ? FALSE : TRUE;
}

} // namespace

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM lParam) {
    return EnumTopLevelWindows(threadId, procedure, lParam);
}

BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lParam) {
    return EnumTopLevelWindows(0, procedure, lParam);
}

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data) {
    if (name == nullptr || IsAtomName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* windowData = FindWindowOrFailLocked(state, window);
    if (windowData == nullptr)
        return FALSE;
    windowData->properties[FoldCase(name)] = data;
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name) {
    return PropertyOf(window, name, false);
}

HANDLE RemovePropW(HWND window, LPCWSTR name) {
    return PropertyOf(window, name, true);
}
