/*
 * Holds scroll ranges and positions, lays out and paints the bars, and turns mouse and key input
 * into scroll requests. A ScrollBar control owns its model, while the bars of plain windows keep
 * theirs in one map behind a mutex; both use the same layout, painting and hit-testing functions.
 * Input does not move the position: it sends WM_VSCROLL or WM_HSCROLL, and the receiver must
 * answer by setting the new position, for which ScrolledPosition does the sums. The Win32
 * functions at the end send SB_CTL calls to the control as messages and serve the other bars from
 * the map.
 */
#include "platform/ui/controls/scroll_bar.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {
namespace {

// In pixels along the bar; a track shorter than this limits the thumb further.
constexpr int SmallestThumb = 8;

// The bars of plain windows, by window and bar. Handles are never reused, so
// an entry of a destroyed window is never found again.
struct WindowBars {
    std::mutex mutex;
    std::map<std::pair<HWND, int>, ScrollModel> models;
};

// Allocated once and never deleted, so calls made while the program's statics are being destroyed
// still find it.
WindowBars& Bars() {
    static auto* bars = new WindowBars;
    return *bars;
}

void Repaint(HWND window, BOOL redraw) {
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
}

// Call with the mutex held and use the reference only while holding it. A bar not seen before gets
// a default model here.
ScrollModel& ModelOf(HWND window, int bar) {
    return Bars().models[{window, bar}];
}

} // namespace

// The last position is the one where the page ends at the maximum: for 0 to 99 with a page of 10
// that is 90. Pages of 0 and 1 both allow the maximum itself. The outer max keeps the upper bound
// from falling below the minimum, which std::clamp requires.
int ScrollModel::Clamp(int wanted) const {
    const int last = std::max(minimum, maximum - std::max(static_cast<int>(page) - 1, 0));
    return std::clamp(wanted, minimum, last);
}

// Range first, then page, then position, since each is limited by the ones before it. A call that
// sets all three is thus judged by its new range, not the old one.
int ScrollModel::Apply(const SCROLLINFO& info) {
    if ((info.fMask & SIF_RANGE) != 0) {
        minimum = info.nMin;
        // A maximum below the minimum collapses the range to a single value.
        maximum = std::max(info.nMin, info.nMax);
    }
    if ((info.fMask & SIF_PAGE) != 0) {
        // Counted in 64 bits, since the number of positions in a full int range does not fit an
        // int.
        const auto span = static_cast<long long>(maximum) - minimum + 1;
        page = static_cast<UINT>(std::min<long long>(info.nPage, span));
    }
    if ((info.fMask & SIF_POS) != 0)
        position = info.nPos;
    // Done even when no position was given, because a new range or page may shut out the old one:
    // position 80 becomes 50 when the range shrinks to 0 to 50 with no page.
    position = Clamp(position);
    trackPosition = position;
    return position;
}

// Writes just the fields the mask asks for and leaves the others as the caller had them.
void ScrollModel::Fill(SCROLLINFO& info) const {
    if ((info.fMask & SIF_RANGE) != 0) {
        info.nMin = minimum;
        info.nMax = maximum;
    }
    if ((info.fMask & SIF_PAGE) != 0)
        info.nPage = page;
    if ((info.fMask & SIF_POS) != 0)
        info.nPos = position;
    if ((info.fMask & SIF_TRACKPOS) != 0)
        info.nTrackPos = trackPosition;
}

// False when the page covers the whole range: for 0 to 9 with a page of 10 the last position is 0,
// the minimum.
bool ScrollModel::Scrolls() const {
    return enabled && Clamp(maximum) > minimum;
}

