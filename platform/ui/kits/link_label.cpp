/*
 * Turns a static control into a link by taking over its painting, cursor and mouse messages in
 * WindowProc. Mouse moves and leaves switch the hover flag, from which InkNow picks the colour at
 * the next paint. A press and release inside the client area lead to Open, which marks the link
 * visited, asks the parent and then calls the opener. That opener is shared by all links and
 * guarded by a lock, while the remaining state belongs to each label.
 */
#include "platform/ui/kits/link_label.h"

#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/kit_painting.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& LinkOpenerLock() {
    static std::mutex lock;
    return lock;
}
CLinkLabel::Opener& LinkOpener() {
    static CLinkLabel::Opener opener;
    return opener;
}

} // namespace

void CLinkLabel::SetOpener(Opener opener) {
    std::lock_guard guard(LinkOpenerLock());
    LinkOpener() = std::move(opener);
}

void CLinkLabel::SetURL(const std::u16string& url) {
    url_ = url;
    if (autoSize_)
        FitToText();
}

void CLinkLabel::SetColours(COLORREF link, COLORREF visited, COLORREF hover) {
    link_ = link;
    visited_ = visited;
    hover_ = hover;
    // Colours may be set before a window is attached; there is nothing to redraw then.
    if (m_hWnd != nullptr)
        Invalidate();
}

void CLinkLabel::SetVisited(bool visited) {
    visitedState_ = visited;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CLinkLabel::SetLinkCursor(HCURSOR cursor) {
    cursor_ = cursor;
}

HCURSOR CLinkLabel::GetLinkCursor() const {
    return cursor_ != nullptr ? cursor_ : LoadCursorW(nullptr, IDC_HAND);
}

void CLinkLabel::SetUnderline(bool underline) {
    underline_ = underline;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CLinkLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_)
        FitToText();
}

void CLinkLabel::PreSubclassWindow() {
    // Clicks must reach the control.
    ModifyStyle(0, SS_NOTIFY);
    // Auto-size requested before attaching takes effect here, since FitToText does nothing without
    // a window.
    if (autoSize_)
        FitToText();
}

COLORREF CLinkLabel::InkNow() const {
    // Hovering wins over visited. CLR_NONE means no hover colour is set, and the link keeps its
    // usual one.
    if (hovering_ && hover_ != CLR_NONE)
        return hover_;
    return visitedState_ ? visited_ : link_;
}

// Measures the text in the control's own font and resizes the window to exactly that extent, in
// the parent's coordinates as MoveWindow needs for a child.
void CLinkLabel::FitToText() {
    if (m_hWnd == nullptr)
        return;
    const std::u16string text = GetWindowText();
    HDC dc = GetDC(m_hWnd);
    const int saved = SaveDC(dc);
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); font != nullptr)
        SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Puts the earlier font back before the DC is released.
    RestoreDC(dc, saved);
    ReleaseDC(m_hWnd, dc);
    RECT rect{};
    GetWindowRect(&rect);
    POINT corner{rect.left, rect.top};
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::ScreenToClient(parent, &corner);
    // Centred and right-aligned texts keep their middle and their right edge.
    const DWORD align = GetStyle() & (SS_CENTER | SS_RIGHT);
    const int width = rect.right - rect.left;
    // A control 300 wide with a text 100 wide moves right by (300 - 100) / 2 = 100 when centred,
    // and by 200 when right-aligned. Left-aligned texts keep their left edge.
    if (align == SS_CENTER)
        corner.x += (width - extent.cx) / 2;
    else if (align == SS_RIGHT)
        corner.x += width - extent.cx;
    MoveWindow(corner.x, corner.y, extent.cx, extent.cy, TRUE);
}

bool CLinkLabel::Open() {
    SetVisited(true);
    NMLINKLABEL click{};
    // Points into url_, so the parent must copy the address if it wants to keep it.
    click.url = url_.c_str();
    if (platform::NotifyParent(m_hWnd, click.hdr, NM_CLICK) != 0)
        return false;
    Opener opener;
    {
        // The opener is copied under the lock and called outside it, so an opener that itself
        // calls SetOpener does not deadlock.
        std::lock_guard guard(LinkOpenerLock());
        opener = LinkOpener();
    }
    return opener && !url_.empty() && opener(url_);
}

void CLinkLabel::Paint(HDC dc) {
    RECT client{};
    GetClientRect(&client);
    const int saved = SaveDC(dc);
    LOGFONTW description{};
    HFONT base = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (base == nullptr)
        base = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    GetObjectW(base, sizeof(description), &description);
    // The control's font is copied with only the underline changed, so face and size stay the
    // same.
    description.lfUnderline = underline_ ? TRUE : FALSE;
    HFONT font = CreateFontIndirectW(&description);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, InkNow());
    const DWORD align = GetStyle() & (SS_CENTER | SS_RIGHT);
    const UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER |
                        (align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT);
    const std::u16string text = GetWindowText();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
    RestoreDC(dc, saved);
    // Deleted only after RestoreDC has taken it out of the DC; a font must not be deleted while
    // selected.
    DeleteObject(font);
}

LRESULT CLinkLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    // A picture link shows its picture as the static control draws it.
    const bool picture = (GetStyle() & SS_TYPEMASK) == SS_BITMAP;
    if (!picture && platform::HandleKitPainting(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); }, painted))
        return painted;
    switch (message) {
    case WM_SETTEXT: {
        // The static control must store the new text first, because FitToText reads it back from
        // the window.
        const LRESULT result = CStatic::WindowProc(message, wParam, lParam);
        if (autoSize_)
            FitToText();
        return result;
    }
    case WM_SETCURSOR:
        ::SetCursor(GetLinkCursor());
        return TRUE;
    case WM_MOUSEMOVE:
        if (!hovering_) {
            hovering_ = true;
            // Leave tracking ends once WM_MOUSELEAVE is sent, so it is requested anew at each
            // entry. Without it the hover colour would stay.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            TrackMouseEvent(&track);
            Invalidate();
        }
        return 0;
    case WM_MOUSELEAVE:
        hovering_ = false;
        Invalidate();
        return 0;
    case WM_LBUTTONDOWN:
        pressed_ = true;
        return 0;
    case WM_LBUTTONUP: {
        // A press that ends outside the text is no click.
        const bool click = std::exchange(pressed_, false);
        RECT client{};
        GetClientRect(&client);
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (click && PtInRect(&client, point))
            Open();
        return 0;
    }
    default:
        return CStatic::WindowProc(message, wParam, lParam);
    }
}
