#pragma once

// A bar between two panes that the user drags: across (a tall bar) or up and
// down (a wide bar). The mouse is captured from the press to the release; the
// bar follows within its range and, once let go where it moved, moves there
// and tells its parent by how much (WM_NOTIFY SPN_SIZED, NMSPLITTER). A
// capture taken away cancels the drag.

#include "platform/ui/controls/notifications.h"
#include "platform/ui/mfc/cwnd.h"

inline constexpr UINT SPN_SIZED = 0U - 1000U;

struct NMSPLITTER {
    NMHDR hdr;
    int delta;
};

class CSplitterBar : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Where the bar's leading edge (left of a tall bar, top of a wide one) may
    // go, in the parent's client coordinates.
    void SetRange(int minimum, int maximum);
    // As far as `before` back and `after` on from where the bar is now.
    void SetRangeAround(int before, int after);
    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }
    bool IsVertical() const;
    bool IsDragging() const { return dragging_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The bar's leading edge in the parent, now.
    int Position() const;
    // A point of the bar's client area along the drag, in the parent.
    int ParentCoordinate(LPARAM point) const;
    void Press(LPARAM point);
    void Track(LPARAM point);
    void Release(LPARAM point);
    void Paint(HDC dc);

    int minimum_ = -1000000;
    int maximum_ = 1000000;
    bool dragging_ = false;
    // Between the pointer and the leading edge when pressed, and where the edge would go.
    int grip_ = 0;
    int tracked_ = 0;
};