// Works in distances along the bar, which `span` turns into rectangles for either direction.
// Example: a vertical bar 16 wide and 100 high has arrows of 16 and a track of 68. With range 0 to
// 99 and page 25 the thumb is 68 * 25 / 100 = 17 long and the last position is 75. At position 30
// the offset is 51 * 30 / 75 = 20, so the thumb runs from 36 to 53.
ScrollBarLayout LayOutScrollBar(const RECT& bar, const ScrollModel& model, bool vertical) {
    ScrollBarLayout layout;
    const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    const int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    // Arrows are square until the bar is too short for two of them, then they share its length: a
    // bar 20 long and 16 thick gets two of 10 and no track.
    const int arrow = std::min(thickness, length / 2);
    const int trackLength = std::max(0, length - 2 * arrow);
    auto span = [&](int from, int to) {
        return vertical ? RECT{bar.left, bar.top + from, bar.right, bar.top + to}
                        : RECT{bar.left + from, bar.top, bar.left + to, bar.bottom};
    };
    layout.lessArrow = span(0, arrow);
    layout.moreArrow = span(length - arrow, length);
    layout.track = span(arrow, arrow + trackLength);
    if (!model.Scrolls())
        return layout;
    const long long range = static_cast<long long>(model.maximum) - model.minimum + 1;
    // Without a page there is no proportion to show, so the thumb is as long as the bar is thick.
    int thumb = model.page == 0 ? thickness
                                : static_cast<int>(trackLength * static_cast<long long>(model.page) / range);
    // The lower bound gives way to a short track, so that it never exceeds the upper one.
    thumb = std::clamp(thumb, std::min(SmallestThumb, trackLength), trackLength);
    const long long travel = static_cast<long long>(model.Clamp(model.maximum)) - model.minimum;
    // At the last position the division is exact and the thumb ends flush with the track. The
    // products are 64-bit because a large range times a pixel length can overflow an int.
    const int offset = travel <= 0 ? 0
                                   : static_cast<int>((trackLength - thumb) *
                                                      (static_cast<long long>(model.position) - model.minimum) /
                                                      travel);
    layout.thumb = span(arrow + offset, arrow + offset + thumb);
    return layout;
}

// Draws from the same layout that ScrollRequestAt tests against, so clicks land on what is shown.
// A bar that cannot scroll gets disabled arrows and no thumb.
void PaintScrollBar(HDC dc, const RECT& bar, const ScrollModel& model, bool vertical) {
    FlatPainter painter(dc);
    const ScrollBarLayout layout = LayOutScrollBar(bar, model, vertical);
    painter.Fill(layout.track, painter.Colours().pressed);
    const bool enabled = model.Scrolls();
    painter.ArrowButton(layout.lessArrow, vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT, enabled, false);
    painter.ArrowButton(layout.moreArrow, vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT, enabled,
                        false);
    if (enabled)
        painter.PushButton(layout.thumb, false, false);
}

// No value means the point is off the bar. The vertical request names serve horizontal bars too,
// as SB_LINELEFT and its kin have the same values.
std::optional<WORD> ScrollRequestAt(const RECT& bar, const ScrollModel& model, bool vertical,
                                    POINT point) {
    if (!PtInRect(&bar, point))
        return std::nullopt;
    const ScrollBarLayout layout = LayOutScrollBar(bar, model, vertical);
    if (PtInRect(&layout.lessArrow, point))
        return SB_LINEUP;
    if (PtInRect(&layout.moreArrow, point))
        return SB_LINEDOWN;
    if (PtInRect(&layout.thumb, point))
        return SB_THUMBTRACK;
    // Neither an arrow nor the thumb was hit, so the side of the thumb decides the direction.
    const bool before = vertical ? point.y < layout.thumb.top : point.x < layout.thumb.left;
    return before ? SB_PAGEUP : SB_PAGEDOWN;
}

// Maps the distance from the track's start onto the positions, over the full track length. With a
// track of 68 starting at 16 and positions 0 to 75, y = 50 gives 75 * 34 / 68 = 37. During a drag
// the pointer may be beyond either end, and the clamp then gives the first or last position.
int ThumbPositionAt(const RECT& bar, const ScrollModel& model, bool vertical, POINT point) {
    const ScrollBarLayout layout = LayOutScrollBar(bar, model, vertical);
    const int along = vertical ? point.y - layout.track.top : point.x - layout.track.left;
    const int length = vertical ? layout.track.bottom - layout.track.top : layout.track.right - layout.track.left;
    const long long travel = static_cast<long long>(model.Clamp(model.maximum)) - model.minimum;
    return model.Clamp(model.minimum + static_cast<int>(length > 0 ? travel * along / length : 0));
}

