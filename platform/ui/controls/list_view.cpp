/*
 * Implements a report list: rows with texts, an image, a value and state bits, under a child
 * header control that holds the columns. Handle receives the messages and passes the work to the
 * methods below it, which tell or ask the parent by notifications. The parent may change the list
 * while it answers, so a row is known by its serial number across such calls, not by its index.
 * Drawing and hit testing share the same rectangles, worked out from the header's titles, top_ (in
 * rows) and scrolledX_ (in pixels). During a paint those rectangles come from one stored geometry
 * instead of fresh questions to the header.
 */
#include "platform/ui/controls/list_view.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/header_control.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace platform {
namespace {

constexpr int CellMargin = 4;
// How far an arrow of the horizontal bar moves the columns.
constexpr int HorizontalLine = 16;

// Mirrored, the bar's ends swap what they ask for.
WORD MirroredRequest(WORD request) {
    switch (request) {
    case SB_LINEUP:
        return SB_LINEDOWN;
    case SB_LINEDOWN:
        return SB_LINEUP;
    case SB_PAGEUP:
        return SB_PAGEDOWN;
    case SB_PAGEDOWN:
        return SB_PAGEUP;
    // Requests that carry a position pass unchanged, as DragThumb mirrors the position itself.
    default:
        return request;
    }
}

bool IsCallback(LPCWSTR text) {
    return text == LPSTR_TEXTCALLBACKW;
}

// Column 3 is the bit of value 8. A column below 0 or from 64 on gives 0, which keeps the shift
// within 64 bits and makes setting or clearing it change nothing.
std::uint64_t ColumnBit(int column) {
    return column >= 0 && column < 64 ? std::uint64_t{1} << column : 0;
}

// Notes whether a cell's text is to be asked of the parent when it is needed. A real text clears
// the bit, or TextOf would go on asking and pass over the stored text. Callers store
// TextFrom(text) beside it, which is empty for a callback.
void MarkCallback(std::uint64_t& callbacks, int column, LPCWSTR text) {
    if (IsCallback(text))
        callbacks |= ColumnBit(column);
    else
        callbacks &= ~ColumnBit(column);
}

} // namespace

ListView::ListView(HWND window)
    : Control(window), itemHeight_(RowHeight(Font())), textColour_(FlatColours::Current().text) {}

