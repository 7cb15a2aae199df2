#pragma once

// Scroll bars: the model (range, page, position) shared by scroll-bar
// controls ("ScrollBar", SBM_ messages) and the bars of windows with
// WS_HSCROLL / WS_VSCROLL (SB_HORZ, SB_VERT), their flat painting and where a
// point falls on them. A scroll bar does not move itself on a click: it sends
// WM_HSCROLL / WM_VSCROLL (to its parent, or to its window) and the receiver
// sets the position, as in Win32.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/control_messages.h"

#include <optional>

namespace platform {

struct ScrollModel {
    int minimum = 0;
    int maximum = 100;
    UINT page = 0;
    int position = 0;
    int trackPosition = 0;
    bool enabled = true;

    // Applies the fields `info.fMask` names and keeps the position inside
    // [minimum, maximum - max(page - 1, 0)]; answers the new position.
    int Apply(const SCROLLINFO& info);
    void Fill(SCROLLINFO& info) const;
    int Clamp(int position) const;
    // Whether there is anything to scroll.
    bool Scrolls() const;
};

// The parts of a bar, for painting and hit testing.
struct ScrollBarLayout {
    RECT lessArrow{};
    RECT moreArrow{};
    RECT track{};
    RECT thumb{};
};
ScrollBarLayout LayOutScrollBar(const RECT& bar, const ScrollModel& model, bool vertical);
void PaintScrollBar(HDC dc, const RECT& bar, const ScrollModel& model, bool vertical);
// The SB_ request a click at `point` makes (SB_LINEUP, SB_PAGEDOWN, SB_THUMBTRACK,
// ...); nullopt outside the bar.
std::optional<WORD> ScrollRequestAt(const RECT& bar, const ScrollModel& model, bool vertical,
                                    POINT point);

// The position a thumb dragged to `point` stands for.
int ThumbPositionAt(const RECT& bar, const ScrollModel& model, bool vertical, POINT point);

// The position a WM_HSCROLL / WM_VSCROLL request moves to, from the model
// (`lineStep` for lines, the page for pages); the thumb requests carry theirs.
int ScrolledPosition(const ScrollModel& model, WORD request, int thumbPosition, int lineStep = 1);

// Whether a window's vertical bar stands along the left edge: with
// WS_EX_LEFTSCROLLBAR or laid out right to left (WS_EX_LAYOUTRTL); with both,
// the mirrored left is the right again.
bool VerticalBarOnLeft(DWORD exStyle);
// The area less the vertical bar's column, on the side where the bar stands.
RECT WithoutVerticalBar(RECT area, DWORD exStyle);

// The bars of a window that has WS_HSCROLL / WS_VSCROLL (SB_HORZ, SB_VERT).
// Where they are drawn: along the bottom edge of the client area, and the
// right one (or the left, see VerticalBarOnLeft).
ScrollModel WindowScrollModel(HWND window, int bar);
RECT WindowScrollBarRect(HWND window, int bar);

// The mouse on a window's own vertical bar, as the lists take it: a press on an
// arrow or the track sends its WM_VSCROLL request to the window; a press on the
// thumb captures the mouse and drags it, sending SB_THUMBTRACK as it moves and
// SB_THUMBPOSITION, then SB_ENDSCROLL, at the release.
class VerticalBarMouse {
public:
    // Whether the press at `point` (client coordinates) fell on the bar.
    bool Press(HWND window, POINT point);
    // Whether the move or the release belongs to a drag of the thumb.
    bool Move(HWND window, POINT point);
    bool Release(HWND window, POINT point);
    // The capture went elsewhere: the drag ends where it stands.
    void CaptureLost() { dragging_ = false; }

private:
    bool dragging_ = false;
};

class ScrollBar : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    bool Vertical() const { return HasStyle(SBS_VERT); }
    void Request(WORD request, int position);

    // A scroll-bar control starts with an empty range, window bars with 0..100.
    ScrollModel model_{0, 0};
    bool tracking_ = false;
};

} // namespace platform

// Scroll bars by window: SB_CTL reaches a scroll-bar control, SB_HORZ and
// SB_VERT the bars of the window itself.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