// Computes where a request leads without changing the model; the caller stores the result.
// `thumbPosition` counts for the two thumb requests alone.
int ScrolledPosition(const ScrollModel& model, WORD request, int thumbPosition, int lineStep) {
    // A model without a page still moves by one on a page request.
    const int page = std::max(1, static_cast<int>(model.page));
    switch (request) {
    case SB_LINEUP:
        return model.Clamp(model.position - lineStep);
    case SB_LINEDOWN:
        return model.Clamp(model.position + lineStep);
    case SB_PAGEUP:
        return model.Clamp(model.position - page);
    case SB_PAGEDOWN:
        return model.Clamp(model.position + page);
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return model.Clamp(thumbPosition);
    case SB_TOP:
        return model.minimum;
    case SB_BOTTOM:
        return model.Clamp(model.maximum);
    // SB_ENDSCROLL ends up here and leaves the position alone.
    default:
        return model.position;
    }
}

// Returns a copy, so callers can lay out and send messages without holding the lock.
ScrollModel WindowScrollModel(HWND window, int bar) {
    std::lock_guard lock(Bars().mutex);
    return ModelOf(window, bar);
}

// Either style alone puts the bar on the left; both together cancel out and put it back on the
// right.
bool VerticalBarOnLeft(DWORD exStyle) {
    return ((exStyle & WS_EX_LEFTSCROLLBAR) != 0) != ((exStyle & WS_EX_LAYOUTRTL) != 0);
}

// Takes the width off without asking whether the window has the bar, since it sees just the
// extended style.
RECT WithoutVerticalBar(RECT area, DWORD exStyle) {
    if (VerticalBarOnLeft(exStyle))
        area.left += GetSystemMetrics(SM_CXVSCROLL);
    else
        area.right -= GetSystemMetrics(SM_CXVSCROLL);
    return area;
}

// Takes client coordinates, as the bar lies inside the client area. True means the press belonged
// to the bar and the caller should not handle it further. Pressing the thumb sends nothing yet; it
// starts a drag that Move and Release carry on.
bool VerticalBarMouse::Press(HWND window, POINT point) {
    if ((ControlStyle(window) & WS_VSCROLL) == 0)
        return false;
    const auto request =
        ScrollRequestAt(WindowScrollBarRect(window, SB_VERT), WindowScrollModel(window, SB_VERT), true, point);
    if (!request)
        return false;
    if (*request != SB_THUMBTRACK) {
        SendMessageW(window, WM_VSCROLL, *request, 0);
        return true;
    }
    dragging_ = true;
    // Capture keeps the moves and the release coming when the pointer leaves the window.
    SetCapture(window);
    return true;
}

namespace {

// Packs the request into the low word and the position into the high word, as WM_VSCROLL expects.
WPARAM ThumbRequest(HWND window, WORD request, POINT point) {
    const int position =
        ThumbPositionAt(WindowScrollBarRect(window, SB_VERT), WindowScrollModel(window, SB_VERT), true, point);
    return MAKEWPARAM(request, static_cast<WORD>(position));
}

} // namespace

bool VerticalBarMouse::Move(HWND window, POINT point) {
    if (!dragging_)
        return false;
    SendMessageW(window, WM_VSCROLL, ThumbRequest(window, SB_THUMBTRACK, point), 0);
    return true;
}

bool VerticalBarMouse::Release(HWND window, POINT point) {
    if (!dragging_)
        return false;
    // Worked out before the drag is ended and before a handler can change the model.
    const WPARAM request = ThumbRequest(window, SB_THUMBPOSITION, point);
    // Cleared before the calls below, which can run window procedures: a Move arriving from one of
    // them then finds no drag.
    dragging_ = false;
    ReleaseCapture();
    SendMessageW(window, WM_VSCROLL, request, 0);
    SendMessageW(window, WM_VSCROLL, SB_ENDSCROLL, 0);
    return true;
}

