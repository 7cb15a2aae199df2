/*
 * Draws the column images and the sort arrow of a skinned header inside the header's own paint.
 * While a skin is applied, WindowProc hands WM_PAINT and WM_PRINTCLIENT to PaintSkinned, which
 * lets the flat header paint and then has DrawSkinnedItems go over the columns. Both passes end up
 * in DrawItem, and drawingOverlay_ tells it which one is calling. Without a skin the base class
 * does the drawing. Headers also share one counted hook, whose posted message is taken without
 * drawing.
 */
#include "tessaro/ui/lists/header_tolvane.h"

#include "platform/ui/core/hooks.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <algorithm>

namespace {

// Null while no hook is installed; a failed installation leaves it null, so the next header tries
// again.
HHOOK gHook = nullptr;
// Headers alive: the hook stays while one remains.
int gHookUsers = 0;
constexpr int ColumnTextBuffer = 160;

bool Skinned() {
    return GetTolvaneSkin().IsSkinned();
}

LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The pointer is read only after HC_ACTION has been seen and the pointer found not null.
    if (Skinned() && code == HC_ACTION && message &&
        (message->message == WM_PAINT || message->message == WM_ERASEBKGND) &&
        CWnd::FromHandlePermanent(message->hwnd) != nullptr)
        ::PostMessageW(message->hwnd, WM_HEADER_SKIN_REPAINT, 0, 0);
    // Passed on in every case, or the other hooks of the chain would miss the message.
    return CallNextHookEx(gHook, code, wParam, lParam);
}

} // namespace

CHeaderTolvane::CHeaderTolvane() {
    InstallHook();
}

CHeaderTolvane::~CHeaderTolvane() {
    RemoveHook();
}

void CHeaderTolvane::InstallHook() {
    ++gHookUsers;
    if (gHook == nullptr)
        gHook = SetWindowsHookExW(WH_CALLWNDPROC, HookProc, nullptr, 0);
}

void CHeaderTolvane::RemoveHook() {
    // A removal without a matching installation must not take the count below zero.
    if (gHookUsers > 0)
        --gHookUsers;
    if (gHookUsers > 0 || gHook == nullptr)
        return;
    UnhookWindowsHookEx(gHook);
    // Back to null, so that a header made later installs the hook anew.
    gHook = nullptr;
}

bool CHeaderTolvane::HookInstalled() {
    return gHook != nullptr;
}

LRESULT CHeaderTolvane::OnSkinRepaint(WPARAM, LPARAM) {
    // The overlay is drawn in every paint of the header (see WindowProc): drawn here too,
    // through a device context of its own, it would put a second arrow on the screen that no
    // paint of the header holds.
    return 1;
}

// Calls the base class by name: sent to the window instead, WM_PRINTCLIENT would come back here
// through WindowProc without end.
void CHeaderTolvane::PaintSkinned(HDC hdc) {
    // The skin's part first (the kit's columns without their arrows), then the overlay.
    CFlatHeader::WindowProc(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc), PRF_CLIENT);
    DrawSkinnedItems(CDC::FromHandle(hdc));
}

