/*
 * Turns the mouse messages of a splitter bar into a single move when the button is released. A
 * press records where the bar was gripped, mouse moves only update a clamped target, and the
 * release moves the window and notifies the parent. Positions, pointer and range are all compared
 * in the parent's client coordinates. The direction of the drag is not stored but read from the
 * bar's shape each time.
 */
#include "platform/ui/kits/splitter_bar.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/kit_painting.h"

#include <algorithm>

namespace {

constexpr char16_t SplitterClass[] = u"SplitterBar";

// The static initialiser runs on the first call only, so creating more bars does not register the
// class again.
void RegisterSplitterClass() {
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = SplitterClass;
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

} // namespace

BOOL CSplitterBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterSplitterClass();
    return CreateEx(0, SplitterClass, u"", style | WS_CHILD, rect, parent, id);
}

// A square bar counts as a wide one, because the comparison is strict.
bool CSplitterBar::IsVertical() const {
    RECT client{};
    GetClientRect(&client);
    return client.bottom - client.top > client.right - client.left;
}

// Takes the ends in either order: (300, 100) is kept as 100 to 300. Track relies on this, since
// std::clamp needs its lower bound not above its upper one.
void CSplitterBar::SetRange(int minimum, int maximum) {
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
}

// With the bar at 200, (50, 80) gives 150 to 280. The range stays there when the bar moves later.
void CSplitterBar::SetRangeAround(int before, int after) {
    const int now = Position();
    SetRange(now - before, now + after);
}

int CSplitterBar::Position() const {
    RECT rect{};
    GetWindowRect(&rect);
    POINT corner{rect.left, rect.top};
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::ScreenToClient(parent, &corner);
    return IsVertical() ? corner.x : corner.y;
}

int CSplitterBar::ParentCoordinate(LPARAM point) const {
    // The coordinates are read as signed values, since a captured pointer can be left of or above
    // the bar.
    POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    ClientToScreen(&at);
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::ScreenToClient(parent, &at);
    return IsVertical() ? at.x : at.y;
}

void CSplitterBar::Press(LPARAM point) {
    dragging_ = true;
    tracked_ = Position();
    // With the edge at 200 and the pointer at 203 the grip is 3, which keeps the bar from jumping
    // to the pointer.
    grip_ = ParentCoordinate(point) - tracked_;
    ::SetCapture(m_hWnd);
    Invalidate();
}

void CSplitterBar::Track(LPARAM point) {
    if (!dragging_)
        return;
    // With grip 3 and range 150 to 280, a pointer at 260 gives 257 and one at 400 gives 280.
    tracked_ = std::clamp(ParentCoordinate(point) - grip_, minimum_, maximum_);
}

void CSplitterBar::Release(LPARAM point) {
    if (!dragging_)
        return;
    Track(point);
    // Cleared before the capture is released, so the WM_CAPTURECHANGED this causes finds no drag
    // to cancel.
    dragging_ = false;
    ReleaseCapture();
    Invalidate();
    // Measured before the move: from 200 to 257 is 57, and negative means left or up. At zero, as
    // after a plain click, the parent hears nothing.
    const int delta = tracked_ - Position();
    if (delta == 0)
        return;
    RECT rect{};
    GetWindowRect(&rect);
    POINT corner{rect.left, rect.top};
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::ScreenToClient(parent, &corner);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (IsVertical())
        MoveWindow(corner.x + delta, corner.y, width, height, TRUE);
    else
        MoveWindow(corner.x, corner.y + delta, width, height, TRUE);
    NMSPLITTER moved{};
    moved.delta = delta;
    // Sent after the move, so a parent that lays out its panes now finds the bar in its new place.
    platform::NotifyParent(m_hWnd, moved.hdr, SPN_SIZED);
}

void CSplitterBar::Paint(HDC dc) {
    RECT client{};
    GetClientRect(&client);
    platform::FlatPainter painter(dc);
    painter.Fill(client, dragging_ ? painter.Colours().highlight : painter.Colours().face);
}

LRESULT CSplitterBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    if (platform::HandleKitPainting(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); }, painted))
        return painted;
    switch (message) {
    case WM_LBUTTONDOWN:
        Press(lParam);
        return 0;
    case WM_MOUSEMOVE:
        Track(lParam);
        return 0;
    case WM_LBUTTONUP:
        Release(lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // Taken away (another window, a menu): the drag ends where it began.
        if (dragging_ && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            // The window has not moved during the drag, so dropping the flag is enough to cancel
            // it.
            dragging_ = false;
            Invalidate();
        }
        return 0;
    case WM_SETCURSOR:
        ::SetCursor(LoadCursorW(nullptr, IsVertical() ? IDC_SIZEWE : IDC_SIZENS));
        // TRUE ends the cursor handling here, so default processing does not replace the sizing
        // cursor.
        return TRUE;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