// The bars are strips cut from the client area, and a bar whose style bit is missing gives an
// empty rectangle. With both bars, the corner where they would cross belongs to neither: in a 200
// by 100 client with bars 17 thick, the vertical one is {183, 0, 200, 83} and the horizontal one
// {0, 83, 183, 100}.
RECT WindowScrollBarRect(HWND window, int bar) {
    RECT client{};
    GetClientRect(window, &client);
    const DWORD style = ControlStyle(window);
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    const int height = GetSystemMetrics(SM_CYHSCROLL);
    const bool both = (style & WS_VSCROLL) != 0 && (style & WS_HSCROLL) != 0;
    const bool left = VerticalBarOnLeft(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    if (bar == SB_VERT) {
        if ((style & WS_VSCROLL) == 0)
            return RECT{};
        const LONG x = left ? client.left : client.right - width;
        return RECT{x, client.top, x + width, client.bottom - (both ? height : 0)};
    }
    if ((style & WS_HSCROLL) == 0)
        return RECT{};
    // The free corner is on the vertical bar's side, so it shortens the horizontal bar from the
    // left or from the right.
    const LONG corner = both ? width : 0;
    return RECT{client.left + (left ? corner : 0), client.bottom - height,
                client.right - (left ? 0 : corner), client.bottom};
}

// The SBM_ messages change or read the model directly, whereas mouse and keys just send requests
// to the parent.
LRESULT ScrollBar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case SBM_SETPOS: {
        const int previous = model_.position;
        model_.position = model_.Clamp(static_cast<int>(wParam));
        model_.trackPosition = model_.position;
        Repaint(Window(), static_cast<BOOL>(lParam));
        return previous;
    }
    case SBM_GETPOS:
        return model_.position;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        const int previous = model_.position;
        // Goes through Apply so that the old position is clamped into the new range; the answer is
        // still the position from before.
        SCROLLINFO info{sizeof(info), SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam),
                        0, 0, 0};
        model_.Apply(info);
        Repaint(Window(), message == SBM_SETRANGEREDRAW);
        return previous;
    }
    case SBM_GETRANGE:
        // Either pointer may be null when the caller wants one end only.
        if (wParam != 0)
            *reinterpret_cast<int*>(wParam) = model_.minimum;
        if (lParam != 0)
            *reinterpret_cast<int*>(lParam) = model_.maximum;
        return 0;
    case SBM_SETSCROLLINFO:
        if (lParam == 0)
            return model_.position;
        model_.Apply(*reinterpret_cast<const SCROLLINFO*>(lParam));
        Repaint(Window(), static_cast<BOOL>(wParam));
        return model_.position;
    case SBM_GETSCROLLINFO:
        if (lParam == 0)
            return FALSE;
        model_.Fill(*reinterpret_cast<SCROLLINFO*>(lParam));
        return TRUE;
    case SBM_ENABLE_ARROWS:
        // Just ESB_DISABLE_BOTH disables the bar; disabling a single arrow leaves it enabled.
        model_.enabled = wParam != ESB_DISABLE_BOTH;
        Invalidate();
        return TRUE;
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const auto request = ScrollRequestAt(Client(), model_, Vertical(), point);
        // A bar with nothing to scroll swallows the click without telling the parent.
        if (!request || !model_.Scrolls())
            return 0;
        if (*request == SB_THUMBTRACK) {
            tracking_ = true;
            SetCapture(Window());
            return 0;
        }
        // One press makes one step, closed at once by SB_ENDSCROLL.
        Request(*request, 0);
        Request(SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!tracking_)
            return 0;
        // Stored before the request goes out: the message holds 16 bits of the position, and a
        // parent with a larger range can read the full value with SIF_TRACKPOS.
        model_.trackPosition =
            ThumbPositionAt(Client(), model_, Vertical(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        Request(SB_THUMBTRACK, model_.trackPosition);
        return 0;
    }
    case WM_LBUTTONUP:
        if (!tracking_)
            return 0;
        // Ended before the capture is released and the parent called, so a move that arrives
        // meanwhile does not track.
        tracking_ = false;
        ReleaseCapture();
        // Uses the stored track position; the release point itself is not read.
        Request(SB_THUMBPOSITION, model_.trackPosition);
        Request(SB_ENDSCROLL, 0);
        return 0;
    case WM_KEYDOWN:
        // Both arrow key pairs work whichever way the bar runs.
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            Request(SB_LINEUP, 0);
            return 0;
        case VK_DOWN:
        case VK_RIGHT:
            Request(SB_LINEDOWN, 0);
            return 0;
        case VK_PRIOR:
            Request(SB_PAGEUP, 0);
            return 0;
        case VK_NEXT:
            Request(SB_PAGEDOWN, 0);
            return 0;
        case VK_HOME:
            Request(SB_TOP, 0);
            return 0;
        case VK_END:
            Request(SB_BOTTOM, 0);
            return 0;
        default:
            return 0;
        }
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// Sends the bar's handle in lParam, which tells the parent this is a control; VerticalBarMouse
// sends 0 there for a window's own bar. Without a parent the request is dropped.
void ScrollBar::Request(WORD request, int position) {
    HWND parent = GetParent(Window());
    if (parent == nullptr)
        return;
    const UINT message = Vertical() ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(parent, message, MAKEWPARAM(request, static_cast<WORD>(position)),
                 reinterpret_cast<LPARAM>(Window()));
}

