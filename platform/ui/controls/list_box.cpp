/*
 * Keeps a list's rows and answers the LB_ messages that add, find, select and measure them, as
 * well as the mouse, wheel and keys that move through them. A single selection lives in current_,
 * a multiple one in each item's flag, and caret_ marks the row with the focus. Scrolling goes by
 * whole rows: top_ is the first one shown, SetTop keeps it in range and UpdateScrollBar passes it
 * to the window's bar. LB_ messages change the selection silently, while UserSelect also tells the
 * parent. As a combo box's drop-down the list also follows the mouse and reports a pick or a
 * cancel.
 */
#include "platform/ui/controls/list_box.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>

namespace platform {

ListBox::ListBox(HWND window, bool dropList)
    : Control(window), itemHeight_(LineHeight(Font())), dropList_(dropList) {}

// Either style moves the selection from current_ to the flags of the items. LB_SETCURSEL and
// LB_SELECTSTRING then answer LB_ERR.
bool ListBox::Multiple() const {
    return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

LRESULT ListBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        // Without this a dialog would keep the arrow keys for moving between its controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        std::u16string text = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        if (message == LB_ADDSTRING) {
            // Sorting applies to LB_ADDSTRING alone; LB_INSERTSTRING puts the text where it was
            // asked to, whatever the style.
            const int position = HasStyle(LBS_SORT) ? SortedPosition(text) : Count();
            return Insert(position, std::move(text));
        }
        const int index = static_cast<int>(wParam);
        if (index > Count())
            return LB_ERR;
        // A negative index appends, as does one equal to the count; anything above that was
        // refused.
        return Insert(index < 0 ? Count() : index, std::move(text));
    }
    case LB_DELETESTRING: {
        if (!Valid(wParam))
            return LB_ERR;
        const int index = static_cast<int>(wParam);
        items_.erase(items_.begin() + index);
        // The selection stays with its item: with current_ at 3, deleting row 1 makes it 2,
        // deleting row 3 clears it and deleting row 5 leaves it.
        if (current_ == index)
            current_ = -1;
        else if (current_ > index)
            --current_;
        // Deleting the caret's own row leaves the caret on the row that moves up. If that was the
        // last of 4 rows, it goes from 3 to 2, and in an empty list it rests at 0.
        caret_ = std::clamp(caret_ > index ? caret_ - 1 : caret_, 0, std::max(0, Count() - 1));
        // The same value is sent through the clamp again, since a shorter list may no longer reach
        // this far down. SetTop does nothing when the position holds, so the bar still needs its
        // own update for the new count.
        SetTop(top_);
        UpdateScrollBar();
        Invalidate();
        return Count();
    }
    case LB_RESETCONTENT:
        items_.clear();
        current_ = -1;
        caret_ = top_ = 0;
        hot_ = -1;
        UpdateScrollBar();
        Invalidate();
        return 0;
    case LB_GETCOUNT:
        return Count();
    case LB_GETTEXT:
        if (!Valid(wParam) || lParam == 0)
            return LB_ERR;
        {
            const std::u16string& text = items_[wParam].text;
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // The message carries no buffer size. The caller must provide room for the length
            // LB_GETTEXTLEN gives plus the terminator.
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = u'\0';
            return static_cast<LRESULT>(text.size());
        }
    case LB_GETTEXTLEN:
        return Valid(wParam) ? static_cast<LRESULT>(items_[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA:
        return Valid(wParam) ? items_[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
        if (!Valid(wParam))
            return LB_ERR;
        items_[wParam].data = lParam;
        return LB_OKAY;
    case LB_GETCURSEL:
        // With multiple selection there is no single current row, so the caret stands in for it.
        // In an empty list the caret is 0, which is not below the count, and the answer is LB_ERR.
        if (Multiple())
            return caret_ < Count() ? caret_ : LB_ERR;
        return current_;
    case LB_SETCURSEL: {
        if (Multiple())
            return LB_ERR;
        const int index = static_cast<int>(wParam);
        // Any index out of range clears the selection, but only -1 counts as asking for that and
        // succeeds.
        if (index < 0 || index >= Count()) {
            SetCurrent(-1);
            return index == -1 ? 0 : LB_ERR;
        }
        SetCurrent(index);
        EnsureVisible(index);
        return index;
    }
    case LB_GETSEL:
        return Valid(wParam) ? (Multiple() ? items_[wParam].selected : static_cast<int>(wParam) == current_)
                             : LB_ERR;
    case LB_SETSEL: {
        if (!Multiple())
            return LB_ERR;
        // Here the index comes in lParam and the new state in wParam. An index of -1 means all
        // rows.
        const int index = static_cast<int>(lParam);
        if (index == -1) {
            for (int i = 0; i < Count(); ++i)
                SetSelected(i, wParam != 0);
            return LB_OKAY;
        }
        if (!Valid(static_cast<WPARAM>(index)))
            return LB_ERR;
        SetSelected(index, wParam != 0);
        return LB_OKAY;
    }
    case LB_GETSELCOUNT:
        if (!Multiple())
            return LB_ERR;
        return std::count_if(items_.begin(), items_.end(), [](const Item& item) { return item.selected; });
    case LB_GETSELITEMS: {
        if (!Multiple() || lParam == 0)
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int written = 0;
        // wParam is the number of places in the caller's array. Rows are written in ascending
        // order until it is full, and the answer is how many were written.
        for (int i = 0; i < Count() && written < static_cast<int>(wParam); ++i) {
            if (items_[static_cast<std::size_t>(i)].selected)
                out[written++] = i;
        }
        return written;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return Find(static_cast<int>(wParam), lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"",
                    message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        const LRESULT found = Find(static_cast<int>(wParam),
                                   lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"", false);
        if (found == LB_ERR || Multiple())
            return LB_ERR;
        SetCurrent(static_cast<int>(found));
        EnsureVisible(static_cast<int>(found));
        return found;
    }
    case LB_GETTOPINDEX:
        return top_;
    case LB_SETTOPINDEX:
        // An empty list accepts any index, which SetTop then brings to 0.
        if (Count() > 0 && !Valid(wParam))
            return LB_ERR;
        SetTop(static_cast<int>(wParam));
        return LB_OKAY;
    case LB_GETCARETINDEX:
        return caret_;
    case LB_SETCARETINDEX:
        if (!Valid(wParam))
            return LB_ERR;
        caret_ = static_cast<int>(wParam);
        EnsureVisible(caret_);
        Invalidate();
        return LB_OKAY;
    case LB_GETITEMHEIGHT:
        return itemHeight_;
    case LB_SETITEMHEIGHT:
        // A height of 0 must not get in: VisibleItems and ItemAt divide by it.
        if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255)
            return LB_ERR;
        itemHeight_ = LOWORD(lParam);
        UpdateScrollBar();
        Invalidate();
        return LB_OKAY;
    case LB_GETITEMRECT:
        if (!Valid(wParam) || lParam == 0)
            return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(static_cast<int>(wParam));
        return LB_OKAY;
    case LB_ITEMFROMPOINT: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int index = ItemAt(point);
        const RECT area = ListArea();
        // Off the rows, the answer is the last row with 1 in the high word: below the end of 5
        // rows, that is row 4 and 1.
        const bool outside = index < 0 || !PtInRect(&area, point);
        return MAKELRESULT(static_cast<WORD>(index < 0 ? std::max(0, Count() - 1) : index), outside ? 1 : 0);
    }
    case WM_SETFONT: {
        // Measured from the message's own font, because the base class has not been handed it yet.
        // The bar follows afterwards, as a different number of rows now fits.
        itemHeight_ = LineHeight(wParam != 0 ? reinterpret_cast<HFONT>(wParam)
                                             : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        const LRESULT result = Control::Handle(message, wParam, lParam);
        UpdateScrollBar();
        return result;
    }
    case WM_SHOWWINDOW:
        // Forgetting the row under the mouse lets a drop-down open with its current row
        // highlighted, not the one last hovered.
        hot_ = -1;
        return Control::Handle(message, wParam, lParam);
    case WM_SIZE:
        UpdateScrollBar();
        return Control::Handle(message, wParam, lParam);
    case WM_SETFOCUS:
        Invalidate();
        NotifyUser(LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Invalidate();
        NotifyUser(LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The scroll bar is asked first, so a press it takes does not also select a row.
        if (verticalBar_.Press(Window(), point))
            return 0;
        // A drop-down leaves the focus where it is.
        if (!DropList())
            SetFocus(Window());
        const int index = ItemAt(point);
        if (index >= 0)
            UserSelect(index);
        return 0;
    }
    case WM_LBUTTONUP:
        if (verticalBar_.Release(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        // The press has already selected its row. The pick is reported on release, and letting go
        // off the rows reports nothing.
        if (DropList() && ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0)
            NotifyParentCommand(Window(), PickedCode);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0)
            NotifyUser(LBN_DBLCLK);
        return 0;
    case WM_MOUSEMOVE: {
        if (verticalBar_.Move(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        if (!DropList())
            return 0;
        const int index = ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Repaints only when the row changes, not for every pixel moved. Off the rows hot_ becomes
        // -1 and the highlight goes back to current_.
        if (index != hot_) {
            hot_ = index;
            Invalidate();
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        verticalBar_.CaptureLost();
        return Control::Handle(message, wParam, lParam);
    case WM_MOUSEWHEEL:
        // The cast to short keeps the sign: a turn of -120 would otherwise read as 65416.
        SetTop(top_ + wheel_.RowsFor(static_cast<short>(HIWORD(wParam)), VisibleItems()));
        return 0;
    case WM_VSCROLL: {
        ScrollModel model = WindowScrollModel(Window(), SB_VERT);
        SetTop(ScrolledPosition(model, LOWORD(wParam), HIWORD(wParam)));
        return 0;
    }
    case WM_KEYDOWN: {
        // Tested before the empty check, so that a drop-down without rows can still be closed from
        // the keyboard.
        if (DropList() && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            NotifyParentCommand(Window(), wParam == VK_RETURN ? PickedCode : CancelledCode);
            return 0;
        }
        if (Count() == 0)
            return 0;
        if (wParam == VK_SPACE) {
            if (HasStyle(LBS_MULTIPLESEL))
                UserSelect(caret_);
            return 0;
        }
        // Keys move from the caret with multiple selection and from current_ otherwise. An empty
        // result means the key moves nothing.
        const auto moved = RowAfterKey(static_cast<UINT>(wParam), Multiple() ? caret_ : current_, Count(), VisibleItems());
        if (!moved)
            return 0;
        const int to = *moved;
        if (Multiple()) {
            // Only the caret moves here; the flags of the items stay as they are.
            caret_ = to;
            EnsureVisible(to);
            Invalidate();
            return 0;
        }
        if (to != current_)
            UserSelect(to);
        return 0;
    }
    case WM_CHAR: {
        // Enter, Escape and Backspace also arrive as characters, all below 0x20, and must not
        // start a search.
        if (Count() == 0 || Multiple() || wParam < 0x20)
            return 0;
        // The search starts after the current row, so typing a letter again steps through its
        // matches: with "apple", "avocado" and "beet" and row 0 current, "a" goes to row 1 and the
        // next "a" back to row 0.
        const LRESULT found = Find(current_, std::u16string(1, static_cast<char16_t>(wParam)), false);
        if (found != LB_ERR && found != current_)
            UserSelect(static_cast<int>(found));
        return 0;
    }
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// `index` must lie between 0 and the count. A selected row at or after it moves down by one and
// stays selected; -1 is below any index and stays.
LRESULT ListBox::Insert(int index, std::u16string text) {
    items_.insert(items_.begin() + index, Item{std::move(text), 0, false});
    if (current_ >= index)
        ++current_;
    UpdateScrollBar();
    Invalidate();
    return index;
}

// A binary search, so it relies on the items already being in order of their folded text. Case
// makes no difference to the place, and the comparison is by UTF-16 units, not by the rules of a
// language.
int ListBox::SortedPosition(const std::u16string& text) const {
    const std::u16string key = FoldCase(text);
    // After the equal ones, so equal texts keep the order they came in.
    const auto after = std::upper_bound(items_.begin(), items_.end(), key,
                                        [](const std::u16string& value, const Item& item) {
                                            return value < FoldCase(item.text);
                                        });
    return static_cast<int>(after - items_.begin());
}

LRESULT ListBox::Find(int after, const std::u16string& text, bool exact) const {
    if (Count() == 0)
        return LB_ERR;
    const std::u16string key = FoldCase(text);
    // The search starts after `after` and wraps round to it.
    const int first = after < 0 || after >= Count() ? 0 : after + 1;
    // With 5 rows and `after` at 2 the order is 3, 4, 0, 1, 2, so the starting row itself is tried
    // last and can still be the answer.
    for (int step = 0; step < Count(); ++step) {
        const int index = (first + step) % Count();
        const std::u16string candidate = FoldCase(items_[static_cast<std::size_t>(index)].text);
        // For a prefix, compare looks at no more than key.size() characters; a text shorter than
        // the key simply does not match.
        if (exact ? candidate == key : candidate.compare(0, key.size(), key) == 0)
            return index;
    }
    return LB_ERR;
}

// Takes -1 or a valid row. The caret follows a new selection but stays put when the selection is
// cleared.
void ListBox::SetCurrent(int index) {
    if (index == current_)
        return;
    current_ = index;
    if (index >= 0)
        caret_ = index;
    Invalidate();
}

void ListBox::SetSelected(int index, bool selected) {
    auto& item = items_[static_cast<std::size_t>(index)];
    if (item.selected == selected)
        return;
    item.selected = selected;
    Invalidate();
}

// Selection by the user, as opposed to LB_ messages. With LBS_NOSEL not even the caret moves.
void ListBox::UserSelect(int index) {
    if (HasStyle(LBS_NOSEL))
        return;
    caret_ = index;
    EnsureVisible(index);
    if (Multiple()) {
        // The state changes before the parent is told, so a handler that asks for the selection
        // gets the new one.
        SetSelected(index, !items_[static_cast<std::size_t>(index)].selected);
        NotifyUser(LBN_SELCHANGE);
        return;
    }
    // Choosing the current row again is no change and is not reported, whereas with multiple
    // selection each call toggles the row and is.
    if (index == current_)
        return;
    SetCurrent(index);
    NotifyUser(LBN_SELCHANGE);
}

void ListBox::NotifyUser(WORD code) {
    // A drop-down list always reports to its combo box.
    if (HasStyle(LBS_NOTIFY) || DropList())
        NotifyParentCommand(Window(), code);
}

// The room left for rows once the border and the vertical bar are taken off. Painting, hit testing
// and page sizes all start from it.
RECT ListBox::ListArea() const {
    RECT area = Client();
    if (HasStyle(WS_BORDER)) {
        area.left += 1;
        area.top += 1;
        area.right -= 1;
        area.bottom -= 1;
    }
    if (HasStyle(WS_VSCROLL))
        area = WithoutVerticalBar(area, ExStyle());
    return area;
}

// Counts whole rows: 100 pixels with rows of 16 give 6. It is at least 1, so a very low list still
// has a page to scroll by.
int ListBox::VisibleItems() const {
    const RECT area = ListArea();
    return std::max(1, static_cast<int>(area.bottom - area.top) / itemHeight_);
}

// Does not check that the row is in view; one above top_ gets a rectangle above the area. With
// top_ at 3 and rows of 16, row 5 starts 32 pixels down.
RECT ListBox::ItemRect(int index) const {
    const RECT area = ListArea();
    const int top = area.top + (index - top_) * itemHeight_;
    return RECT{area.left, top, area.right, top + itemHeight_};
}

int ListBox::ItemAt(POINT point) const {
    const RECT area = ListArea();
    if (point.x < area.left || point.x >= area.right || point.y < area.top || point.y >= area.bottom)
        return -1;
    // Counts a row cut off at the bottom too, so it can be clicked. Blank space after the last row
    // gives -1.
    const int index = top_ + (point.y - area.top) / itemHeight_;
    return index < Count() ? index : -1;
}

// Scrolls no further than needed: with 5 rows visible from 0, asking for row 7 makes 3 the top,
// which puts row 7 at the bottom.
void ListBox::EnsureVisible(int index) {
    if (index < top_)
        SetTop(index);
    else if (index >= top_ + VisibleItems())
        SetTop(index - VisibleItems() + 1);
}

void ListBox::SetTop(int index) {
    // The last page stays full: 10 rows with 4 visible stop at 6. When all rows fit, the top is 0.
    const int top = std::clamp(index, 0, std::max(0, Count() - VisibleItems()));
    if (top == top_)
        return;
    top_ = top;
    UpdateScrollBar();
    Invalidate();
}

void ListBox::UpdateScrollBar() {
    if (!HasStyle(WS_VSCROLL))
        return;
    // The highest position a bar reaches is its maximum less the page plus 1. For 10 rows with 4
    // visible that is 9 - 4 + 1 = 6, the same limit as in SetTop.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count() - 1),
                    static_cast<UINT>(VisibleItems()), top_, 0};
    SetScrollInfo(Window(), SB_VERT, &info, FALSE);
}

void ListBox::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    // Has to come before the rows, since PaintItem reads the text colour back from the DC.
    HBRUSH brush = ColoursFromParent(WM_CTLCOLORLISTBOX, dc, painter.Colours().text, painter.Colours().window);
    if (brush != nullptr)
        painter.Fill(client, brush);
    else
        painter.Fill(client, painter.Colours().window);
    if (HasStyle(WS_BORDER))
        painter.Frame(client, painter.Colours().border);
    if (HasStyle(WS_VSCROLL))
        PaintScrollBar(dc, WindowScrollBarRect(Window(), SB_VERT), WindowScrollModel(Window(), SB_VERT), true);
    const RECT area = ListArea();
    // The clip must not outlast the rows, so the DC's state is saved here and restored after the
    // loop.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // Goes one row past the whole ones, to show the part of a row that fits at the bottom; the
    // clip cuts off the rest.
    for (int index = top_; index < Count() && index <= top_ + VisibleItems(); ++index)
        PaintItem(dc, index, ItemRect(index));
    RestoreDC(dc, saved);
}

void ListBox::PaintItem(HDC dc, int index, const RECT& rect) {
    const Item& item = items_[static_cast<std::size_t>(index)];
    // In a drop-down the row under the mouse takes over the highlight, while current_ keeps the
    // real choice.
    const bool selected = DropList() && hot_ >= 0 ? index == hot_ : Multiple() ? item.selected : index == current_;
    const bool focused = Focused() && index == caret_;
    // The parent draws the row entirely, so nothing of the default look follows. `draw` can live
    // on the stack because SendMessageW returns only when the parent is done.
    if (HasStyle(LBS_OWNERDRAWFIXED)) {
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_LISTBOX;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID(Window()));
        draw.itemID = static_cast<UINT>(index);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = (selected ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (Enabled() ? 0 : ODS_DISABLED);
        draw.hwndItem = Window();
        draw.hDC = dc;
        draw.rcItem = rect;
        draw.itemData = static_cast<ULONG_PTR>(item.data);
        if (HWND parent = GetParent(Window()))
            SendMessageW(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
        return;
    }
    FlatPainter painter(dc);
    // An enabled row uses the colour left in the DC by Paint; selection then overrides both this
    // and the gray.
    COLORREF text = Enabled() ? GetTextColor(dc) : painter.Colours().grayText;
    if (selected) {
        painter.Fill(rect, painter.Colours().highlight);
        text = painter.Colours().highlightText;
    }
    RECT label = rect;
    label.left += 2;
    label.right -= 2;
    const UINT align = RightAligned() ? DT_RIGHT : DT_LEFT;
    painter.Text(label, item.text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align | ReadingOrder(), text);
    // Drawn last, so the highlight does not cover it.
    if (focused)
        painter.Focus(rect);
}

} // namespace platform
