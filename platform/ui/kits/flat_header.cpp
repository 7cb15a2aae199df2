/*
 * Paints a header control flat, with an optional sort arrow, and keeps column widths within set
 * limits. WindowProc sends painting to Paint, which walks the columns in display order and has
 * DrawItem place image, text and arrow, and it sends item changes to SetItem, which limits the
 * width. Other messages go on to CWnd. The setters work before the window exists: values are
 * stored, and a repaint or width update is asked for only when there is a window.
 */
#include "platform/ui/kits/flat_header.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/kit_painting.h"

#include <algorithm>
#include <string>

namespace {

constexpr int HeaderTextBuffer = 160;

bool EmptyHeaderRect(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

} // namespace

// Negative sizes become 0. An unknown property returns FALSE before the repaint, with nothing
// changed.
BOOL CFlatHeader::SetHeaderProperty(UINT property, LPARAM value) {
    switch (property) {
    case FLATHEADER_SPACING:
        spacing_ = std::max(0, static_cast<int>(value));
        break;
    case FLATHEADER_ARROWWIDTH:
        arrowWidth_ = std::max(0, static_cast<int>(value));
        break;
    case FLATHEADER_STATICBORDER:
        staticBorder_ = value != 0;
        break;
    default:
        return FALSE;
    }
    if (m_hWnd != nullptr)
        Invalidate();
    return TRUE;
}

LPARAM CFlatHeader::GetHeaderProperty(UINT property) const {
    switch (property) {
    case FLATHEADER_SPACING:
        return spacing_;
    case FLATHEADER_ARROWWIDTH:
        return arrowWidth_;
    case FLATHEADER_STATICBORDER:
        return staticBorder_ ? 1 : 0;
    default:
        return 0;
    }
}

// Refuses a negative column, a negative minimum and a maximum below the minimum, so the ranges
// stored here are ones std::clamp can take.
BOOL CFlatHeader::SetItemProperty(int column, const FlatHeaderColumn& property) {
    if (column < 0 || property.minimumWidth < 0 || property.maximumWidth < property.minimumWidth)
        return FALSE;
    columns_[column] = property;
    // The width it has now obeys at once.
    HDITEMW item{};
    // Reads the width and writes the same value back. The write passes through WindowProc to
    // SetItem, which applies the range, so the range must be stored first: a column 300 wide given
    // a maximum of 200 becomes 200 here. The mask names the width alone, leaving the rest of the
    // item untouched.
    item.mask = HDI_WIDTH;
    if (m_hWnd != nullptr && ::SendMessageW(m_hWnd, HDM_GETITEMW, static_cast<WPARAM>(column),
                                            reinterpret_cast<LPARAM>(&item)))
        ::SendMessageW(m_hWnd, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    return TRUE;
}

// The column is an item index, not a display position, so the arrow stays with its column when
// columns are reordered. A value that matches no index shows no arrow.
void CFlatHeader::SetSortColumn(int column, BOOL ascending) {
    sortColumn_ = column;
    ascending_ = ascending;
    if (m_hWnd != nullptr)
        Invalidate();
}

int CFlatHeader::GetSortColumn(BOOL* ascending) const {
    if (ascending != nullptr)
        *ascending = ascending_;
    return sortColumn_;
}

// Returns the width taken, from which DrawItem works out where the text starts; 0 means that
// nothing was drawn and the text needs no shift.
int CFlatHeader::DrawImage(CDC* dc, RECT rect, LPHDITEMW item, BOOL right) {
    if (dc == nullptr || item == nullptr || EmptyHeaderRect(rect) || (item->mask & HDI_IMAGE) == 0 ||
        (item->fmt & HDF_IMAGE) == 0)
        return 0;
    auto images = reinterpret_cast<HIMAGELIST>(::SendMessageW(m_hWnd, HDM_GETIMAGELIST, 0, 0));
    int width = 0;
    int height = 0;
    if (images == nullptr || !ImageList_GetIconSize(images, &width, &height))
        return 0;
    width = std::min<int>(width, rect.right - rect.left);
    const int x = right ? rect.right - width : rect.left;
    if (!ImageList_Draw(images, item->iImage, dc->GetSafeHdc(), x, rect.top + (rect.bottom - rect.top - height) / 2,
                        ILD_TRANSPARENT))
        return 0;
    return width;
}

// Returns the text's full width, capped at the rectangle's, since a longer text is shortened with
// an ellipsis. DrawItem puts the arrow after it by this width.
int CFlatHeader::DrawText(CDC* dc, RECT rect, LPHDITEMW item) {
    if (dc == nullptr || item == nullptr || EmptyHeaderRect(rect) || (item->mask & HDI_TEXT) == 0 ||
        (item->fmt & HDF_STRING) == 0 || item->pszText == nullptr)
        return 0;
    const std::u16string text(item->pszText);
    SIZE extent{};
    GetTextExtentPoint32W(dc->GetSafeHdc(), text.c_str(), static_cast<int>(text.size()), &extent);
    const int align = item->fmt & HDF_JUSTIFYMASK;
    const UINT format = align == HDF_RIGHT ? DT_RIGHT : align == HDF_CENTER ? DT_CENTER : DT_LEFT;
    platform::FlatPainter painter(dc->GetSafeHdc());
    const COLORREF ink = IsWindowEnabled() ? painter.Colours().buttonText : painter.Colours().grayText;
    painter.Text(rect, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | format, ink);
    return std::min<int>(extent.cx, rect.right - rect.left);
}

void CFlatHeader::DrawArrow(CDC* dc, RECT rect, BOOL ascending, BOOL right) {
    if (dc == nullptr || arrowWidth_ <= 0)
        return;
    // With an arrow width of 8 in a rectangle from 0 to 20, half is 4 and middle is 10, so the
    // triangle runs from 7 down to 11: twice as wide as it is high.
    const int left = right ? rect.right - arrowWidth_ : rect.left;
    const int half = arrowWidth_ / 2;
    const int middle = (rect.top + rect.bottom) / 2;
    const int top = middle - half / 2 - 1;
    const int bottom = top + half;
    // Up for ascending: the point at the top.
    POINT corners[3];
    if (ascending) {
        corners[0] = POINT{left + half, top};
        corners[1] = POINT{left + arrowWidth_, bottom};
        corners[2] = POINT{left, bottom};
    } else {
        corners[0] = POINT{left, top};
        corners[1] = POINT{left + arrowWidth_, top};
        corners[2] = POINT{left + half, bottom};
    }
    HDC hdc = dc->GetSafeHdc();
    const COLORREF ink = GetSysColor(COLOR_BTNSHADOW);
    HBRUSH brush = CreateSolidBrush(ink);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    Polygon(hdc, corners, 3);
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected into a device context.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void CFlatHeader::DrawItem(CDC* dc, RECT rect, LPHDITEMW item, BOOL sort, BOOL ascending) {
    const int image = DrawImage(dc, rect, item, FALSE);
    if (image > 0)
        rect.left += image + spacing_;
    // Room for the arrow is set aside before the text is drawn, so that a long text ends before
    // it. With spacing 4 and arrow width 8, a right edge of 100 becomes 88 for the text.
    if (sort)
        rect.right -= spacing_ + arrowWidth_;
    const int text = DrawText(dc, rect, item);
    if (!sort)
        return;
    rect.right += spacing_ + arrowWidth_;
    const int align = item->fmt & HDF_JUSTIFYMASK;
    if (align == HDF_LEFT) {
        // Right after the text.
        RECT after = rect;
        // From a left edge of 10, a text 30 wide puts the arrow at 44. A text that fills all 78 up
        // to the edge at 88 puts it at 92 to 100, just inside the restored rectangle. Without text
        // there is no gap.
        after.left += text + (text > 0 ? spacing_ : 0);
        DrawArrow(dc, after, ascending, FALSE);
        return;
    }
    DrawArrow(dc, rect, ascending, TRUE);
}

void CFlatHeader::Paint(HDC hdc) {
    RECT client{};
    GetClientRect(&client);
    platform::FlatPainter painter(hdc);
    painter.Fill(client, painter.Colours().face);
    CDC* dc = CDC::FromHandle(hdc);
    const int count = static_cast<int>(::SendMessageW(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
    for (int position = 0; position < count; ++position) {
        // Positions follow the order on screen, while the item messages and sortColumn_ use
        // indexes; the two differ once columns have been reordered.
        const int index = static_cast<int>(::SendMessageW(m_hWnd, HDM_ORDERTOINDEX, static_cast<WPARAM>(position), 0));
        char16_t text[HeaderTextBuffer] = {};
        HDITEMW item{};
        item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
        item.pszText = text;
        item.cchTextMax = HeaderTextBuffer;
        RECT rect{};
        if (!::SendMessageW(m_hWnd, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) ||
            !::SendMessageW(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)))
            continue;
        if (EmptyHeaderRect(rect))
            continue;
        // The divider is drawn at the column's true right edge, so it has to come before the
        // spacing is taken off both sides for the content.
        painter.Fill(RECT{rect.right - 1, rect.top + 2, rect.right, rect.bottom - 2}, painter.Colours().border);
        rect.left += spacing_;
        rect.right -= spacing_;
        DrawItem(dc, rect, &item, index == sortColumn_ ? TRUE : FALSE, ascending_);
    }
    if (staticBorder_)
        painter.Frame(client, painter.Colours().border);
    else
        painter.Fill(RECT{client.left, client.bottom - 1, client.right, client.bottom}, painter.Colours().border);
}

// Holds a new width to the column's range. Columns without a range, and changes that do not set a
// width, pass through as they are.
LRESULT CFlatHeader::SetItem(UINT message, WPARAM wParam, LPARAM lParam) {
    const auto found = columns_.find(static_cast<int>(wParam));
    if (lParam == 0 || found == columns_.end() ||
        (reinterpret_cast<const HDITEMW*>(lParam)->mask & HDI_WIDTH) == 0)
        return CWnd::WindowProc(message, wParam, lParam);
    // The width is changed in a copy, which leaves the caller's structure as it was; the copy
    // lasts until the call below returns.
    HDITEMW held = *reinterpret_cast<const HDITEMW*>(lParam);
    held.cxy = std::clamp(held.cxy, found->second.minimumWidth, found->second.maximumWidth);
    return CWnd::WindowProc(message, wParam, reinterpret_cast<LPARAM>(&held));
}

LRESULT CFlatHeader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    if (platform::HandleKitPainting(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); }, painted))
        return painted;
    switch (message) {
    case HDM_SETITEMW:
        return SetItem(message, wParam, lParam);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
