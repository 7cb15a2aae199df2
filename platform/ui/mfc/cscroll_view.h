#pragma once

// The MFC shape of a scrolling view: a child window whose drawing (OnDraw) is
// larger than its client area and shifted by the scroll position, in pixels
// (MM_TEXT, the one mapping the views use). The bars follow the total size
// against the client size; the arrows move a line, the track a page, the
// wheel three lines a notch. The vertical bar, while the drawing is taller
// than the view, is painted and worked by the view along its edge, outside
// the view rectangle the drawing fills (the views scroll up and down only).

#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/gdi/cdc.h"

inline constexpr int MM_TEXT = 1;
// Posted by a view to itself once made, so that it fills itself after creation.
inline constexpr UINT WM_INITIALUPDATE = 0x0364;

class CScrollBar;

class CScrollView : public CWnd {
public:
    // A page and a line step left to the view: a tenth of the total, and a tenth of the page.
    static constexpr SIZE sizeDefault{0, 0};

    using CWnd::Create;
    // A child of `parent` with both bars.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Only MM_TEXT is known; other mappings are refused (FALSE).
    BOOL SetScrollSizes(int mapMode, SIZE total, const SIZE& page = sizeDefault, const SIZE& line = sizeDefault);
    SIZE GetTotalSize() const { return total_; }
    POINT GetScrollPosition() const;
    // Kept inside the total size less the client area.
    void ScrollToPosition(POINT position);
    // The client area less the vertical bar while it shows: what the drawing fills.
    void GetViewRect(RECT* rect) const;

    // The map's handlers, for derived maps to call on.
    void OnPaint();
    void OnSize(UINT type, int width, int height);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, POINT point);
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    // A press on the vertical bar is the bar's (true); a derived view's own
    // press handler asks first.
    bool PressOnBar(POINT point);

protected:
    virtual void OnDraw(CDC* dc) = 0;
    // Shifts the drawing by the scroll position.
    virtual void OnPrepareDC(CDC* dc);
    virtual void OnInitialUpdate() {}

    DECLARE_MESSAGE_MAP()

private:
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    LRESULT OnCaptureChangedMessage(WPARAM, LPARAM);
    void UpdateBars();
    bool ShowsVerticalBar() const;
    void Scroll(int bar, UINT code, UINT position);

    SIZE total_{0, 0};
    SIZE page_{0, 0};
    SIZE line_{0, 0};
    platform::VerticalBarMouse barMouse_;
};
