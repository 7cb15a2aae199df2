/*
 * Implements a child window that shows part of a larger drawing. SetScrollSizes stores the sizes
 * and UpdateBars turns them, with the client size, into scroll bar ranges. The window's scroll
 * bars hold the only copy of the position: the bar and wheel handlers read it from there, work out
 * a target and hand it to ScrollToPosition, which repaints everything. Painting shifts the origin
 * by that position before calling the derived class's OnDraw. Mouse messages are offered to the
 * vertical bar first and go on to Default when it does not want them.
 */
#include "platform/ui/mfc/cscroll_view.h"

#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/mfc/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>

namespace {

constexpr char16_t ScrollViewClass[] = u"platform.ScrollView";
constexpr int WheelLines = 3;
// The wheel delta of one full notch.
constexpr int WheelDelta = 120;

// The static local makes the registration run once, on the first call, however many views are
// created.
void RegisterViewClass() {
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = ScrollViewClass;
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

// Picks the height for SB_VERT and the width otherwise, so the code below can treat both
// directions alike.
int Extent(const SIZE& size, int bar) {
    return bar == SB_VERT ? size.cy : size.cx;
}

} // namespace

BEGIN_MESSAGE_MAP(CScrollView, CWnd)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_MESSAGE(WM_CAPTURECHANGED, &CScrollView::OnCaptureChangedMessage)
    ON_MESSAGE(WM_INITIALUPDATE, &CScrollView::OnInitialUpdateMessage)
END_MESSAGE_MAP()

BOOL CScrollView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterViewClass();
    // WS_VSCROLL is added whatever the caller asks for, and ShowsVerticalBar relies on it.
    return CWnd::Create(ScrollViewClass, nullptr, style | WS_CHILD | WS_VSCROLL, rect, parent, id);
}

// A refused call leaves the earlier sizes as they were. Steps of zero or less are derived: a total
// height of 1000 gives a page of 100 and a line of 10. Without a window the sizes are only stored,
// and OnSize applies them later.
BOOL CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line) {
    if (mapMode != MM_TEXT || total.cx < 0 || total.cy < 0)
        return FALSE;
    total_ = total;
    page_ = SIZE{page.cx > 0 ? page.cx : total.cx / 10, page.cy > 0 ? page.cy : total.cy / 10};
    line_ = SIZE{line.cx > 0 ? line.cx : page_.cx / 10, line.cy > 0 ? line.cy : page_.cy / 10};
    if (m_hWnd != nullptr)
        UpdateBars();
    return TRUE;
}

void CScrollView::UpdateBars() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const SIZE shown{client.right - client.left, client.bottom - client.top};
    for (int bar : {SB_HORZ, SB_VERT}) {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // The maximum is inclusive, hence the minus one. A total of 500 in a view of 200 gives 0
        // to 499 with a page of 200, so the last position is 300, where the drawing's end meets
        // the view's edge.
        info.nMax = std::max(0, Extent(total_, bar) - 1);
        info.nPage = static_cast<UINT>(std::max(0, Extent(shown, bar)));
        info.nPos = ::GetScrollPos(m_hWnd, bar);
        ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
    }
}

// A drawing exactly as tall as the client area shows no bar.
bool CScrollView::ShowsVerticalBar() const {
    if (m_hWnd == nullptr || (GetStyle() & WS_VSCROLL) == 0)
        return false;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    return total_.cy > client.bottom - client.top;
}