void ScrollBar::Paint(HDC dc, const RECT& client) {
    PaintScrollBar(dc, client, model_, Vertical());
}

} // namespace platform

using platform::ScrollModel;

// Returns the position after clamping, which may differ from the one asked for, or 0 on failure.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (info == nullptr)
        return 0;
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw),
                                             reinterpret_cast<LPARAM>(info)));
    // Checked before the map is touched, so that bad handles and bar numbers leave no entries
    // behind.
    if (!IsWindow(window) || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int position = 0;
    {
        // The lock covers the model change alone and is released before the window is invalidated.
        std::lock_guard lock(platform::Bars().mutex);
        position = platform::ModelOf(window, bar).Apply(*info);
    }
    platform::Repaint(window, redraw);
    return position;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (info == nullptr)
        return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(
            SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (!IsWindow(window) || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Filled from a copy, with the lock already released. A bar never set up answers with the
    // default model.
    platform::WindowScrollModel(window, bar).Fill(*info);
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(window, SBM_SETPOS, static_cast<WPARAM>(position), redraw));
    // Read before the change, since the answer is the old position. For SB_CTL the control returns
    // the old one itself.
    const int previous = GetScrollPos(window, bar);
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(window, bar, &info, redraw);
    return previous;
}

// A failure also gives 0; callers that must tell it from position 0 need GetScrollInfo.
int GetScrollPos(HWND window, int bar) {
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, minimum, maximum, 0, 0, 0};
    if (bar == SB_CTL) {
        SendMessageW(window, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minimum),
                     maximum);
        return TRUE;
    }
    SetScrollInfo(window, bar, &info, redraw);
    // SetScrollInfo returns a position, where 0 can be a success, so its result cannot serve as
    // the answer.
    return IsWindow(window);
}

// Either pointer may be null, and on failure neither is written.
BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(window, bar, &info))
        return FALSE;
    if (minimum != nullptr)
        *minimum = info.nMin;
    if (maximum != nullptr)
        *maximum = info.nMax;
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows) {
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(window, SBM_ENABLE_ARROWS, arrows, 0));
    if (!IsWindow(window))
        return FALSE;
    // Held over the loop, so SB_BOTH changes the two bars in one step. A bar may be disabled
    // before it has a range, as ModelOf creates its entry.
    std::lock_guard lock(platform::Bars().mutex);
    for (int which : {SB_HORZ, SB_VERT}) {
        if (static_cast<int>(bar) == which || bar == SB_BOTH)
            platform::ModelOf(window, which).enabled = arrows != ESB_DISABLE_BOTH;
    }
    return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    // The comma drops ShowWindow's result, which tells whether the window was visible before, not
    // whether the call worked.
    if (bar == SB_CTL)
        return ShowWindow(window, show ? SW_SHOW : SW_HIDE), TRUE;
    if (!IsWindow(window))
        return FALSE;
    DWORD bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH)
        bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH)
        bits |= WS_VSCROLL;
    const DWORD style = platform::ControlStyle(window);
    // Changes the style bits alone; the models stay in the map, so a bar shown again has its old
    // range and position.
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(show ? style | bits : style & ~bits));
    // The bars take their space from the client area, so the contents need repainting along with
    // them.
    InvalidateRect(window, nullptr, FALSE);
    return TRUE;
}