void CHeaderTolvane::DrawSkinnedItems(CDC* dc) {
    if (!Skinned() || dc == nullptr)
        return;
    RECT clip{};
    if (dc->GetClipBox(&clip) == ERROR)
        return;
    BOOL ascending = TRUE;
    const int sortColumn = GetSortColumn(&ascending);
    // Set just around the loop, so that DrawItem draws the overlay here and the skin's columns
    // everywhere else.
    drawingOverlay_ = true;
    const int count = static_cast<int>(::SendMessageW(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
    for (int position = 0; position < count; ++position) {
        // Columns may have been dragged into another order: position counts from the left, while
        // the sort column is known by its index, so the two must not be compared.
        const int index = static_cast<int>(::SendMessageW(m_hWnd, HDM_ORDERTOINDEX, static_cast<WPARAM>(position), 0));
        char16_t text[ColumnTextBuffer] = {};
        HDITEMW item{};
        item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
        item.pszText = text;
        item.cchTextMax = ColumnTextBuffer;
        RECT rect{};
        ::SendMessageW(m_hWnd, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        ::SendMessageW(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
        rect.left += GetSpacing();
        rect.right -= GetSpacing();
        DrawItem(dc, rect, &item, index == sortColumn ? TRUE : FALSE, ascending);
    }
    drawingOverlay_ = false;
}

// Width the text takes up, never more than the rectangle offers: a text of 80 in a space of 50
// counts as 50. Without a skin, a text or any room it is 0.
int CHeaderTolvane::GetItemTextWidth(CDC* dc, RECT rect, LPHDITEMW item) {
    const int width = rect.right - rect.left;
    if (!Skinned() || width <= 0 || item == nullptr || (item->mask & HDI_TEXT) == 0 ||
        (item->fmt & HDF_STRING) == 0 || item->pszText == nullptr)
        return 0;
    const int text = std::min<int>(dc->GetTextExtent(std::u16string(item->pszText)).cx, width);
    return text < 1 ? 0 : text;
}

void CHeaderTolvane::DrawItem(CDC* dc, RECT rect, LPHDITEMW item, BOOL sort, BOOL ascending) {
    if (!Skinned()) {
        CFlatHeader::DrawItem(dc, rect, item, sort, ascending);
        return;
    }
    if (!drawingOverlay_) {
        // The skin's painting of the column: its arrow is the overlay's.
        CFlatHeader::DrawItem(dc, rect, item, FALSE, ascending);
        return;
    }
    const int spacing = GetSpacing();
    const int arrow = GetArrowWidth();
    const bool hasImage = (item->fmt & HDF_IMAGE) != 0;
    int width = 0;
    switch (item->fmt & HDF_JUSTIFYMASK) {
    case HDF_LEFT:
        width = DrawImage(dc, rect, item, FALSE);
        if (width > 0)
            rect.left += width + spacing;
        // The column has an image but none was drawn, so the arrow is left out too.
        if (hasImage && width == 0)
            return;
        // The arrow's room is set aside while the text is measured and given back afterwards. With
        // a rectangle from 0 to 100, spacing 5 and arrow 10, a long text counts as 85, and the
        // arrow still has 85 to 100.
        if (sort)
            rect.right -= spacing + arrow;
        rect.left += GetItemTextWidth(dc, rect, item);
        if (sort) {
            rect.right += spacing + arrow;
            DrawArrow(dc, rect, ascending, FALSE);
        }
        return;
    case HDF_CENTER:
        width = DrawImage(dc, rect, item, FALSE);
        if (width > 0)
            rect.left += width + spacing;
        if (hasImage && width == 0)
            return;
        if (sort)
            DrawArrow(dc, rect, ascending, TRUE);
        return;
    case HDF_RIGHT:
        if ((item->fmt & HDF_BITMAP_ON_RIGHT) == 0) {
            width = DrawImage(dc, rect, item, FALSE);
            if (width > 0)
                rect.left += width + spacing;
        }
        if (hasImage && width == 0)
            return;
        if (sort && (item->fmt & HDF_BITMAP_ON_RIGHT) != 0)
            DrawArrow(dc, rect, ascending, TRUE);
        return;
    default:
        return;
    }
}

LRESULT CHeaderTolvane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HEADER_SKIN_REPAINT)
        return OnSkinRepaint(wParam, lParam);
    if (Skinned() && message == WM_PAINT) {
        PAINTSTRUCT painting{};
        if (HDC hdc = ::BeginPaint(m_hWnd, &painting)) {
            PaintSkinned(hdc);
            ::EndPaint(m_hWnd, &painting);
        }
        // The base class must not see this message, or it would paint the header a second time.
        return 0;
    }
    if (Skinned() && message == WM_PRINTCLIENT) {
        PaintSkinned(reinterpret_cast<HDC>(wParam));
        return 0;
    }
    return CFlatHeader::WindowProc(message, wParam, lParam);
}
