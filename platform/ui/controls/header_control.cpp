/*
 * Keeps a row of columns in a vector and answers the HDM_ messages that insert, delete, read and
 * change them by index. Apply copies the fields named by an HDITEMW's mask into a column, and
 * Describe copies them back out. Drawing and hit testing share ColumnRect, which sums the widths
 * before a column and takes off the scroll offset, so a press lands on the title as drawn. A press
 * is held in pressed_ from button down to button up, and the parent hears of the click on release.
 * Column changes call Invalidate and leave the drawing to Paint.
 */
#include "platform/ui/controls/header_control.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <utility>

namespace platform {

// A line of text plus 6 pixels of room: a font with a line height of 16 gives 22.
int HeaderControl::Height(HFONT font) {
    return LineHeight(font) + 6;
}

LRESULT HeaderControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case HDM_GETITEMCOUNT:
        return Count();
    case HDM_INSERTITEMW: {
        if (lParam == 0)
            return -1;
        // An index out of range is pulled in rather than refused: with 3 columns, 10 appends at 3
        // and -1 inserts at 0. The caller gets back the index really used.
        const int index = std::clamp(static_cast<int>(wParam), 0, Count());
        // Fields the mask leaves out keep the defaults of Column, such as width 0 and image -1.
        Column column;
        Apply(column, *reinterpret_cast<const HDITEMW*>(lParam));
        columns_.insert(columns_.begin() + index, std::move(column));
        Invalidate();
        return index;
    }
    case HDM_DELETEITEM:
        // Valid narrows to int first, so an index sent as -1 is refused instead of being read as a
        // huge unsigned number.
        if (!Valid(wParam))
            return FALSE;
        columns_.erase(columns_.begin() + static_cast<int>(wParam));
        Invalidate();
        return TRUE;
    case HDM_GETITEMW:
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        Describe(columns_[static_cast<std::size_t>(static_cast<int>(wParam))], *reinterpret_cast<HDITEMW*>(lParam));
        return TRUE;
    case HDM_SETITEMW: {
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        auto& item = *reinterpret_cast<HDITEMW*>(lParam);
        // The parent is shown the caller's own HDITEMW, the same one Apply reads below, so a
        // change it makes there is what gets stored.
        NMHEADERW change{};
        change.iItem = static_cast<int>(wParam);
        change.pitem = &item;
        // The parent may also delete the column while it is asked.
        if (ParentVetoes(Window(), change.hdr, HDN_ITEMCHANGINGW) || !Valid(wParam))
            return FALSE;
        // The column is looked up after the parent has answered, since a reference taken earlier
        // could dangle once columns_ had changed.
        Apply(columns_[static_cast<std::size_t>(change.iItem)], item);
        Invalidate();
        NotifyParent(Window(), change.hdr, HDN_ITEMCHANGEDW);
        return TRUE;
    }
    case HDM_GETITEMRECT:
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ColumnRect(static_cast<int>(wParam));
        return TRUE;
    case HDM_ORDERTOINDEX:
        // Columns are not reordered by dragging, so order and index agree.
        return static_cast<LRESULT>(wParam);
    case HDM_SETIMAGELIST: {
        // Just the handle is swapped. Neither list is destroyed here, so both still belong to the
        // caller.
        HIMAGELIST previous = images_;
        images_ = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
    case WM_LBUTTONDOWN:
        if (HasStyle(HDS_BUTTONS)) {
            // A press beside the titles gives -1, the same value as no press, so the release then
            // does nothing.
            pressed_ = ColumnAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            Invalidate();
        }
        return 0;
    case WM_LBUTTONUP: {
        // Cleared before the parent is told, so a handler that sends messages back finds no press
        // pending.
        const int pressed = std::exchange(pressed_, -1);
        if (pressed < 0)
            return 0;
        Invalidate();
        // A press let go over another title is no click.
        if (ColumnAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != pressed)
            return 0;
        // pitem stays null; the parent gets the index and has to ask for the column's fields
        // itself.
        NMHEADERW click{};
        click.iItem = pressed;
        NotifyParent(Window(), click.hdr, HDN_ITEMCLICKW);
        return 0;
    }
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// Null text under HDI_TEXT empties the title. A negative width becomes 0, so the running sum in
// ColumnRect never steps backwards.
void HeaderControl::Apply(Column& column, const HDITEMW& item) const {
    if ((item.mask & HDI_TEXT) != 0)
        column.text = item.pszText != nullptr ? reinterpret_cast<const char16_t*>(item.pszText) : u"";
    if ((item.mask & HDI_WIDTH) != 0)
        column.width = std::max(0, item.cxy);
    if ((item.mask & HDI_FORMAT) != 0)
        column.format = item.fmt;
    if ((item.mask & HDI_LPARAM) != 0)
        column.data = item.lParam;
    if ((item.mask & HDI_IMAGE) != 0)
        column.image = item.iImage;
}

// `column` must be an element of columns_, because its order is worked out from its address.
void HeaderControl::Describe(const Column& column, HDITEMW& item) const {
    if ((item.mask & HDI_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        // One place is kept for the terminator: with cchTextMax 4, "Name" comes back as "Nam".
        const std::size_t length = std::min<std::size_t>(column.text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(column.text.data(), length, item.pszText);
        item.pszText[length] = 0;
    }
    if ((item.mask & HDI_WIDTH) != 0)
        item.cxy = column.width;
    if ((item.mask & HDI_FORMAT) != 0)
        item.fmt = column.format;
    if ((item.mask & HDI_LPARAM) != 0)
        item.lParam = column.data;
    if ((item.mask & HDI_IMAGE) != 0)
        item.iImage = column.image;
    if ((item.mask & HDI_ORDER) != 0)
        item.iOrder = static_cast<int>(&column - columns_.data());
}

// `pixels` is the whole offset from the start, not a step, so sending the same value again changes
// nothing and costs no repaint.
void HeaderControl::ScrollTitles(int pixels) {
    if (pixels == scrolled_)
        return;
    scrolled_ = pixels;
    Invalidate();
}

// The index must be valid. With widths 80 and 50 and 30 pixels scrolled, column 1 runs from 50 to
// 100 before any mirroring.
RECT HeaderControl::ColumnRect(int index) const {
    const RECT client = Client();
    int left = client.left - scrolled_;
    for (int i = 0; i < index; ++i)
        left += columns_[static_cast<std::size_t>(i)].width;
    // Right to left the first column stands at the right edge.
    return Placed(RECT{left, client.top, left + columns_[static_cast<std::size_t>(index)].width, client.bottom},
                  client);
}

// The right edge is excluded, so a pixel on a boundary belongs to one column and a column of width
// 0 is never hit.
int HeaderControl::ColumnAt(POINT point) const {
    for (int i = 0; i < Count(); ++i) {
        const RECT rect = ColumnRect(i);
        if (point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom)
            return i;
    }
    return -1;
}

void HeaderControl::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, painter.Colours().face);
    for (int i = 0; i < Count(); ++i) {
        const Column& column = columns_[static_cast<std::size_t>(i)];
        RECT rect = ColumnRect(i);
        if (i == pressed_)
            painter.Fill(rect, painter.Colours().pressed);
        // The line between titles is at a column's end: its left edge right to left.
        const int line = Mirrored() ? rect.left : rect.right - 1;
        painter.Fill(RECT{line, rect.top + 2, line + 1, rect.bottom - 2}, painter.Colours().border);
        // Inset only after the pressed fill and the line, which need the full width of the title.
        rect.left += 4;
        rect.right -= 4;
        const int image = PaintImage(dc, column, rect);
        if (Mirrored())
            rect.right -= image;
        else
            rect.left += image;
        const int align = column.format & HDF_JUSTIFYMASK;
        // Left and right are the reading start and end.
        const UINT start = Mirrored() ? DT_RIGHT : DT_LEFT;
        const UINT end = Mirrored() ? DT_LEFT : DT_RIGHT;
        const UINT format = align == HDF_RIGHT ? end : align == HDF_CENTER ? DT_CENTER : start;
        painter.Text(rect, column.text,
                     DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | format | ReadingOrder(),
                     Enabled() ? painter.Colours().buttonText : painter.Colours().grayText);
    }
    // Drawn last, or the fill of a pressed title would cover it.
    painter.Fill(RECT{client.left, client.bottom - 1, client.right, client.bottom}, painter.Colours().border);
}

int HeaderControl::PaintImage(HDC dc, const Column& column, const RECT& rect) const {
    int width = 0;
    int height = 0;
    // The size must be fetched before the last test reads `width`. A title too narrow for the
    // image goes without it rather than showing a part.
    if ((column.format & HDF_IMAGE) == 0 || column.image < 0 || images_ == nullptr ||
        !ImageList_GetIconSize(images_, &width, &height) || rect.right - rect.left < width)
        return 0;
    // The image sits at the reading start, centred in height: 16 pixels in a title of 24 leave 4
    // above.
    const int x = Mirrored() ? rect.right - width : rect.left;
    if (!ImageList_Draw(images_, column.image, dc, x, rect.top + (rect.bottom - rect.top - height) / 2,
                        ILD_TRANSPARENT))
        return 0;
    // The 4 pixels keep the text off the image, so an image 16 wide takes 20.
    return width + 4;
}

} // namespace platform