// The header is made in WM_CREATE; until then the list counts as having no columns.
int ListView::Columns() const {
    return header_ != nullptr ? static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

LRESULT ListView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // The header is created even with LVS_NOCOLUMNHEADER, just not visible, because it is
        // where the widths, formats and titles of the columns are kept. It starts without a size
        // and LayOutHeader gives it its place.
        const DWORD headerStyle = WS_CHILD | (HasStyle(LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE) |
                                  (HasStyle(LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
        header_ = CreateWindowExW(0, WC_HEADER, u"", headerStyle, 0, 0, 0, 0, Window(), nullptr, nullptr, nullptr);
        LayOutHeader();
        UpdateScrollBar();
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETREDRAW: {
        // The base goes first so that RedrawSuspended answers for the new setting. A thousand rows
        // inserted with the redraw off then cost one update of the bar here instead of a thousand.
        const LRESULT result = Control::Handle(message, wParam, lParam);
        if (!RedrawSuspended() && std::exchange(verticalBarStale_, false))
            UpdateVerticalBar();
        return result;
    }
    case WM_SIZE:
        LayOutHeader();
        UpdateScrollBar();
        return Control::Handle(message, wParam, lParam);
    case WM_SETFONT: {
        // The height is taken from the font in the message, not from Font(), because the base has
        // not handled the change yet. The header gets the same font before the layout, and the
        // bars come last since the number of rows in view depends on both heights.
        itemHeight_ = ItemHeightFor(reinterpret_cast<HFONT>(wParam));
        const LRESULT result = Control::Handle(message, wParam, lParam);
        if (header_ != nullptr)
            SendMessageW(header_, WM_SETFONT, wParam, lParam);
        LayOutHeader();
        UpdateScrollBar();
        return result;
    }
    case WM_NOTIFY: {
        if (lParam == 0)
            return 0;
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        // Messages from other children are not the header's, and the casts below rely on its
        // structures.
        if (header.hwndFrom != header_)
            return 0;
        // The titles' own notifications reach the list's parent too, as the system's list
        // passes them on: a dialog hears its list's header as control 0.
        LRESULT answer = 0;
        if (header.code <= HDN_FIRST && header.code > HDN_FIRST - 100)
            answer = SendMessageW(GetParent(Window()), WM_NOTIFY, header.idFrom, lParam);
        // A title's new width changes how far the columns reach.
        if (header.code == HDN_ITEMCHANGEDW) {
            // The stored geometry is renewed first, in case the change comes during a paint; the
            // bars and the redraw then work from the new widths.
            ColumnsChanged();
            UpdateScrollBar();
            Invalidate();
        }
        if (header.code == HDN_ITEMCLICKW) {
            // A click on a title becomes LVN_COLUMNCLICK, with -1 for the row since none is meant
            // and the column in iSubItem. It is sent in addition to the header's own notification.
            NMLISTVIEW click{};
            click.iItem = -1;
            click.iSubItem = reinterpret_cast<const NMHEADERW&>(header).iItem;
            NotifyParent(Window(), click.hdr, LVN_COLUMNCLICK);
        }
        return answer;
    }
    case WM_COMMAND:
        // When the editor loses the focus its text is offered to the parent as if Enter had been
        // pressed. The loss that EndEdit causes itself does not match here, as editor_ is already
        // null by then.
        if (reinterpret_cast<HWND>(lParam) == editor_ && HIWORD(wParam) == EN_KILLFOCUS)
            EndEdit(true);
        return 0;
    case LVM_INSERTCOLUMNW:
    case LVM_SETCOLUMNW: {
        if (lParam == 0)
            return message == LVM_SETCOLUMNW ? FALSE : -1;
        const auto& column = *reinterpret_cast<const LVCOLUMNW*>(lParam);
        HDITEMW item{};
        // The parts named in the column's mask alone are passed on, so setting just a width leaves
        // the title and the alignment as they were. The alignment bits have the same values in
        // both structures, which is why they can be copied.
        item.mask = ((column.mask & LVCF_FMT) != 0 ? HDI_FORMAT : 0) | ((column.mask & LVCF_WIDTH) != 0 ? HDI_WIDTH : 0) |
                    ((column.mask & LVCF_TEXT) != 0 ? HDI_TEXT : 0);
        item.fmt = (column.fmt & HDF_JUSTIFYMASK) | HDF_STRING;
        item.cxy = column.cx;
        item.pszText = column.pszText;
        const UINT forward = message == LVM_SETCOLUMNW ? HDM_SETITEMW : HDM_INSERTITEMW;
        const LRESULT result = SendMessageW(header_, forward, wParam, reinterpret_cast<LPARAM>(&item));
        ColumnsChanged();
        UpdateScrollBar();
        Invalidate();
        return result;
    }
    case LVM_GETCOLUMNW: {
        if (lParam == 0)
            return FALSE;
        auto& column = *reinterpret_cast<LVCOLUMNW*>(lParam);
        HDITEMW item{};
        // Format and width are asked for whatever the caller's mask says; the text needs the
        // caller's buffer and is fetched just when LVCF_TEXT is set.
        item.mask = HDI_FORMAT | HDI_WIDTH | ((column.mask & LVCF_TEXT) != 0 ? HDI_TEXT : 0);
        item.pszText = column.pszText;
        item.cchTextMax = column.cchTextMax;
        if (SendMessageW(header_, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)) == FALSE)
            return FALSE;
        column.fmt = item.fmt & HDF_JUSTIFYMASK;
        column.cx = item.cxy;
        return TRUE;
    }
    case LVM_DELETECOLUMN: {
        const LRESULT result = SendMessageW(header_, HDM_DELETEITEM, wParam, 0);
        ColumnsChanged();
        UpdateScrollBar();
        Invalidate();
        return result;
    }
    case LVM_GETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        return SendMessageW(header_, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)) != FALSE ? item.cxy : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        // The width is the signed low word, so its sign survives the widening to int.
        item.cxy = static_cast<short>(LOWORD(lParam));
        Invalidate();
        return SendMessageW(header_, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(header_);
    case LVM_INSERTITEMW:
        return lParam != 0 ? InsertItem(*reinterpret_cast<const LVITEMW*>(lParam)) : -1;
    case LVM_SETITEMW:
        return lParam != 0 && SetItem(*reinterpret_cast<const LVITEMW*>(lParam)) ? TRUE : FALSE;
    case LVM_GETITEMW:
        return lParam != 0 && GetItem(*reinterpret_cast<LVITEMW*>(lParam)) ? TRUE : FALSE;
    case LVM_GETITEMTEXTW: {
        if (!Valid(wParam) || lParam == 0)
            return 0;
        auto& item = *reinterpret_cast<LVITEMW*>(lParam);
        const std::u16string text = TextOf(static_cast<int>(wParam), item.iSubItem);
        CopyText(text, item.pszText, item.cchTextMax);
        // The answer is the number of characters copied without the ending zero: a buffer of 5 and
        // a text of 6 give 4.
        return item.cchTextMax > 0 ? static_cast<LRESULT>(std::min<std::size_t>(text.size(), item.cchTextMax - 1)) : 0;
    }
    case LVM_SETITEMTEXTW: {
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        const auto& item = *reinterpret_cast<const LVITEMW*>(lParam);
        // The row comes from wParam here, whatever the caller's structure says, and the mask need
        // not be set. The caller's structure is const, so both are put right in a copy before
        // SetItem reads them.
        LVITEMW change = item;
        change.mask = LVIF_TEXT;
        change.iItem = static_cast<int>(wParam);
        return SetItem(change) ? TRUE : FALSE;
    }
    case LVM_GETITEMCOUNT:
        return Count();
    case LVM_DELETEITEM:
        return Valid(wParam) && DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_INSERTITEMSW:
        return lParam != 0 ? InsertItems(reinterpret_cast<const LVROWW*>(lParam), static_cast<int>(wParam)) : -1;
    case LVM_DELETEITEMS:
        return lParam != 0 && DeleteItems(reinterpret_cast<const int*>(lParam), static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        DeleteAll();
        return TRUE;
    case LVM_GETNEXTITEM:
        return NextItem(static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)));
    case LVM_SETITEMSTATE: {
        if (lParam == 0)
            return FALSE;
        const auto& item = *reinterpret_cast<const LVITEMW*>(lParam);
        // Here -1 means the whole list, so it must be sorted out before Valid turns it down.
        if (static_cast<int>(wParam) == -1)
            return ChangeStateOfAll(item.state, item.stateMask) ? TRUE : FALSE;
        return Valid(wParam) && ChangeState(static_cast<int>(wParam), item.state, item.stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
        // The index is wParam's low 32 bits, as Valid reads it.
        return Valid(wParam) ? rows_[static_cast<std::size_t>(static_cast<int>(wParam))].state & static_cast<UINT>(lParam) : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return (row.state & LVIS_SELECTED) != 0; });
    case LVM_SORTITEMS:
        if (lParam == 0)
            return FALSE;
        Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
        return TRUE;
    case LVM_GETITEMPARAMS: {
        if (lParam == 0)
            return 0;
        auto* values = reinterpret_cast<LPARAM*>(lParam);
        // wParam is the room the caller has, in values, so no more than that many are written.
        const std::size_t written = std::min(static_cast<std::size_t>(wParam), rows_.size());
        for (std::size_t index = 0; index < written; ++index)
            values[index] = rows_[index].data;
        return static_cast<LRESULT>(written);
    }
    case LVM_SETCOLUMNTEXTSW:
        return lParam != 0 && SetColumnTexts(*reinterpret_cast<const LVCOLUMNTEXTSW*>(lParam)) ? TRUE : FALSE;
    case LVM_GETCOLUMNTEXTSW: {
        if (lParam == 0)
            return 0;
        const auto& texts = *reinterpret_cast<const LVCOLUMNTEXTSW*>(lParam);
        if (texts.taken == nullptr)
            return 0;
        const int wanted = std::clamp(texts.count, 0, Count());
        // The serials are noted before the first text is asked for. If the parent deletes row 2
        // while asked for row 1, row 1 is still stored, row 2 no longer matches its serial, and
        // the answer is 2.
        std::vector<std::uint64_t> serials(static_cast<std::size_t>(wanted));
        for (int index = 0; index < wanted; ++index)
            serials[static_cast<std::size_t>(index)] = rows_[static_cast<std::size_t>(index)].serial;
        // A parent asked for a text may change the rows: the taking stops at the first that went.
        int written = 0;
        while (written < wanted && Still(written, serials[static_cast<std::size_t>(written)]) != nullptr) {
            texts.taken[written] = TextOf(written, texts.column);
            ++written;
        }
        return written;
    }
    case LVM_SETITEMORDER:
        return lParam != 0 && SetOrder(reinterpret_cast<const int*>(lParam), static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_GETIMAGELIST:
        return wParam <= static_cast<WPARAM>(LVSIL_STATE) ? reinterpret_cast<LRESULT>(images_[wParam]) : 0;
    case LVM_SETIMAGELIST: {
        // The bound keeps the index inside images_; the kinds run from LVSIL_NORMAL to
        // LVSIL_STATE.
        if (wParam > LVSIL_STATE)
            return 0;
        HIMAGELIST previous = std::exchange(images_[wParam], reinterpret_cast<HIMAGELIST>(lParam));
        // A new small image can make the rows higher or lower, which changes how many fit and so
        // the bars.
        itemHeight_ = ItemHeightFor(Font());
        UpdateScrollBar();
        Invalidate();
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_ENSUREVISIBLE:
        if (!Valid(wParam))
            return FALSE;
        EnsureVisible(static_cast<int>(wParam));
        return TRUE;
    case LVM_REDRAWITEMS:
        Invalidate();
        return TRUE;
    case LVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(BeginEdit(static_cast<int>(wParam)));
    case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(editor_);
    case LVM_CANCELEDITLABEL:
        EndEdit(false);
        return 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means that the whole style is replaced. With a mask of LVS_EX_GRIDLINES just
        // that bit follows lParam and the others stay.
        const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : ~DWORD{0};
        const DWORD previous = extended_;
        extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Rows made before check boxes were asked for start unchecked.
        if ((extended_ & LVS_EX_CHECKBOXES) != 0)
            for (Row& row : rows_)
                if ((row.state & LVIS_STATEIMAGEMASK) == 0)
                    row.state |= Unchecked;
        Invalidate();
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return extended_;
    case LVM_GETTEXTCOLOR:
        return textColour_;
    case LVM_SETTEXTCOLOR:
        textColour_ = static_cast<COLORREF>(lParam);
        Invalidate();
        return TRUE;
    case LVM_SETHOTITEM: {
        const int previous = std::exchange(hot_, Valid(wParam) ? static_cast<int>(wParam) : -1);
        // Only the two rows whose look changes are drawn again.
        for (const int row : {previous, hot_}) {
            // If the old and the new hot row are the same, say 4 and 4, nothing changed and
            // neither is drawn again; -1 stands for no row.
            if (row < 0 || row == (row == previous ? hot_ : previous))
                continue;
            const RECT bounds = ItemRect(row);
            InvalidateRect(Window(), &bounds, TRUE);
        }
        return previous;
    }
    case LVM_GETHOTITEM:
        return hot_;
    case LVM_GETTOPINDEX:
        return top_;
    case LVM_SCROLL:
        // Pixels both ways; rows scroll by whole rows, as many as the pixels cover.
        ScrollHorizontally(scrolledX_ + static_cast<int>(wParam));
        // The division drops the part of a row left over: with rows 17 pixels high, 40 pixels
        // scroll two rows down and -40 two rows up.
        SetTop(top_ + static_cast<int>(lParam) / itemHeight_);
        return TRUE;
    case LVM_GETCOUNTPERPAGE:
        return VisibleItems();
    case LVM_GETITEMRECT: {
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const int index = static_cast<int>(wParam);
        // What is wanted comes in the rectangle's own left field, so it is compared before the
        // answer overwrites it. A label is the first cell without its check box and icon;
        // mirrored, these stand at the right and the label ends where the icon begins.
        if (rect->left == LVIR_LABEL) {
            *rect = CellRect(index, 0);
            if (Mirrored())
                rect->right = IconRect(index).left;
            else
                rect->left = IconRect(index).right;
        } else if (rect->left == LVIR_ICON) {
            *rect = IconRect(index);
        } else {
            *rect = ItemRect(index);
        }
        return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
        // The rectangle's top names the column and its left what is wanted;
        // the first column answers as LVM_GETITEMRECT, the others their cell.
        if (!Valid(wParam) || lParam == 0)
            return FALSE;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const int column = rect->top;
        if (column == 0)
            return Handle(LVM_GETITEMRECT, wParam, lParam);
        // The count comes from the geometry of a running paint if there is one, to match the place
        // CellRect will give.
        if (column < 0 || column >= PlacedColumns())
            return FALSE;
        *rect = CellRect(static_cast<int>(wParam), column);
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        if (lParam == 0)
            return -1;
        auto& hit = *reinterpret_cast<LVHITTESTINFO*>(lParam);
        hit.iItem = ItemAt(hit.pt);
        hit.iSubItem = hit.iItem >= 0 ? SubItemAt(hit.pt) : -1;
        hit.flags = hit.iItem < 0 ? LVHT_NOWHERE : OnCheckBox(hit.iItem, hit.pt) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
        return hit.iItem;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        NotifyParent(Window(), message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The bars are drawn inside the client area, so a left press is offered to them before it
        // counts as a press on a row.
        if (message == WM_LBUTTONDOWN && PressOnScrollBar(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        Click(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (message == WM_LBUTTONUP && verticalBar_.Release(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        if (message == WM_LBUTTONUP && draggingThumb_) {
            // Letting the capture go brings WM_CAPTURECHANGED, which clears the same flag.
            // DragThumb does not look at the flag, so the last position is still applied after it.
            draggingThumb_ = false;
            ReleaseCapture();
            DragThumb(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, SB_THUMBPOSITION);
            return 0;
        }
        // pressed_ holds a row's index while a drag may start from it, -1 for a press that can end
        // in a click but not in a drag, and -2 when no press is pending. A press on a bar and a
        // drag that has begun also set -2, so that their release sends no click.
        if (pressed_ == -2)
            return 0;
        pressed_ = -2;
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        NMITEMACTIVATE click{};
        // The click names the row under the release, which need not be the row that was pressed.
        click.iItem = ItemAt(point);
        click.iSubItem = click.iItem >= 0 ? SubItemAt(point) : 0;
        click.ptAction = point;
        NotifyParent(Window(), click.hdr, message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        NMITEMACTIVATE click{};
        click.iItem = ItemAt(point);
        click.iSubItem = click.iItem >= 0 ? SubItemAt(point) : 0;
        click.ptAction = point;
        NotifyParent(Window(), click.hdr, NM_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (draggingThumb_) {
            DragThumb(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, SB_THUMBTRACK);
            return 0;
        }
        if (verticalBar_.Move(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        if (pressed_ < 0)
            return 0;
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // With a DragDistance of 4, a move of 3 pixels in both directions is still a click, while
        // 4 in either direction starts the drag.
        if (std::abs(point.x - pressPoint_.x) < DragDistance && std::abs(point.y - pressPoint_.y) < DragDistance)
            return 0;
        // A drag is no click.
        NMLISTVIEW drag{};
        drag.iItem = std::exchange(pressed_, -2);
        drag.ptAction = pressPoint_;
        // pressed_ can index rows_ here because insertions and deletions move it along with its
        // row, and Sort and SetOrder set it to -1.
        drag.lParam = rows_[static_cast<std::size_t>(drag.iItem)].data;
        NotifyParent(Window(), drag.hdr, LVN_BEGINDRAG);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window may take the capture during a drag; the rows and columns then stay where
        // they were last moved to.
        draggingThumb_ = false;
        verticalBar_.CaptureLost();
        return 0;
    case WM_MOUSEWHEEL: {
        const int rows = wheel_.RowsFor(static_cast<short>(HIWORD(wParam)), VisibleItems());
        // With shift the wheel turns the columns, as the system's lists do.
        if ((LOWORD(wParam) & MK_SHIFT) != 0) {
            // A row of the turn counts as 16 pixels sideways, so one notch of three lines moves
            // the columns by 48.
            ScrollHorizontally(scrolledX_ + rows * HorizontalLine);
            return 0;
        }
        SetTop(top_ + rows);
        return 0;
    }
    case WM_HSCROLL:
        ScrollHorizontally(
            ScrolledPosition(WindowScrollModel(Window(), SB_HORZ), LOWORD(wParam), HIWORD(wParam), HorizontalLine));
        return 0;
    case WM_VSCROLL:
        SetTop(ScrolledPosition(WindowScrollModel(Window(), SB_VERT), LOWORD(wParam), HIWORD(wParam)));
        return 0;
    case WM_KEYDOWN:
        Key(static_cast<UINT>(wParam));
        return 0;
    case WM_DESTROY:
        // The edit ends without its text while the window and its rows still exist, since EndEdit
        // notifies the parent and destroys the editor.
        EndEdit(false);
        return Control::Handle(message, wParam, lParam);
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// Makes a row with a new serial number from a caller's description; parts its mask leaves out keep
// the defaults of Row. Serials go up with each row made, which lets DeleteAll tell old rows from
// those added meanwhile. The first text is present even with no columns, so texts[0] can be set,
// and `columns` just reserves room for the texts InsertItems adds.
ListView::Row ListView::RowFrom(const LVITEMW& item, int columns) {
    Row row;
    row.serial = ++lastSerial_;
    row.texts.reserve(static_cast<std::size_t>(std::max(columns, 1)));
    row.texts.resize(1);
    if ((item.mask & LVIF_TEXT) != 0) {
        MarkCallback(row.callbacks, 0, item.pszText);
        row.texts[0] = TextFrom(item.pszText);
    }
    if ((item.mask & LVIF_IMAGE) != 0)
        row.image = item.iImage;
    if ((item.mask & LVIF_PARAM) != 0)
        row.data = item.lParam;
    if ((item.mask & LVIF_STATE) != 0)
        row.state = item.state & item.stateMask;
    if ((extended_ & LVS_EX_CHECKBOXES) != 0 && (row.state & LVIS_STATEIMAGEMASK) == 0)
        row.state |= Unchecked;
    return row;
}

LRESULT ListView::InsertItem(const LVITEMW& item) {
    if (item.iSubItem != 0 || item.iItem < 0)
        return -1;
    // An index past the end appends: asking for 10 in a list of 4 puts the row at 4.
    const int index = std::min(item.iItem, Count());
    rows_.insert(rows_.begin() + index, RowFrom(item));
    // editing_, pressed_ and hot_ are indexes, so they must move with their rows: inserting at 2
    // makes a hot row 2 into row 3. Their negative values are below the index and stay as they
    // are.
    if (editing_ >= index)
        ++editing_;
    if (pressed_ >= index)
        ++pressed_;
    if (hot_ >= index)
        ++hot_;
    // A row changes only how far the rows reach; the columns' width stays as it was.
    UpdateVerticalBar();
    Invalidate();
    return index;
}

LRESULT ListView::InsertItems(const LVROWW* rows, int count) {
    if (count < 0)
        return -1;
    // The given indexes are places in the finished list, so they may go up to the new total less
    // one and must rise strictly. They are checked before a row is made, so that an answer of -1
    // leaves the list as it was.
    const int total = Count() + count;
    for (int k = 0; k < count; ++k) {
        const LVITEMW& item = rows[k].item;
        if (item.iSubItem != 0 || item.iItem < 0 || item.iItem >= total ||
            (k > 0 && item.iItem <= rows[k - 1].item.iItem))
            return -1;
    }
    // A sub-item exists only under a column, as LVM_SETITEMTEXTW has it.
    const int columns = Columns();
    const auto made = [this, columns](const LVROWW& given) {
        // Here `last` is the number of texts to store, the first included. With 3 columns and 5
        // sub-item texts it is 3: columns 1 and 2 are filled and the other texts dropped.
        const int last = std::min(given.subItemTexts != nullptr ? given.subItemCount + 1 : 1, columns);
        Row row = RowFrom(given.item, last);
        if (last > 1)
            row.texts.resize(static_cast<std::size_t>(last));
        for (int column = 1; column < last; ++column) {
            MarkCallback(row.callbacks, column, given.subItemTexts[column - 1]);
            row.texts[static_cast<std::size_t>(column)] = TextFrom(given.subItemTexts[column - 1]);
        }
        return row;
    };
    // Rows after the last move nothing.
    if (count > 0 && rows[0].item.iItem >= Count()) {
        // The indexes rise from Count() and stay below the total, so they can be nothing but
        // Count(), Count() + 1 and so on. Appending in order puts the rows where they asked to be.
        for (int k = 0; k < count; ++k)
            rows_.push_back(made(rows[k]));
        UpdateVerticalBar();
        Invalidate();
        return count;
    }
    std::vector<Row> merged;
    merged.reserve(static_cast<std::size_t>(total));
    // The edited, the pressed and the hot row move with their rows, as with one row inserted.
    int editing = editing_ < 0 ? editing_ : -1;
    int pressed = pressed_ < 0 ? pressed_ : -1;
    int hot = hot_ < 0 ? hot_ : -1;
    // Place by place, the result takes the given row that names the place, or else the next old
    // row. Old rows X and Y with new ones for places 0 and 2 become new, X, new, Y; a hot row Y
    // goes from 1 to 3.
    for (int old = 0, k = 0; static_cast<int>(merged.size()) < total;) {
        const int at = static_cast<int>(merged.size());
        if (k < count && rows[k].item.iItem == at) {
            merged.push_back(made(rows[k]));
            ++k;
            continue;
        }
        if (old == editing_)
            editing = at;
        if (old == pressed_)
            pressed = at;
        if (old == hot_)
            hot = at;
        // The old rows are moved, not copied, so their serials, states and texts go along and
        // rows_ must be replaced as a whole afterwards.
        merged.push_back(std::move(rows_[static_cast<std::size_t>(old++)]));
    }
    rows_ = std::move(merged);
    editing_ = editing;
    pressed_ = pressed;
    hot_ = hot;
    UpdateVerticalBar();
    Invalidate();
    return count;
}

// Applies the parts of a row or sub-item that the mask names. It answers false for a row or column
// that does not exist, and also when the parent refuses the change of state.
bool ListView::SetItem(const LVITEMW& item) {
    if (!Valid(static_cast<WPARAM>(item.iItem)) || item.iSubItem < 0)
        return false;
    // A sub-item exists only under a column; the first always does.
    if (item.iSubItem != 0 && item.iSubItem >= Columns())
        return false;
    Row& row = rows_[static_cast<std::size_t>(item.iItem)];
    if ((item.mask & LVIF_TEXT) != 0) {
        MarkCallback(row.callbacks, item.iSubItem, item.pszText);
        SetText(item.iItem, item.iSubItem, TextFrom(item.pszText));
    }
    // A sub-item has a text alone; image, value and state belong to the row and are set through
    // column 0.
    if (item.iSubItem != 0)
        return true;
    if ((item.mask & LVIF_IMAGE) != 0)
        row.image = item.iImage;
    if ((item.mask & LVIF_PARAM) != 0)
        row.data = item.lParam;
    Invalidate();
    // The state comes last because ChangeState notifies the parent, which may change the rows, and
    // `row` must not be used after that.
    if ((item.mask & LVIF_STATE) != 0)
        return ChangeState(item.iItem, item.state, item.stateMask);
    return true;
}

bool ListView::GetItem(LVITEMW& item) {
    if (!Valid(static_cast<WPARAM>(item.iItem)) || item.iSubItem < 0)
        return false;
    const Row& row = rows_[static_cast<std::size_t>(item.iItem)];
    if ((item.mask & LVIF_STATE) != 0)
        item.state = row.state & item.stateMask;
    if ((item.mask & LVIF_IMAGE) != 0)
        item.iImage = row.image;
    if ((item.mask & LVIF_PARAM) != 0)
        item.lParam = row.data;
    // The text is fetched after the other parts, since TextOf may ask the parent and `row` may no
    // longer stand when it returns.
    if ((item.mask & LVIF_TEXT) != 0)
        CopyText(TextOf(item.iItem, item.iSubItem), item.pszText, item.cchTextMax);
    return true;
}

// Gives the stored text of a cell, empty if none was set for the column, or asks the parent with
// LVN_GETDISPINFOW when the cell is marked as a callback. The index must be valid on entry. The
// rows may be different when it returns, so callers that go on with the row look it up again with
// Still.
std::u16string ListView::TextOf(int index, int column) {
    const Row& row = rows_[static_cast<std::size_t>(index)];
    if ((row.callbacks & ColumnBit(column)) == 0)
        return static_cast<std::size_t>(column) < row.texts.size() ? row.texts[static_cast<std::size_t>(column)] : u"";
    char16_t buffer[260] = {};
    NMLVDISPINFOW ask{};
    ask.item.mask = LVIF_TEXT;
    ask.item.iItem = index;
    ask.item.iSubItem = column;
    // The parent gets the row's value along with its index. This is the last use of `row`, which
    // may dangle once the parent has been asked.
    ask.item.lParam = row.data;
    ask.item.pszText = buffer;
    ask.item.cchTextMax = static_cast<int>(std::size(buffer));
    NotifyParent(Window(), ask.hdr, LVN_GETDISPINFOW);
    // A parent that fills the whole buffer may leave it without an end.
    buffer[std::size(buffer) - 1] = 0;
    // The parent may point at a text of its own rather than fill the buffer.
    std::u16string text = TextFrom(ask.item.pszText);
    // The parent may have changed the rows while it answered: the row asked for is then not known.
    if ((ask.item.mask & LVIF_DI_SETITEM) != 0 && Valid(static_cast<WPARAM>(index)) &&
        rows_[static_cast<std::size_t>(index)].data == ask.item.lParam) {
        // With LVIF_DI_SETITEM the parent wants its answer kept: the callback mark goes and the
        // text is stored, so the next read does not ask again.
        Row& kept = rows_[static_cast<std::size_t>(index)];
        kept.callbacks &= ~ColumnBit(column);
        if (kept.texts.size() <= static_cast<std::size_t>(column))
            kept.texts.resize(static_cast<std::size_t>(column) + 1);
        kept.texts[static_cast<std::size_t>(column)] = text;
    }
    return text;
}

// Stores a text and lengthens the row's texts up to the column if needed, leaving those between
// empty. It does not touch the callback mark, so a caller must set or clear that as well or the
// stored text may not be used.
void ListView::SetText(int index, int column, const std::u16string& text) {
    Row& row = rows_[static_cast<std::size_t>(index)];
    if (row.texts.size() <= static_cast<std::size_t>(column))
        row.texts.resize(static_cast<std::size_t>(column) + 1);
    row.texts[static_cast<std::size_t>(column)] = text;
    Invalidate();
}

// Finds where a row stands now from its serial and the index it had. It works outward from the
// hint: from 5 it looks at 5, 4, 6, 3, 7 and so on, skipping places outside the list, and answers
// -1 if it does not meet the row.
int ListView::IndexOf(std::uint64_t serial, int hint) const {
    // The parent moves a row by a few places at most: look near where it was first.
    for (int distance = 0; distance <= Count(); ++distance) {
        for (const int index : {hint - distance, hint + distance}) {
            if (Valid(static_cast<WPARAM>(index)) && rows_[static_cast<std::size_t>(index)].serial == serial)
                return index;
        }
    }
    return -1;
}

// Gives the row if the index still holds the one with this serial, or null if it went or moved.
// The serial is compared and not the caller's value, since two rows may share a value. The pointer
// stands until rows_ changes again, so it has to be fetched anew after the next notification.
const ListView::Row* ListView::Still(int index, std::uint64_t serial) const {
    if (!Valid(static_cast<WPARAM>(index)) || rows_[static_cast<std::size_t>(index)].serial != serial)
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

bool ListView::SetColumnTexts(const LVCOLUMNTEXTSW& texts) {
    // A sub-item exists only under a column; the first always does.
    if (texts.column < 0 || (texts.column != 0 && texts.column >= Columns()) || texts.count < 0 ||
        texts.count > Count() || (texts.count > 0 && texts.given == nullptr))
        return false;
    for (int index = 0; index < texts.count; ++index) {
        // A null entry leaves its row alone: with "a", null and "c", rows 0 and 2 change and row 1
        // keeps both its text and its callback mark.
        if (texts.given[index] == nullptr)
            continue;
        Row& row = rows_[static_cast<std::size_t>(index)];
        MarkCallback(row.callbacks, texts.column, texts.given[index]);
        if (row.texts.size() <= static_cast<std::size_t>(texts.column))
            row.texts.resize(static_cast<std::size_t>(texts.column) + 1);
        row.texts[static_cast<std::size_t>(texts.column)] = TextFrom(texts.given[index]);
    }
    Invalidate();
    return true;
}

bool ListView::DeleteItem(int index) {
    // The serial is noted before the edit ends, because EndEdit notifies the parent and the index
    // alone could then name a neighbour.
    const std::uint64_t serial = rows_[static_cast<std::size_t>(index)].serial;
    if (editing_ == index)
        EndEdit(false);
    // The parent may have changed the list when the edit ended; the index then names another row.
    if (Still(index, serial) == nullptr)
        return false;
    DeleteRows({{serial, index}});
    return true;
}

bool ListView::DeleteItems(const int* indices, int count) {
    if (count < 0)
        return false;
    // The indexes must exist and rise strictly. That rules out duplicates and lets the binary
    // search below find the edited row. The check is done before the list changes, so a bad index
    // deletes nothing.
    for (int k = 0; k < count; ++k)
        if (!Valid(static_cast<WPARAM>(indices[k])) || (k > 0 && indices[k] <= indices[k - 1]))
            return false;
    // Index and serial are kept together: the serial says which row is meant, and the index is
    // where AnnounceGoing starts to look for it.
    std::vector<std::pair<std::uint64_t, int>> named;
    named.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        named.emplace_back(rows_[static_cast<std::size_t>(indices[k])].serial, indices[k]);
    if (editing_ >= 0 && std::binary_search(indices, indices + count, editing_))
        EndEdit(false);
    // The edit's end lets the parent change the list; the rows checked above are then not the rows named.
    for (const auto& [serial, index] : named)
        if (Still(index, serial) == nullptr)
            return false;
    DeleteRows(named);
    return true;
}

void ListView::AnnounceGoing(const std::vector<std::pair<std::uint64_t, int>>& named) {
    // The parent told of one row may change the list: each row is found again before it
    // is told of, and a row it deleted meanwhile was told of by its own delete.
    for (const auto& [serial, where] : named) {
        const int index = IndexOf(serial, where);
        if (index < 0 || rows_[static_cast<std::size_t>(index)].going)
            continue;
        // The mark is set before the parent hears of the row. If the parent deletes the same row
        // from inside LVN_DELETEITEM, the inner call finds the mark and does not announce it a
        // second time.
        rows_[static_cast<std::size_t>(index)].going = true;
        NMLISTVIEW gone{};
        gone.iItem = index;
        gone.lParam = rows_[static_cast<std::size_t>(index)].data;
        NotifyParent(Window(), gone.hdr, LVN_DELETEITEM);
    }
}

// Tells the parent of the rows while they are still in the list, then removes them together in one
// pass. The removal goes by serial because the parent may have shifted the indexes; a row it
// already deleted is simply not met.
void ListView::DeleteRows(const std::vector<std::pair<std::uint64_t, int>>& named) {
    AnnounceGoing(named);
    std::unordered_set<std::uint64_t> serials;
    serials.reserve(named.size());
    for (const auto& entry : named)
        serials.insert(entry.first);
    RemoveRows([&serials](const Row& row) { return serials.contains(row.serial); });
}

// Keeps the rows for which `gone` answers false, in their order, and turns the edited, pressed and
// hot indexes into the new ones. If rows 1 and 2 of five go, a hot row 4 becomes 2; if the hot row
// itself goes, hot_ becomes -1.
template <class Picks>
void ListView::RemoveRows(Picks gone) {
    std::vector<Row> kept;
    kept.reserve(rows_.size());
    int editing = -1;
    // A press on a row that went still ends in a click, never in a drag.
    int pressed = pressed_ < 0 ? pressed_ : -1;
    int hot = -1;
    for (int index = 0; index < Count(); ++index) {
        Row& row = rows_[static_cast<std::size_t>(index)];
        if (gone(row))
            continue;
        const int at = static_cast<int>(kept.size());
        if (index == editing_)
            editing = at;
        if (index == pressed_)
            pressed = at;
        if (index == hot_)
            hot = at;
        kept.push_back(std::move(row));
    }
    rows_ = std::move(kept);
    // The item being edited may go while its edit ends; its text then goes nowhere.
    editing_ = editing;
    pressed_ = pressed;
    hot_ = hot;
    // Asking for the same top fits it to the shorter list: with 5 rows in view and the top at 7,
    // going from 12 rows to 8 brings it to 3. The rows and the indexes into them must be in place
    // first, since SetTop may end an edit and so notify the parent. It returns early if the top
    // stays, so the bar is updated separately.
    SetTop(top_);
    UpdateVerticalBar();
    Invalidate();
}

void ListView::DeleteAll() {
    EndEdit(false);
    // The rows there now go; rows the parent puts in while it is told of them stay.
    const std::uint64_t newest = lastSerial_;
    NMLISTVIEW all{};
    all.iItem = -1;
    // A parent answering TRUE does not want each item announced.
    if (NotifyParent(Window(), all.hdr, LVN_DELETEALLITEMS) == 0) {
        // A row with a higher serial came in while the parent was being told, so it is neither
        // announced nor removed.
        std::vector<std::pair<std::uint64_t, int>> named;
        named.reserve(rows_.size());
        for (int index = 0; index < Count(); ++index)
            if (rows_[static_cast<std::size_t>(index)].serial <= newest)
                named.emplace_back(rows_[static_cast<std::size_t>(index)].serial, index);
        AnnounceGoing(named);
    }
    RemoveRows([newest](const Row& row) { return row.serial <= newest; });
    UpdateScrollBar();
}

// Sets the bits of `mask` to those of `state`: a selected row given LVIS_FOCUSED for both becomes
// selected and focused. If nothing would change it answers true without a notification. Otherwise
// the parent may refuse in LVN_ITEMCHANGING, other rows give up a focus or single selection that
// this one gains, and LVN_ITEMCHANGED follows once the new state is stored.
bool ListView::ChangeState(int index, UINT state, UINT mask) {
    const UINT old = rows_[static_cast<std::size_t>(index)].state;
    const UINT wanted = (old & ~mask) | (state & mask);
    if (wanted == old)
        return true;
    NMLISTVIEW change{};
    change.iItem = index;
    change.uNewState = wanted;
    change.uOldState = old;
    change.uChanged = LVIF_STATE;
    change.lParam = rows_[static_cast<std::size_t>(index)].data;
    if (ParentVetoes(Window(), change.hdr, LVN_ITEMCHANGING) || !Valid(static_cast<WPARAM>(index)))
        return false;
    // Just the bits that come on can push others out. The nested calls below pass a state of 0,
    // gain nothing and so do not go further. Count() is read again at each turn because the parent
    // hears of those changes too.
    const UINT gained = wanted & ~old;
    // One item has the focus, and with LVS_SINGLESEL one is selected.
    for (int other = 0; other < Count(); ++other) {
        if (other == index)
            continue;
        if ((gained & LVIS_FOCUSED) != 0 && (rows_[static_cast<std::size_t>(other)].state & LVIS_FOCUSED) != 0)
            ChangeState(other, 0, LVIS_FOCUSED);
        if ((gained & LVIS_SELECTED) != 0 && HasStyle(LVS_SINGLESEL) &&
            (rows_[static_cast<std::size_t>(other)].state & LVIS_SELECTED) != 0)
            ChangeState(other, 0, LVIS_SELECTED);
    }
    // The notifications for the other rows may have shortened the list since the first check.
    if (!Valid(static_cast<WPARAM>(index)))
        return false;
    rows_[static_cast<std::size_t>(index)].state = wanted;
    Invalidate();
    // The structure is filled anew, as the parent had it in hand during LVN_ITEMCHANGING and may
    // have written to it.
    change = NMLISTVIEW{};
    change.iItem = index;
    change.uNewState = wanted;
    change.uOldState = old;
    change.uChanged = LVIF_STATE;
    change.lParam = rows_[static_cast<std::size_t>(index)].data;
    NotifyParent(Window(), change.hdr, LVN_ITEMCHANGED);
    return true;
}

bool ListView::ChangeStateOfAll(UINT state, UINT mask) {
    bool all = true;
    // ChangeState stands before `&& all` so that it still runs after an earlier row failed; the
    // other way round, the first refusal would leave the remaining rows unchanged.
    for (int index = 0; index < Count(); ++index)
        all = ChangeState(index, state, mask) && all;
    return all;
}

// Finds the next row that has the wanted states, not counting `start` itself: -1 begins at row 0,
// and 4 with LVNI_ABOVE looks at 3, 2, 1 and 0. The LVNI_ bits for selected and focused equal the
// LVIS_ ones, so they compare directly with the state. Without either flag the neighbouring row
// matches.
int ListView::NextItem(int start, UINT flags) const {
    const UINT wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    const int step = (flags & LVNI_ABOVE) != 0 ? -1 : 1;
    // A start beyond the items finds nothing past it.
    if ((step > 0 && start >= Count()) || (step < 0 && start <= 0))
        return -1;
    for (int index = start + step; index >= 0 && index < Count(); index += step)
        if ((rows_[static_cast<std::size_t>(index)].state & wanted) == wanted)
            return index;
    return -1;
}

// Orders the rows by the caller's function, which gets their values and not their indexes. The
// sort is stable, so rows that compare equal keep their order. Selection and focus are part of the
// row and move with it, but an edit is tied to an index and ends first.
void ListView::Sort(PFNLVCOMPARE compare, LPARAM parameter) {
    EndEdit(false);
    // The hot row is remembered by serial, with 0 for none, since its index means nothing after
    // the sort.
    const std::uint64_t hot = Valid(static_cast<WPARAM>(hot_)) ? rows_[static_cast<std::size_t>(hot_)].serial : 0;
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Row& first, const Row& second) { return compare(first.data, second.data, parameter) < 0; });
    // The hot item goes with its row, as it does when rows go in or are ordered anew.
    if (hot != 0)
        hot_ = IndexOf(hot, hot_);
    // The press can still end in a click but no longer start a drag, because the index would name
    // another row.
    if (pressed_ >= 0)
        pressed_ = -1;
    Invalidate();
}

bool ListView::SetOrder(const int* order, int count) {
    if (count != Count())
        return false;
    // order[place] is the present index of the row wanted there: {2, 0, 1} turns A, B, C into C,
    // A, B. Each row must be named exactly once, for a row is moved out of rows_ when it is placed
    // and a second use would find it empty.
    std::vector<bool> taken(static_cast<std::size_t>(count), false);
    for (int place = 0; place < count; ++place) {
        if (!Valid(static_cast<WPARAM>(order[place])) || taken[static_cast<std::size_t>(order[place])])
            return false;
        taken[static_cast<std::size_t>(order[place])] = true;
    }
    // As after a sort: no edit and no press outlive the rows' move.
    EndEdit(false);
    // Ending the edit notifies the parent, which may have added or deleted rows; the indexes
    // checked above would then no longer fit.
    if (count != Count())
        return false;
    std::vector<Row> ordered;
    ordered.reserve(static_cast<std::size_t>(count));
    int hot = -1;
    for (int place = 0; place < count; ++place) {
        // The hot item goes with its row.
        if (order[place] == hot_)
            hot = place;
        ordered.push_back(std::move(rows_[static_cast<std::size_t>(order[place])]));
    }
    rows_ = std::move(ordered);
    hot_ = hot;
    if (pressed_ >= 0)
        pressed_ = -1;
    Invalidate();
    return true;
}

// Makes a selection as the user does it. Without `extend` the other rows lose theirs first and the
// row becomes the selected one; with it the row is switched on or off and the others stay. An
// index of -1 without `extend` clears the selection.
void ListView::UserSelect(int index, bool extend) {
    if (!extend)
        for (int other = 0; other < Count(); ++other)
            if (other != index && (rows_[static_cast<std::size_t>(other)].state & LVIS_SELECTED) != 0)
                ChangeState(other, 0, LVIS_SELECTED);
    if (!Valid(static_cast<WPARAM>(index)))
        return;
    const bool toggle = extend && (rows_[static_cast<std::size_t>(index)].state & LVIS_SELECTED) != 0;
    // The mask covers both bits, so a toggled row loses its selection yet still takes the focus.
    ChangeState(index, toggle ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // ChangeState notifies the parent, which may have removed rows.
    if (Valid(static_cast<WPARAM>(index)))
        EnsureVisible(index);
}

void ListView::Click(POINT point, UINT message) {
    if (GetFocus() != Window())
        SetFocus(Window());
    // The row is looked up after the focus has moved, because an open edit ends when its editor
    // loses the focus and the parent may change the rows then.
    const int index = ItemAt(point);
    pressed_ = index;
    pressPoint_ = point;
    if (message == WM_RBUTTONDOWN)
        pressed_ = -1;
    // A press on the check box switches the mark and leaves the selection as it is. pressed_ is
    // already set, so the release still sends its click.
    if (index >= 0 && message == WM_LBUTTONDOWN && OnCheckBox(index, point)) {
        const bool checked = (rows_[static_cast<std::size_t>(index)].state & LVIS_STATEIMAGEMASK) == Checked;
        ChangeState(index, checked ? Unchecked : Checked, LVIS_STATEIMAGEMASK);
        return;
    }
    // The high bit of the key state says that the key is down. Control extends the selection just
    // where several rows may be selected.
    const bool extend = !HasStyle(LVS_SINGLESEL) && (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    // A right click on a selected item keeps the selection for its menu.
    if (message == WM_RBUTTONDOWN && index >= 0 && (rows_[static_cast<std::size_t>(index)].state & LVIS_SELECTED) != 0)
        return;
    // A plain click on empty space passes -1 and clears the selection; with Control the selection
    // is kept.
    if (index >= 0 || !extend)
        UserSelect(index, extend);
}

// The parent hears of the key first, even when the list is empty. It may change the rows as it
// does, so the count and the focused row are read after that.
void ListView::Key(UINT key) {
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    NotifyParent(Window(), down.hdr, LVN_KEYDOWN);
    if (Count() == 0)
        return;
    const int focused = NextItem(-1, LVNI_FOCUSED);
    if (key == VK_SPACE && focused >= 0 && (extended_ & LVS_EX_CHECKBOXES) != 0) {
        const bool checked = (rows_[static_cast<std::size_t>(focused)].state & LVIS_STATEIMAGEMASK) == Checked;
        ChangeState(focused, checked ? Unchecked : Checked, LVIS_STATEIMAGEMASK);
        return;
    }
    if (key == KeyF2 && focused >= 0 && HasStyle(LVS_EDITLABELS)) {
        BeginEdit(focused);
        return;
    }
    // The arrow, page, Home and End keys move from the focused row; with no focused row, -1 is
    // passed. Other keys give nothing and leave the selection alone.
    if (const auto moved = RowAfterKey(key, focused, Count(), VisibleItems()))
        UserSelect(*moved, false);
}

// Opens an editor over the label of a row and answers its window, or null if the row is not there,
// the parent refuses or no window could be made. An edit already open ends first and its text is
// offered to the parent.
HWND ListView::BeginEdit(int index) {
    EndEdit(true);
    if (!Valid(static_cast<WPARAM>(index)))
        return nullptr;
    // The row is scrolled into view before the editor is opened, because SetTop ends an open edit.
    EnsureVisible(index);
    const std::uint64_t serial = rows_[static_cast<std::size_t>(index)].serial;
    std::u16string text = TextOf(index, 0);
    // The parent asked for the text may have changed the rows.
    if (Still(index, serial) == nullptr)
        return nullptr;
    NMLVDISPINFOW begin{};
    begin.item.mask = LVIF_TEXT | LVIF_PARAM;
    begin.item.iItem = index;
    begin.item.pszText = text.data();
    begin.item.cchTextMax = static_cast<int>(text.size()) + 1;
    begin.item.lParam = rows_[static_cast<std::size_t>(index)].data;
    if (ParentVetoes(Window(), begin.hdr, LVN_BEGINLABELEDITW) || !Valid(static_cast<WPARAM>(index)))
        return nullptr;
    // The left field carries the request for the label's rectangle, which Handle then writes over
    // it.
    RECT label{LVIR_LABEL, 0, 0, 0};
    Handle(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&label));
    editor_ = OpenLabelEditor(Window(), text, label, Font());
    if (editor_ == nullptr)
        return nullptr;
    // editor_ says whether an edit is open and editing_ says which row it belongs to; the row is
    // set just when an editor exists.
    editing_ = index;
    return editor_;
}

void ListView::EditorKey(UINT key) {
    EndEdit(key == VK_RETURN);
}

void ListView::EndEdit(bool commit) {
    if (editor_ == nullptr || ending_)
        return;
    // The parent may act on the list from inside LVN_ENDLABELEDITW, for example delete the row.
    // The flag makes a nested call return at once, so the edit is announced and its window
    // destroyed one time.
    ending_ = true;
    std::u16string text = WindowText(editor_);
    NMLVDISPINFOW end{};
    end.item.mask = LVIF_TEXT;
    end.item.iItem = editing_;
    // A null text tells the parent that the edit was cancelled.
    end.item.pszText = commit ? text.data() : nullptr;
    end.item.cchTextMax = static_cast<int>(text.size()) + 1;
    end.item.lParam = Valid(static_cast<WPARAM>(editing_)) ? rows_[static_cast<std::size_t>(editing_)].data : 0;
    // The parent answers non-zero to take the new text.
    const bool accepted = NotifyParent(Window(), end.hdr, LVN_ENDLABELEDITW) != 0;
    // editing_ is read again after the notification: it has moved with its row if the parent
    // inserted or deleted others, and is -1 if the row went. The callback mark is cleared so that
    // the new text is the one shown.
    if (commit && accepted && Valid(static_cast<WPARAM>(editing_))) {
        rows_[static_cast<std::size_t>(editing_)].callbacks &= ~ColumnBit(0);
        SetText(editing_, 0, text);
    }
    // editor_ is cleared before the focus moves and the window goes, so that the EN_KILLFOCUS
    // these may cause is not taken for another end of the edit.
    HWND editor = std::exchange(editor_, nullptr);
    editing_ = -1;
    // The list takes the focus back just if the editor still has it; if the user has gone to
    // another window, the focus stays there.
    if (GetFocus() == editor)
        SetFocus(Window());
    DestroyWindow(editor);
    ending_ = false;
    Invalidate();
}

int ListView::HeaderHeight() const {
    return HasStyle(LVS_NOCOLUMNHEADER) ? 0 : HeaderControl::Height(Font());
}

// The part of the client area for titles and rows: inside the border, then without the bars now
// shown. The height of the titles is still in it, so the rows begin HeaderHeight() below its top.
// As it goes by the window's styles, a bar's style bit must be changed before the area is measured
// again.
RECT ListView::ListArea() const {
    RECT area = Client();
    if (HasStyle(WS_BORDER))
        area = RECT{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    if (HasStyle(WS_VSCROLL) && !HasStyle(LVS_NOSCROLL))
        area = WithoutVerticalBar(area, ExStyle());
    if (HasHorizontalBar())
        area.bottom = std::max(area.top, area.bottom - GetSystemMetrics(SM_CYHSCROLL));
    return area;
}

int ListView::ColumnsWidth() const {
    int width = 0;
    for (int column = 0; column < Columns(); ++column) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        if (SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item)) != FALSE)
            width += item.cxy;
    }
    return width;
}

// Puts the header across the top of the list area and shifts its titles by scrolledX_. It has to
// run again after a change of size, font or sideways offset, since cells take their left and right
// from the titles.
void ListView::LayOutHeader() {
    if (header_ == nullptr)
        return;
    const RECT area = ListArea();
    // Placed so that, mirrored as a child, it stands over the list's own columns.
    const RECT at = Placed(RECT{area.left, area.top, area.right, area.top + HeaderHeight()}, Client());
    // The titles scroll inside the header, which stays inside the list's frame.
    if (auto* header = dynamic_cast<HeaderControl*>(Control::Of(header_)))
        header->ScrollTitles(scrolledX_);
    MoveWindow(header_, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    ColumnsChanged();
}

// Counts whole rows: 190 pixels less a header of 20 hold ten rows of 17. It is at least 1 even in
// a tiny window, so that pages and the furthest top row still work out.
int ListView::VisibleItems() const {
    const RECT area = ListArea();
    return std::max(1, (area.bottom - area.top - HeaderHeight()) / itemHeight_);
}

// Asks the header for its titles and alignments in one go, so that a paint of many cells need not
// send messages for each of them. A column whose format the header does not give counts as
// left-aligned.
ListView::Geometry ListView::TakeGeometry() const {
    Geometry geometry;
    geometry.area = ListArea();
    geometry.headerHeight = HeaderHeight();
    const int columns = Columns();
    geometry.titles.resize(static_cast<std::size_t>(columns));
    geometry.formats.resize(static_cast<std::size_t>(columns), HDF_LEFT);
    for (int column = 0; column < columns; ++column) {
        const auto at = static_cast<std::size_t>(column);
        SendMessageW(header_, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&geometry.titles[at]));
        HDITEMW description{};
        description.mask = HDI_FORMAT;
        if (SendMessageW(header_, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&description)))
            geometry.formats[at] = description.fmt & HDF_JUSTIFYMASK;
    }
    return geometry;
}

void ListView::ColumnsChanged() {
    // Asked during a paint, a cell's place is where it lies now, and the paint goes on so.
    if (painting_ != nullptr)
        *painting_ = TakeGeometry();
}

int ListView::PlacedColumns() const {
    return painting_ != nullptr ? static_cast<int>(painting_->titles.size()) : Columns();
}

RECT ListView::ItemRect(int index) const {
    const RECT area = painting_ != nullptr ? painting_->area : ListArea();
    // The place is relative to the top row: with the area at 1, a header of 20 and rows of 17, the
    // row two below the top starts at 1 + 20 + 34 = 55. Rows out of view get places outside the
    // area, with no clipping here.
    const int top = area.top + (painting_ != nullptr ? painting_->headerHeight : HeaderHeight()) +
                    (index - top_) * itemHeight_;
    const int columns = PlacedColumns();
    // From the list's reading start to the end of the last column.
    if (Mirrored()) {
        // Mirrored, the columns start at the right edge, and scrolling pushes that start further
        // right, out of sight.
        const int right = area.right + scrolledX_;
        int left = right;
        for (int column = 0; column < columns; ++column)
            left = std::min<int>(left, CellRect(index, column).left);
        return RECT{left, top, right, top + itemHeight_};
    }
    const int left = area.left - scrolledX_;
    int right = left;
    for (int column = 0; column < columns; ++column)
        right = std::max<int>(right, CellRect(index, column).right);
    return RECT{left, top, right, top + itemHeight_};
}

// Left and right come from the column's title and are moved by the area's left edge into the
// list's coordinates; top and height come from the row. During a paint the stored geometry is
// used, and a column it does not have gives a cell without width.
RECT ListView::CellRect(int index, int column) const {
    RECT area{};
    int headerHeight = 0;
    RECT cell{};
    if (painting_ != nullptr) {
        area = painting_->area;
        headerHeight = painting_->headerHeight;
        if (column >= 0 && column < static_cast<int>(painting_->titles.size()))
            cell = painting_->titles[static_cast<std::size_t>(column)];
    } else {
        area = ListArea();
        headerHeight = HeaderHeight();
        SendMessageW(header_, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&cell));
    }
    const int top = area.top + headerHeight + (index - top_) * itemHeight_;
    return RECT{area.left + cell.left, top, area.left + cell.right, top + itemHeight_};
}

// The box stands 2 pixels in from the cell's reading start, with the spare height split above and
// below. It is worked out left to right, and Placed then puts it on the proper side.
RECT ListView::CheckBoxRect(int index) const {
    const RECT cell = CellRect(index, 0);
    const int top = cell.top + (cell.bottom - cell.top - MarkSize) / 2;
    return Placed(RECT{cell.left + 2, top, cell.left + 2 + MarkSize, top + MarkSize}, cell);
}

RECT ListView::IconRect(int index) const {
    const RECT whole = CellRect(index, 0);
    // Worked out left to right, then placed in the cell.
    RECT cell{whole.left, whole.top, whole.right, whole.bottom};
    // The box is already placed, so placing it again turns it back to left-to-right terms, where
    // its right edge is the start of what follows.
    if ((extended_ & LVS_EX_CHECKBOXES) != 0)
        cell.left = Placed(CheckBoxRect(index), whole).right;
    int width = 0;
    int height = 0;
    // Without images the answer has no width and lies where the label starts, so callers can use
    // its edge whether there is an icon or not.
    if (images_[LVSIL_SMALL] == nullptr || !ImageList_GetIconSize(images_[LVSIL_SMALL], &width, &height))
        return Placed(RECT{cell.left, cell.top, cell.left, cell.bottom}, whole);
    const int top = cell.top + (cell.bottom - cell.top - height) / 2;
    return Placed(RECT{cell.left + 2, top, cell.left + 2 + width, top + height}, whole);
}

// With a text line of 13 a row is 17 high; a 16-pixel image needs 18 with its margin, so the row
// becomes 18.
int ListView::ItemHeightFor(HFONT font) const {
    int width = 0;
    int height = 0;
    if (images_[LVSIL_SMALL] == nullptr || !ImageList_GetIconSize(images_[LVSIL_SMALL], &width, &height))
        return RowHeight(font);
    // A row is as high as its text or its image, whichever is higher.
    return std::max(RowHeight(font), height + 2);
}

bool ListView::OnCheckBox(int index, POINT point) const {
    const RECT box = CheckBoxRect(index);
    return (extended_ & LVS_EX_CHECKBOXES) != 0 && PtInRect(&box, point);
}

int ListView::ItemAt(POINT point) const {
    const RECT area = ListArea();
    const int top = area.top + HeaderHeight();
    // The titles, the border and the bars are not items. Points above the first row must also be
    // gone before the division, which would round them to the top row.
    if (point.x < area.left || point.x >= area.right || point.y < top || point.y >= area.bottom)
        return -1;
    // With the top at 5 and rows of 17, a point 40 pixels below the titles is in row 5 + 40 / 17 =
    // 7.
    const int index = top_ + (point.y - top) / itemHeight_;
    if (index >= Count())
        return -1;
    // Without full-row selection only the first column's cell is the item.
    const RECT hit = (extended_ & LVS_EX_FULLROWSELECT) != 0 ? ItemRect(index) : CellRect(index, 0);
    return point.x >= hit.left && point.x < hit.right ? index : -1;
}

// Columns differ just in left and right, so the top row's cells serve for a point in another row.
// To the side of the columns the answer is 0.
int ListView::SubItemAt(POINT point) const {
    for (int column = 0; column < Columns(); ++column) {
        const RECT cell = CellRect(top_, column);
        if (point.x >= cell.left && point.x < cell.right)
            return column;
    }
    return 0;
}

// Scrolls no further than needed: a row above comes in at the top, a row below at the bottom. With
// ten rows in view from 0, row 12 makes the top 12 - 10 + 1 = 3.
void ListView::EnsureVisible(int index) {
    if (index < top_)
        SetTop(index);
    else if (index >= top_ + VisibleItems())
        SetTop(index - VisibleItems() + 1);
}

// Moves the rows so that `index` is at the top, as far as a full page allows: 12 rows with 5 in
// view stop at 7. Callers can pass a value out of range. An open editor would stay where it is
// while its row moves, so the edit ends with its text offered to the parent.
void ListView::SetTop(int index) {
    const int top = std::clamp(index, 0, std::max(0, Count() - VisibleItems()));
    if (top == top_)
        return;
    top_ = top;
    if (editor_ != nullptr)
        EndEdit(true);
    UpdateVerticalBar();
    Invalidate();
}

// Shows or hides the horizontal bar as the columns need it, brings scrolledX_ back into range and
// hands the range to the window. The width is that of the list area, so it depends on whether the
// vertical bar is shown.
void ListView::UpdateHorizontalBar() {
    if (HasStyle(LVS_NOSCROLL) || header_ == nullptr)
        return;
    const int total = ColumnsWidth();
    const RECT area = ListArea();
    const int width = std::max(0, static_cast<int>(area.right - area.left));
    const bool needed = total > width;
    if (needed != HasStyle(WS_HSCROLL)) {
        const DWORD style = Style();
        SetWindowLongPtrW(Window(), GWL_STYLE, static_cast<LONG_PTR>(needed ? style | WS_HSCROLL : style & ~WS_HSCROLL));
    }
    // With columns of 400 in a width of 250 the offset may go to 150; if the columns shrink to
    // 300, an offset of 150 becomes 50 and the titles must be moved along.
    const int offset = std::clamp(scrolledX_, 0, std::max(0, total - width));
    if (offset != scrolledX_) {
        scrolledX_ = offset;
        LayOutHeader();
    }
    // The range ends at the last pixel and the page is the visible width, so the furthest position
    // is 399 - 250 + 1 = 150, the same limit as the offset's.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total - 1),
                    static_cast<UINT>(width), scrolledX_, 0};
    SetScrollInfo(Window(), SB_HORZ, &info, FALSE);
}

// Moves the columns to an offset in pixels from their start, kept within the range. The edit ends
// here for the same reason as in SetTop, and the titles are moved before the redraw because the
// cells take their places from them.
void ListView::ScrollHorizontally(int offset) {
    const RECT area = ListArea();
    const int clamped = std::clamp(offset, 0, std::max(0, ColumnsWidth() - static_cast<int>(area.right - area.left)));
    if (clamped == scrolledX_)
        return;
    scrolledX_ = clamped;
    if (editor_ != nullptr)
        EndEdit(true);
    LayOutHeader();
    UpdateScrollBar();
    Invalidate();
}

// The stored position counts from the reading start, which is at the right in a mirrored list,
// while the bar's geometry runs left to right. The position is therefore turned round: with a
// furthest position of 150, an offset of 30 is drawn at 120.
ScrollModel ListView::HorizontalModelAsDrawn() const {
    ScrollModel model = WindowScrollModel(Window(), SB_HORZ);
    if (Mirrored())
        model.position = model.minimum + model.Clamp(model.maximum) - model.position;
    return model;
}

// Offers a press to the vertical bar and then to the horizontal one, and answers true if either
// took it, so that no row is clicked.
bool ListView::PressOnScrollBar(POINT point) {
    if (!HasStyle(LVS_NOSCROLL) && verticalBar_.Press(Window(), point)) {
        pressed_ = -2;
        return true;
    }
    if (!HasHorizontalBar())
        return false;
    const RECT bar = WindowScrollBarRect(Window(), SB_HORZ);
    const auto request = ScrollRequestAt(bar, HorizontalModelAsDrawn(), false, point);
    if (!request)
        return false;
    // The release of a press on the bar is no click.
    pressed_ = -2;
    // The capture keeps the mouse moves coming when the pointer leaves the window; WM_MOUSEMOVE
    // and WM_LBUTTONUP carry the drag on through DragThumb.
    if (*request == SB_THUMBTRACK) {
        draggingThumb_ = true;
        SetCapture(Window());
        return true;
    }
    // Presses on arrows and track go through WM_HSCROLL, the same path as outside scroll requests.
    // What was hit is a left or right as drawn, so in a mirrored list it is swapped first.
    SendMessageW(Window(), WM_HSCROLL, Mirrored() ? MirroredRequest(*request) : *request, 0);
    return true;
}

void ListView::DragThumb(POINT point, WORD request) {
    const ScrollModel drawn = HorizontalModelAsDrawn();
    // The thumb is measured as it is drawn; the result is then turned back to count from the
    // reading start, as the stored position does.
    int position = ThumbPositionAt(WindowScrollBarRect(Window(), SB_HORZ), drawn, false, point);
    if (Mirrored())
        position = drawn.minimum + drawn.Clamp(drawn.maximum) - position;
    SendMessageW(Window(), WM_HSCROLL, MAKEWPARAM(request, static_cast<WORD>(position)), 0);
}

// The horizontal bar goes first because it takes height from the rows and so decides how many fit.
// If the vertical bar then comes or goes, UpdateVerticalBar adjusts the horizontal one again.
void ListView::UpdateScrollBar() {
    UpdateHorizontalBar();
    UpdateVerticalBar();
}

void ListView::UpdateVerticalBar() {
    if (HasStyle(LVS_NOSCROLL))
        return;
    // Rows filled with the redraw off set the bar once, when it comes on.
    if (RedrawSuspended()) {
        verticalBarStale_ = true;
        return;
    }
    // The list shows its vertical bar while its rows do not fit, as the system's list does.
    const bool needed = Count() > VisibleItems();
    // The style is written just when it changes. It must change before the horizontal bar is
    // looked at, since ListArea reads it to find the width left for the columns.
    if (needed != HasStyle(WS_VSCROLL)) {
        const DWORD style = Style();
        SetWindowLongPtrW(Window(), GWL_STYLE, static_cast<LONG_PTR>(needed ? style | WS_VSCROLL : style & ~WS_VSCROLL));
        // The bar's column changes the width the columns have.
        UpdateHorizontalBar();
        Invalidate();
    }
    // The range is in rows: 12 rows with 5 in view give 0 to 11 and a page of 5, so the furthest
    // top is 7. FALSE asks for no redraw, as Paint draws the bar.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count() - 1),
                    static_cast<UINT>(VisibleItems()), top_, 0};
    SetScrollInfo(Window(), SB_VERT, &info, FALSE);
}

// Draws the background, the border and the bars, then the rows with the parent's part in custom
// drawing. Background and bars are drawn before the parent is asked, so they appear even if it
// takes over the rest and Begin answers false.
void ListView::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, painter.Colours().window);
    if (HasStyle(WS_BORDER))
        painter.Frame(client, painter.Colours().border);
    if (HasStyle(WS_VSCROLL) && !HasStyle(LVS_NOSCROLL))
        PaintScrollBar(dc, WindowScrollBarRect(Window(), SB_VERT), WindowScrollModel(Window(), SB_VERT), true);
    if (HasHorizontalBar())
        PaintScrollBar(dc, WindowScrollBarRect(Window(), SB_HORZ), HorizontalModelAsDrawn(), false);
    CustomDraw draw(Window(), dc, client);
    if (!draw.Begin(Focused() ? CDIS_FOCUS : 0))
        return;
    // Asked of the header once for the paint, and again only when the parent told of a row
    // changes the columns.
    Geometry geometry = TakeGeometry();
    // A parent's exception may end the paint: the list must not keep pointing at it.
    struct PaintingNow {
        // painting_ is set to this paint's geometry and the former value kept in `outer`, so a
        // paint begun inside another gives the outer one its geometry back when it ends.
        Geometry*& painting;
        Geometry* outer;
        ~PaintingNow() { painting = outer; }
    } paintingNow{painting_, std::exchange(painting_, &geometry)};
    const RECT& area = geometry.area;
    const int visible = std::max(1, (area.bottom - area.top - geometry.headerHeight) / itemHeight_);
    const int saved = SaveDC(dc);
    // The clip keeps rows off the titles, the border and the bars, also the last row when it is
    // cut at the bottom.
    IntersectClipRect(dc, area.left, area.top + geometry.headerHeight, area.right, area.bottom);
    // The limit lets one row more than the whole ones through, for the part of a row showing at
    // the bottom. Count() and top_ are read again at each turn since the parent may change the
    // list in between.
    for (int index = top_; index < Count() && index <= top_ + visible; ++index)
        PaintRow(dc, draw, geometry, index);
    RestoreDC(dc, saved);
    draw.End();
}

void ListView::PaintRow(HDC dc, CustomDraw& draw, const Geometry& geometry, int index) {
    FlatPainter painter(dc);
    // The parent told of the row's painting or asked for its text may change the list:
    // after each telling the row is found again, and its painting stops once it went.
    const Row* row = &rows_[static_cast<std::size_t>(index)];
    const std::uint64_t serial = row->serial;
    // This also renews `row`: the vector may have moved its rows during a notification, and the
    // old pointer must not be read after one.
    const auto stillThere = [&] { return (row = Still(index, serial)) != nullptr; };
    // Without the focus a selection is highlighted just with LVS_SHOWSELALWAYS. The parent is
    // still told CDIS_SELECTED in uItemState, whatever the colours are.
    const bool selected = (row->state & LVIS_SELECTED) != 0 && (Focused() || HasStyle(LVS_SHOWSELALWAYS));
    NMLVCUSTOMDRAW item{};
    item.nmcd.hdc = dc;
    item.nmcd.rc = ItemRect(index);
    item.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
    item.nmcd.uItemState = ((row->state & LVIS_SELECTED) != 0 ? CDIS_SELECTED : 0) |
                           ((row->state & LVIS_FOCUSED) != 0 ? CDIS_FOCUS : 0) | (index == hot_ ? CDIS_HOT : 0);
    item.nmcd.lItemlParam = row->data;
    // The colours are offered to the parent as a start, and what it leaves in the structure is
    // used for the cells below.
    item.clrText = selected ? painter.Colours().highlightText : textColour_;
    item.clrTextBk = selected ? painter.Colours().highlight : CLR_DEFAULT;
    if (!draw.BeginItem(item.nmcd) || !stillThere())
        return;
    const bool perCell = draw.WantsItems() && (draw.ItemAnswer() & CDRF_NOTIFYSUBITEMDRAW) != 0;
    const bool fullRow = (extended_ & LVS_EX_FULLROWSELECT) != 0;
    // With no columns one turn is still made, for a first cell that then has no width.
    const int columns = std::max(1, static_cast<int>(geometry.titles.size()));
    for (int column = 0; column < columns; ++column) {
        RECT cell = CellRect(index, column);
        item.iSubItem = column;
        if (perCell) {
            item.nmcd.rc = cell;
            item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
            item.nmcd.hdc = dc;
            // The parent is asked for the cell when it requested this in its answer for the row.
            // The structure is not reset between cells, so colours it sets for one cell also hold
            // for the next unless it changes them.
            const bool skipped = (NotifyParent(Window(), item.nmcd.hdr, NM_CUSTOMDRAW) & CDRF_SKIPDEFAULT) != 0;
            if (!stillThere())
                return;
            if (skipped)
                continue;
        }
        // Check box and icon each take their room from the reading start of the first cell, so
        // that the fill, the icon and the text that follow do not overlap the box.
        if (column == 0 && (extended_ & LVS_EX_CHECKBOXES) != 0) {
            const RECT box = CheckBoxRect(index);
            painter.CheckBox(box, (row->state & LVIS_STATEIMAGEMASK) == Checked ? BST_CHECKED : BST_UNCHECKED, Enabled(),
                             false, Mirrored());
            if (Mirrored())
                cell.right = box.left;
            else
                cell.left = box.right;
        }
        if (item.clrTextBk != CLR_DEFAULT && (column == 0 || fullRow))
            painter.Fill(cell, item.clrTextBk);
        if (column == 0 && images_[LVSIL_SMALL] != nullptr) {
            const RECT icon = IconRect(index);
            // A negative image draws nothing, but the icon's room is still taken, which keeps the
            // labels in line.
            if (row->image >= 0)
                ImageList_Draw(images_[LVSIL_SMALL], row->image, dc, icon.left, icon.top, ILD_TRANSPARENT);
            if (Mirrored())
                cell.right = icon.left;
            else
                cell.left = icon.right;
        }
        // The editor covers this label, so its text is left out.
        if (column == 0 && index == editing_)
            continue;
        RECT label{cell.left + CellMargin, cell.top, cell.right - CellMargin, cell.bottom};
        // The geometry may have been renewed with fewer columns while the parent was asked, so the
        // format is looked up with a check.
        const int format =
            column < static_cast<int>(geometry.formats.size()) ? geometry.formats[static_cast<std::size_t>(column)] : HDF_LEFT;
        // Left and right are the reading start and end.
        const UINT start = Mirrored() ? DT_RIGHT : DT_LEFT;
        const UINT end = Mirrored() ? DT_LEFT : DT_RIGHT;
        const UINT align = (format == HDF_RIGHT ? end : format == HDF_CENTER ? DT_CENTER : start) | ReadingOrder();
        // The row's colour reaches the other cells with full-row selection or when the parent
        // draws by cell; otherwise they keep the list's text colour, as their background is not
        // highlighted either.
        const COLORREF colour = (column == 0 || fullRow || perCell) ? item.clrText : textColour_;
        // Asking for the text may notify the parent, so the row is checked once more before
        // anything is drawn from it.
        const std::u16string text = TextOf(index, column);
        if (!stillThere())
            return;
        painter.Text(label, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align,
                     Enabled() ? colour : painter.Colours().grayText);
    }
    if ((extended_ & LVS_EX_GRIDLINES) != 0) {
        const RECT bounds = ItemRect(index);
        painter.Fill(RECT{bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom}, painter.Colours().border);
    }
    if ((row->state & LVIS_FOCUSED) != 0 && Focused())
        painter.Focus(fullRow ? ItemRect(index) : CellRect(index, 0));
    // The rectangle may still be that of the last cell, so it is set back to the whole row before
    // the parent hears that the row is done.
    item.nmcd.rc = ItemRect(index);
    draw.EndItem(item.nmcd);
}

} // namespace platform