// Gives an empty rectangle while there is no window.
void CScrollView::GetViewRect(RECT* rect) const {
    *rect = RECT{};
    if (m_hWnd == nullptr)
        return;
    ::GetClientRect(m_hWnd, rect);
    if (ShowsVerticalBar())
        *rect = platform::WithoutVerticalBar(*rect, static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
}

// The visibility test comes first, so a press where a hidden bar would be never reaches barMouse_.
bool CScrollView::PressOnBar(POINT point) {
    return ShowsVerticalBar() && barMouse_.Press(m_hWnd, point);
}

void CScrollView::OnLButtonDown(UINT, POINT point) {
    if (!PressOnBar(point))
        Default();
}

// Unlike a press, moves and releases go to barMouse_ without asking whether the bar still shows.
void CScrollView::OnMouseMove(UINT, POINT point) {
    if (!barMouse_.Move(m_hWnd, point))
        Default();
}

void CScrollView::OnLButtonUp(UINT, POINT point) {
    if (!barMouse_.Release(m_hWnd, point))
        Default();
}

// Another window can take the mouse in mid-drag, and then no button release arrives here to end
// it.
LRESULT CScrollView::OnCaptureChangedMessage(WPARAM, LPARAM) {
    barMouse_.CaptureLost();
    return 0;
}

POINT CScrollView::GetScrollPosition() const {
    return POINT{::GetScrollPos(m_hWnd, SB_HORZ), ::GetScrollPos(m_hWnd, SB_VERT)};
}

void CScrollView::ScrollToPosition(POINT position) {
    // The bars keep their positions inside the range less the page.
    ::SetScrollPos(m_hWnd, SB_HORZ, position.x, TRUE);
    ::SetScrollPos(m_hWnd, SB_VERT, position.y, TRUE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Page steps use the view's own page size, while all other codes go through ScrolledPosition with
// the line size. Steps are at least 1, because a small total can round down to 0. The target may
// lie out of range: page up from 30 with a page of 100 gives -70, which ScrollToPosition's bars
// hold at 0.
void CScrollView::Scroll(int bar, UINT code, UINT position) {
    const platform::ScrollModel model = platform::WindowScrollModel(m_hWnd, bar);
    int target = model.position;
    const int page = std::max(1, Extent(page_, bar));
    if (code == SB_PAGEUP)
        target -= page;
    else if (code == SB_PAGEDOWN)
        target += page;
    else
        target = platform::ScrolledPosition(model, static_cast<WORD>(code), static_cast<int>(position),
                                            std::max(1, Extent(line_, bar)));
    // Starts from both current positions so that the other direction keeps its own.
    POINT now = GetScrollPosition();
    (bar == SB_VERT ? now.y : now.x) = target;
    ScrollToPosition(now);
}

void CScrollView::OnVScroll(UINT code, UINT position, CScrollBar*) {
    Scroll(SB_VERT, code, position);
}

void CScrollView::OnHScroll(UINT code, UINT position, CScrollBar*) {
    Scroll(SB_HORZ, code, position);
}

BOOL CScrollView::OnMouseWheel(UINT, short delta, POINT) {
    POINT now = GetScrollPosition();
    // Multiplying before dividing lets part of a notch count: with a line of 10, a delta of 120
    // moves 30 pixels and a delta of 40 moves 10. A positive delta scrolls towards the top.
    now.y -= delta * WheelLines * std::max<int>(1, line_.cy) / WheelDelta;
    ScrollToPosition(now);
    return TRUE;
}

void CScrollView::OnSize(UINT type, int width, int height) {
    CWnd::OnSize(type, width, height);
    // The page of each bar is the client size, so it has to be set again after every resize.
    UpdateBars();
}

void CScrollView::OnPrepareDC(CDC* dc) {
    const POINT position = GetScrollPosition();
    // The origin is negative so that, at scroll position 40, the drawing's row 40 lands on the
    // view's top row.
    dc->SetViewportOrg(-position.x, -position.y);
}

void CScrollView::OnPaint() {
    PAINTSTRUCT paint{};
    HDC handle = BeginPaint(m_hWnd, &paint);
    if (handle == nullptr)
        return;
    CDC dc;
    dc.Attach(handle);
    OnPrepareDC(&dc);
    OnDraw(&dc);
    // Over whatever the drawing reached for.
    if (ShowsVerticalBar()) {
        // The bar's place does not scroll, so the shift made for the drawing is undone first.
        dc.SetViewportOrg(0, 0);
        platform::PaintScrollBar(handle, platform::WindowScrollBarRect(m_hWnd, SB_VERT),
                                 platform::WindowScrollModel(m_hWnd, SB_VERT), true);
    }
    // The handle belongs to BeginPaint and EndPaint, so the CDC must let go of it before EndPaint
    // gives it back.
    dc.Detach();
    EndPaint(m_hWnd, &paint);
}

LRESULT CScrollView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}
