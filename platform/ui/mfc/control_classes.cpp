/*
 * Translates method calls on the standard control wrappers into window messages, or into scroll
 * bar API calls, aimed at m_hWnd. Selection, text, item data and colours live in the control, so a
 * getter asks the window anew instead of reading a cached copy. The Create methods hand a window
 * class name to CWnd::Create, and the other methods need the window to exist. List boxes and combo
 * boxes share item handling through a table of message numbers, while list and tree views pack
 * their arguments into item structures whose mask says which fields count.
 */
#include "platform/ui/mfc/control_classes.h"

#include "platform/ui/mfc/cimage_list.h"

#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <cstring>

namespace {

// SendMessageW returns after the control has handled the message, which is why callers can pass
// addresses of their own local variables. The meaning of the result depends on the message, and
// callers narrow it themselves.
LRESULT Send(const CWnd* control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(control->m_hWnd, message, wParam, lParam);
}

// Passes the pointer itself without copying, so the text must stay valid for the length of the
// call.
LPARAM Text(LPCWSTR text) {
    return reinterpret_cast<LPARAM>(text);
}

// A negative index is sign-extended: -1 becomes a WPARAM with every bit set and turns back into -1
// when narrowed to int. Messages that use -1 as "none" or "from the start" depend on this.
WPARAM Index(int index) {
    return static_cast<WPARAM>(index);
}

} // namespace

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_BUTTON, caption, style, rect, parent, id);
}

// The standard values are 0 for unchecked, 1 for checked and 2 for the indeterminate state of
// three-state buttons.
int CButton::GetCheck() const {
    return static_cast<int>(Send(this, BM_GETCHECK));
}

void CButton::SetCheck(int check) {
    Send(this, BM_SETCHECK, static_cast<WPARAM>(check));
}

UINT CButton::GetState() const {
    return static_cast<UINT>(Send(this, BM_GETSTATE));
}

// Changes the pressed look of the button and leaves its check state alone.
void CButton::SetState(BOOL highlight) {
    Send(this, BM_SETSTATE, static_cast<WPARAM>(highlight));
}

// Reads the window style rather than sending a message. The low 16 bits hold the button's own
// styles; the high bits are general window styles such as WS_VISIBLE and are masked off.
UINT CButton::GetButtonStyle() const {
    return static_cast<UINT>(GetStyle() & 0xFFFF);
}

void CButton::SetButtonStyle(UINT style, BOOL redraw) {
    Send(this, BM_SETSTYLE, style, redraw);
}

// Returns the image that was set before, or null. Neither the old nor the new bitmap is deleted
// here, so both remain the caller's concern.
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(Send(this, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

HICON CButton::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(Send(this, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_EDIT, u"", style, rect, parent, id);
}

// Uses the two output pointers because the message's packed return value has just 16 bits for each
// position. The end is one past the last selected character, so equal values mean a bare caret.
void CEdit::GetSel(int& start, int& end) const {
    DWORD from = 0;
    DWORD to = 0;
    Send(this, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    start = static_cast<int>(from);
    end = static_cast<int>(to);
}

// Setting the selection does not scroll by itself, so the caret is brought into view by a second
// message unless noScroll is set. A range of 0 to -1 selects the whole text.
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    Send(this, EM_SETSEL, Index(start), end);
    if (!noScroll)
        Send(this, EM_SCROLLCARET);
}

// With no selection the text goes in at the caret. A zero canUndo means the user can't undo the
// replacement.
void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo) {
    Send(this, EM_REPLACESEL, static_cast<WPARAM>(canUndo), Text(text));
}

void CEdit::LimitText(int limit) {
    Send(this, EM_LIMITTEXT, Index(limit));
}

UINT CEdit::GetLimitText() const {
    return static_cast<UINT>(Send(this, EM_GETLIMITTEXT));
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return static_cast<BOOL>(Send(this, EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
}

// A character of 0 turns masking off and shows the text as typed.
void CEdit::SetPasswordChar(WCHAR character) {
    Send(this, EM_SETPASSWORDCHAR, character);
}

WCHAR CEdit::GetPasswordChar() const {
    return static_cast<WCHAR>(Send(this, EM_GETPASSWORDCHAR));
}

BOOL CEdit::GetModify() const {
    return static_cast<BOOL>(Send(this, EM_GETMODIFY));
}

void CEdit::SetModify(BOOL modified) {
    Send(this, EM_SETMODIFY, static_cast<WPARAM>(modified));
}

BOOL CEdit::CanUndo() const {
    return static_cast<BOOL>(Send(this, EM_CANUNDO));
}

BOOL CEdit::Undo() {
    return static_cast<BOOL>(Send(this, EM_UNDO));
}

void CEdit::EmptyUndoBuffer() {
    Send(this, EM_EMPTYUNDOBUFFER);
}

void CEdit::Copy() {
    Send(this, WM_COPY);
}

void CEdit::Cut() {
    Send(this, WM_CUT);
}

void CEdit::Paste() {
    Send(this, WM_PASTE);
}

void CEdit::Clear() {
    Send(this, WM_CLEAR);
}

int CEdit::GetLineCount() const {
    return static_cast<int>(Send(this, EM_GETLINECOUNT));
}

// Gives the character index at which the line starts; line -1 stands for the line holding the
// caret.
int CEdit::LineIndex(int line) const {
    return static_cast<int>(Send(this, EM_LINEINDEX, Index(line)));
}

// Takes the index of a character in the line, not a line number. Convert with LineIndex first, as
// GetLine does.
int CEdit::LineLength(int index) const {
    return static_cast<int>(Send(this, EM_LINELENGTH, Index(index)));
}

int CEdit::LineFromChar(int index) const {
    return static_cast<int>(Send(this, EM_LINEFROMCHAR, Index(index)));
}

// Measures the line, then copies it. LineIndex turns the line number into the character index that
// LineLength expects.
std::u16string CEdit::GetLine(int line) const {
    const int length = LineLength(LineIndex(line));
    // EM_GETLINE reads the buffer's size from its first character.
    std::u16string text(static_cast<std::size_t>(std::max(length, 1)), u'\0');
    // Carries the capacity into the call and is overwritten by the text. A 12-character line gets
    // a 12-character buffer with 12 in front; an empty line still needs one character to hold the
    // 0.
    text[0] = static_cast<char16_t>(length);
    const LRESULT copied = Send(this, EM_GETLINE, Index(line), reinterpret_cast<LPARAM>(text.data()));
    // The message adds no terminator, so the copied count alone decides the final length. A
    // negative result gives an empty string.
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

// Both coordinates travel as 16-bit halves of one lParam. The reply is returned whole; the
// standard message puts the character index in the low word and the line in the high word.
int CEdit::CharFromPos(POINT point) const {
    return static_cast<int>(
        Send(this, EM_CHARFROMPOS, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y))));
}

// The casts to short keep the sign, since a character scrolled out of view can have negative
// coordinates: 0xFFF6 must read as -10 and not as 65526.
POINT CEdit::PosFromChar(UINT index) const {
    const LRESULT at = Send(this, EM_POSFROMCHAR, index);
    return POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
}

void CEdit::GetRect(LPRECT rect) const {
    Send(this, EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect));
}

// The message wants characters in wParam and lines in lParam, the reverse of this method's
// parameter order. Negative values scroll back.
void CEdit::LineScroll(int lines, int chars) {
    Send(this, EM_LINESCROLL, Index(chars), lines);
}

int CEdit::GetFirstVisibleLine() const {
    return static_cast<int>(Send(this, EM_GETFIRSTVISIBLELINE));
}

// Both flags are set, so both margins are replaced. To change one, pass the current value for the
// other.
void CEdit::SetMargins(UINT left, UINT right) {
    Send(this, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
         MAKELPARAM(static_cast<WORD>(left), static_cast<WORD>(right)));
}

// Hides the free function of the same name in this class and in the list box and combo box. It
// narrows the result to int, so anything of pointer size must call SendMessageW directly.
int CItemListWnd::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return static_cast<int>(SendMessageW(m_hWnd, message, wParam, lParam));
}

// The caller names the message that fetches the text, while the one that measures it comes from
// the table.
std::u16string CItemListWnd::ItemText(UINT textMessage, int index) const {
    const int length = Send(messages_.textLength, Index(index));
    // A negative length is the control's error reply, for example for an index out of range.
    if (length < 0)
        return {};
    // One extra character makes room for the terminator and is cut off again: a 5-character item
    // uses a buffer of 6.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    Send(textMessage, Index(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Returns the index the item received. In a sorted control this depends on the text and need not
// be the end, so use the result when attaching item data.
int CItemListWnd::AddString(LPCWSTR text) {
    return Send(messages_.add, 0, Text(text));
}

// Index -1 appends. Unlike AddString, inserting does not follow the control's sort order.
int CItemListWnd::InsertString(int index, LPCWSTR text) {
    return Send(messages_.insert, Index(index), Text(text));
}

// Returns the number of items left. Later items move down by one, so delete several from the
// highest index to the lowest.
int CItemListWnd::DeleteString(UINT index) {
    return Send(messages_.remove, index);
}

void CItemListWnd::ResetContent() {
    Send(messages_.reset);
}

int CItemListWnd::GetCount() const {
    return Send(messages_.count);
}

// Gives -1 when nothing is selected.
int CItemListWnd::GetCurSel() const {
    return Send(messages_.getSelection);
}

// Index -1 clears the selection, and the reply is then -1 although nothing went wrong.
int CItemListWnd::SetCurSel(int index) {
    return Send(messages_.setSelection, Index(index));
}

// Bypasses the member Send, whose int result would cut a pointer stored as item data in half on
// 64-bit builds.
DWORD_PTR CItemListWnd::GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessageW(m_hWnd, messages_.getData, Index(index), 0));
}

int CItemListWnd::SetItemData(int index, DWORD_PTR data) {
    return Send(messages_.setData, Index(index), static_cast<LPARAM>(data));
}

// Matches the start of an item's text. The search begins after the given index and wraps round, so
// -1 covers the list from its first item.
int CItemListWnd::FindString(int after, LPCWSTR text) const {
    return Send(messages_.find, Index(after), Text(text));
}

// Differs from FindString in that the whole text must match, not just its beginning.
int CItemListWnd::FindStringExact(int after, LPCWSTR text) const {
    return Send(messages_.findExact, Index(after), Text(text));
}

// Searches as FindString does and also selects the item it finds.
int CItemListWnd::SelectString(int after, LPCWSTR text) {
    return Send(messages_.select, Index(after), Text(text));
}

int CItemListWnd::GetItemHeight(int index) const {
    return Send(messages_.getItemHeight, Index(index));
}

int CItemListWnd::SetItemHeight(int index, UINT height) {
    return Send(messages_.setItemHeight, Index(index), height);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTBOX, u"", style, rect, parent, id);
}

int CListBox::GetSel(int index) const {
    return static_cast<int>(Send(LB_GETSEL, Index(index)));
}

// The flag goes in wParam and the index in lParam, the other way round from GetSel. In a
// multiple-selection list box, index -1 applies the flag to every item.
int CListBox::SetSel(int index, BOOL select) {
    return static_cast<int>(Send(LB_SETSEL, static_cast<WPARAM>(select), index));
}

int CListBox::GetSelCount() const {
    return static_cast<int>(Send(LB_GETSELCOUNT));
}

// count is the capacity of the items array, which the caller provides; GetSelCount tells how large
// it needs to be. The reply is the number of indices written.
int CListBox::GetSelItems(int count, int* items) const {
    return static_cast<int>(Send(LB_GETSELITEMS, Index(count), reinterpret_cast<LPARAM>(items)));
}

int CListBox::GetTopIndex() const {
    return static_cast<int>(Send(LB_GETTOPINDEX));
}

int CListBox::SetTopIndex(int index) {
    return static_cast<int>(Send(LB_SETTOPINDEX, Index(index)));
}

int CListBox::GetItemRect(int index, LPRECT rect) const {
    return static_cast<int>(Send(LB_GETITEMRECT, Index(index), reinterpret_cast<LPARAM>(rect)));
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_COMBOBOX, u"", style, rect, parent, id);
}

void CComboBox::ShowDropDown(BOOL show) {
    Send(CB_SHOWDROPDOWN, static_cast<WPARAM>(show));
}

BOOL CComboBox::GetDroppedState() const {
    return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE));
}

// The rectangle of the dropped list is in screen coordinates, so convert it before comparing it
// with client positions.
void CComboBox::GetDroppedControlRect(LPRECT rect) const {
    Send(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
}

int CComboBox::SetDroppedWidth(UINT width) {
    return static_cast<int>(Send(CB_SETDROPPEDWIDTH, width));
}

int CComboBox::GetDroppedWidth() const {
    return static_cast<int>(Send(CB_GETDROPPEDWIDTH));
}

BOOL CComboBox::SetMinVisibleItems(int count) {
    return static_cast<BOOL>(Send(CB_SETMINVISIBLE, Index(count)));
}

int CComboBox::GetMinVisible() const {
    return static_cast<int>(Send(CB_GETMINVISIBLE));
}

// Start in the low word and end in the high word, the same packing that SetEditSel sends.
DWORD CComboBox::GetEditSel() const {
    return static_cast<DWORD>(Send(CB_GETEDITSEL));
}

// Both ends are cut to 16 bits, so -1 is sent as 0xFFFF.
BOOL CComboBox::SetEditSel(int start, int end) {
    return static_cast<BOOL>(
        Send(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))));
}

BOOL CComboBox::LimitText(int limit) {
    return static_cast<BOOL>(Send(CB_LIMITTEXT, Index(limit)));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASS, u"", style, rect, parent, id);
}

// Packs both limits into one lParam as 16-bit halves. SetRange32 gives each limit a parameter of
// its own and suits larger values.
void CProgressCtrl::SetRange(short lower, short upper) {
    Send(this, PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    Send(this, PBM_SETRANGE32, Index(lower), upper);
}

// The message's own result is just one of the limits, chosen by the TRUE; both are taken from the
// structure instead.
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    Send(this, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

// Returns the position before the change, not the new one.
int CProgressCtrl::SetPos(int position) {
    return static_cast<int>(Send(this, PBM_SETPOS, Index(position)));
}

int CProgressCtrl::GetPos() const {
    return static_cast<int>(Send(this, PBM_GETPOS));
}

// A negative delta moves the bar back; Index keeps the sign on the way through wParam.
int CProgressCtrl::OffsetPos(int delta) {
    return static_cast<int>(Send(this, PBM_DELTAPOS, Index(delta)));
}

int CProgressCtrl::SetStep(int step) {
    return static_cast<int>(Send(this, PBM_SETSTEP, Index(step)));
}

// Advances by the amount given to SetStep. A step past the upper limit starts again from the lower
// one.
int CProgressCtrl::StepIt() {
    return static_cast<int>(Send(this, PBM_STEPIT));
}

COLORREF CProgressCtrl::SetBarColor(COLORREF colour) {
    return static_cast<COLORREF>(Send(this, PBM_SETBARCOLOR, 0, colour));
}

COLORREF CProgressCtrl::SetBkColor(COLORREF colour) {
    return static_cast<COLORREF>(Send(this, PBM_SETBKCOLOR, 0, colour));
}

// The interval is the time in milliseconds between animation updates. The bar needs the marquee
// style for this to show.
BOOL CProgressCtrl::SetMarquee(BOOL on, int interval) {
    return static_cast<BOOL>(Send(this, PBM_SETMARQUEE, static_cast<WPARAM>(on), interval));
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_SCROLLBAR, u"", style, rect, parent, id);
}

// SB_CTL says that the window is itself a scroll bar, not a window with bars on its edges. The
// leading :: is required here and below, because the method name hides the API function of the
// same name.
int CScrollBar::GetScrollPos() const {
    return ::GetScrollPos(m_hWnd, SB_CTL);
}

int CScrollBar::SetScrollPos(int position, BOOL redraw) {
    return ::SetScrollPos(m_hWnd, SB_CTL, position, redraw);
}

void CScrollBar::GetScrollRange(int* minimum, int* maximum) const {
    ::GetScrollRange(m_hWnd, SB_CTL, minimum, maximum);
}

void CScrollBar::SetScrollRange(int minimum, int maximum, BOOL redraw) {
    ::SetScrollRange(m_hWnd, SB_CTL, minimum, maximum, redraw);
}

// TRUE means that info was given. The scroll position returned by the API call is dropped.
BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO info, BOOL redraw) {
    if (info == nullptr)
        return FALSE;
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    return TRUE;
}

// Overwrites fMask with the requested mask but leaves cbSize as it is, so the caller must fill in
// cbSize beforehand.
BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) {
    if (info == nullptr)
        return FALSE;
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}

BOOL CScrollBar::EnableScrollBar(UINT arrows) {
    return ::EnableScrollBar(m_hWnd, SB_CTL, arrows);
}

void CScrollBar::ShowScrollBar(BOOL show) {
    ::ShowScrollBar(m_hWnd, SB_CTL, show);
}

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_HEADER, u"", style, rect, parent, id);
}

int CHeaderCtrl::GetItemCount() const {
    return static_cast<int>(Send(this, HDM_GETITEMCOUNT));
}

int CHeaderCtrl::InsertItem(int index, HDITEMW* item) {
    return static_cast<int>(Send(this, HDM_INSERTITEMW, Index(index), reinterpret_cast<LPARAM>(item)));
}

BOOL CHeaderCtrl::DeleteItem(int index) {
    return static_cast<BOOL>(Send(this, HDM_DELETEITEM, Index(index)));
}

// The structure works in both directions: its mask says which fields to fetch, and a text request
// also needs a buffer and its size filled in.
BOOL CHeaderCtrl::GetItem(int index, HDITEMW* item) const {
    return static_cast<BOOL>(Send(this, HDM_GETITEMW, Index(index), reinterpret_cast<LPARAM>(item)));
}

BOOL CHeaderCtrl::SetItem(int index, HDITEMW* item) {
    return static_cast<BOOL>(Send(this, HDM_SETITEMW, Index(index), reinterpret_cast<LPARAM>(item)));
}

BOOL CHeaderCtrl::GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(Send(this, HDM_GETITEMRECT, Index(index), reinterpret_cast<LPARAM>(rect)));
}

// Turns a position as seen from left to right into an item index. The two differ once columns have
// been dragged into another order.
int CHeaderCtrl::OrderToIndex(int order) const {
    return static_cast<int>(Send(this, HDM_ORDERTOINDEX, Index(order)));
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEW, u"", style, rect, parent, id);
}

// A negative width leaves LVCF_WIDTH out of the mask, so the control ignores cx and applies its
// own default.
int CListCtrl::InsertColumn(int index, LPCWSTR heading, int format, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | (width >= 0 ? LVCF_WIDTH : 0);
    column.fmt = format;
    column.cx = width;
    // The cast is needed because the same structure type also receives text in queries, so its
    // pointer is not const.
    column.pszText = const_cast<LPWSTR>(heading);
    return static_cast<int>(Send(this, LVM_INSERTCOLUMNW, Index(index), reinterpret_cast<LPARAM>(&column)));
}

BOOL CListCtrl::DeleteColumn(int index) {
    return static_cast<BOOL>(Send(this, LVM_DELETECOLUMN, Index(index)));
}

int CListCtrl::GetColumnWidth(int index) const {
    return static_cast<int>(Send(this, LVM_GETCOLUMNWIDTH, Index(index)));
}

// The width is sent as 16 bits. A special value such as -1, which asks for automatic sizing,
// arrives as 0xFFFF in the low word.
BOOL CListCtrl::SetColumnWidth(int index, int width) {
    return static_cast<BOOL>(Send(this, LVM_SETCOLUMNWIDTH, Index(index), MAKELPARAM(static_cast<WORD>(width), 0)));
}

int CListCtrl::InsertItem(const LVITEMW* item) {
    return static_cast<int>(Send(this, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

// The index returned can differ from the one requested, for instance in a sorted list, so use it
// for later calls on the row.
int CListCtrl::InsertItem(int index, LPCWSTR text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&item);
}

BOOL CListCtrl::SetItem(const LVITEMW* item) {
    return static_cast<BOOL>(Send(this, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::GetItem(LVITEMW* item) const {
    return static_cast<BOOL>(Send(this, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

// Needs no mask: this message takes the row from wParam and looks at the column and text alone.
// Column 0 is the item's own label.
BOOL CListCtrl::SetItemText(int index, int column, LPCWSTR text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(Send(this, LVM_SETITEMTEXTW, Index(index), reinterpret_cast<LPARAM>(&item)));
}

std::u16string CListCtrl::GetItemText(int index, int column) const {
    // Grows the buffer until the text fits.
    for (int capacity = 256;; capacity *= 2) {
        std::u16string text(static_cast<std::size_t>(capacity), u'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = capacity;
        const auto length = static_cast<int>(Send(this, LVM_GETITEMTEXTW, Index(index), reinterpret_cast<LPARAM>(&item)));
        // A result of capacity - 1 may be an exact fit or a cut-off text, so it counts as too
        // small. With 256 characters, 254 are accepted while 255 lead to another try with 512.
        if (length < capacity - 1) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
    }
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = static_cast<LPARAM>(data);
    return SetItem(&item);
}

// Returns 0 when the item can't be read, which looks the same as stored data of 0.
DWORD_PTR CListCtrl::GetItemData(int index) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

// Bits outside the mask keep their value. State 0 with LVIS_SELECTED as mask therefore deselects
// the row and leaves its focus and check mark alone.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    return static_cast<BOOL>(Send(this, LVM_SETITEMSTATE, Index(index), reinterpret_cast<LPARAM>(&item)));
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
    return static_cast<UINT>(Send(this, LVM_GETITEMSTATE, Index(index), static_cast<LPARAM>(mask)));
}

// The check mark is a state image: number 1 is the empty box and 2 the ticked one. The macro
// shifts the number into bits 12 to 15, giving 0x1000 or 0x2000.
BOOL CListCtrl::SetCheck(int index, BOOL check) {
    return SetItemState(index, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// A row without a state image reads as unchecked, because the comparison accepts image 2 alone.
BOOL CListCtrl::GetCheck(int index) const {
    return GetItemState(index, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? TRUE : FALSE;
}

BOOL CListCtrl::DeleteItem(int index) {
    return static_cast<BOOL>(Send(this, LVM_DELETEITEM, Index(index)));
}

// Hands over the whole batch in one message, with the row count in wParam and the address of the
// first row in lParam.
int CListCtrl::InsertItems(const std::vector<LVROWW>& rows) {
    return static_cast<int>(Send(this, LVM_INSERTITEMSW, rows.size(), reinterpret_cast<LPARAM>(rows.data())));
}

BOOL CListCtrl::DeleteItems(const std::vector<int>& indices) {
    return static_cast<BOOL>(Send(this, LVM_DELETEITEMS, indices.size(), reinterpret_cast<LPARAM>(indices.data())));
}

BOOL CListCtrl::SetItemOrder(const std::vector<int>& order) {
    return static_cast<BOOL>(Send(this, LVM_SETITEMORDER, order.size(), reinterpret_cast<LPARAM>(order.data())));
}

// Sizes the buffer from the current item count and then lets the reply set the final size, so the
// result holds as many values as the control reports.
std::vector<DWORD_PTR> CListCtrl::GetAllItemData() const {
    std::vector<LPARAM> values(static_cast<std::size_t>(GetItemCount()));
    values.resize(static_cast<std::size_t>(
        Send(this, LVM_GETITEMPARAMS, values.size(), reinterpret_cast<LPARAM>(values.data()))));
    // Built through iterators because the message fills LPARAM values while callers expect the
    // unsigned type, as in GetItemData.
    return std::vector<DWORD_PTR>(values.begin(), values.end());
}

// The request points at strings that already exist in the vector, one per item. The reply then
// sets the size of the result.
std::vector<std::u16string> CListCtrl::GetColumnTexts(int column) const {
    std::vector<std::u16string> texts(static_cast<std::size_t>(GetItemCount()));
    LVCOLUMNTEXTSW request;
    request.column = column;
    request.count = static_cast<int>(texts.size());
    request.taken = texts.data();
    texts.resize(static_cast<std::size_t>(Send(this, LVM_GETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&request))));
    return texts;
}

// Uses the request's given pointer where GetColumnTexts uses taken. The entries are plain
// pointers, so the texts must outlive the call.
BOOL CListCtrl::SetColumnTexts(int column, const std::vector<LPCWSTR>& texts) {
    LVCOLUMNTEXTSW request;
    request.column = column;
    request.count = static_cast<int>(texts.size());
    request.given = texts.data();
    return static_cast<BOOL>(Send(this, LVM_SETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&request)));
}

BOOL CListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(Send(this, LVM_DELETEALLITEMS));
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(Send(this, LVM_GETITEMCOUNT));
}

// The search excludes start itself, so -1 begins at the first row. Passing each result back in
// with LVNI_SELECTED visits the selected rows until -1 ends the loop.
int CListCtrl::GetNextItem(int start, int flags) const {
    return static_cast<int>(Send(this, LVM_GETNEXTITEM, Index(start), MAKELPARAM(static_cast<WORD>(flags), 0)));
}

UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(Send(this, LVM_GETSELECTEDCOUNT));
}

// The callback receives the data of the two items, not their indices, so give the rows
// distinguishing data through SetItemData before sorting. The parameter is passed to the callback
// unchanged.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR parameter) {
    return static_cast<BOOL>(Send(this, LVM_SORTITEMS, static_cast<WPARAM>(parameter), reinterpret_cast<LPARAM>(compare)));
}

BOOL CListCtrl::EnsureVisible(int index, BOOL partialOk) {
    return static_cast<BOOL>(Send(this, LVM_ENSUREVISIBLE, Index(index), partialOk));
}

// Gives the handle of the edit box that opens over the label, or null if editing did not start.
HWND CListCtrl::EditLabel(int index) {
    return reinterpret_cast<HWND>(Send(this, LVM_EDITLABELW, Index(index)));
}

// A wParam of 0 means no mask, so the whole extended style is replaced. To add one bit, combine it
// with GetExtendedStyle first.
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(Send(this, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(Send(this, LVM_GETEXTENDEDLISTVIEWSTYLE));
}

HWND CListCtrl::GetHeaderCtrl() const {
    return reinterpret_cast<HWND>(Send(this, LVM_GETHEADER));
}

int CListCtrl::SetHotItem(int index) {
    return static_cast<int>(Send(this, LVM_SETHOTITEM, Index(index)));
}

int CListCtrl::GetHotItem() const {
    return static_cast<int>(Send(this, LVM_GETHOTITEM));
}

// The left field carries the wanted part of the row, such as its bounds or label, into the call
// and is overwritten by the answer.
BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
    if (rect == nullptr)
        return FALSE;
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(Send(this, LVM_GETITEMRECT, Index(index), reinterpret_cast<LPARAM>(rect)));
}

// Here two fields carry input: the column goes in top and the wanted part in left. Whatever the
// caller had in them is lost.
BOOL CListCtrl::GetSubItemRect(int index, int column, int code, RECT& rect) const {
    rect.top = column;
    rect.left = code;
    return static_cast<BOOL>(Send(this, LVM_GETSUBITEMRECT, Index(index), reinterpret_cast<LPARAM>(&rect)));
}

// Takes client coordinates and returns -1 when no row is hit. The flags tell which part was hit,
// or on which side the point missed.
int CListCtrl::HitTest(POINT point, UINT* flags) const {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const auto index = static_cast<int>(Send(this, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (flags != nullptr)
        *flags = hit.flags;
    return index;
}

COLORREF CListCtrl::GetTextColor() const {
    return static_cast<COLORREF>(Send(this, LVM_GETTEXTCOLOR));
}

BOOL CListCtrl::SetTextColor(COLORREF colour) {
    return static_cast<BOOL>(Send(this, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour)));
}

int CListCtrl::GetTopIndex() const {
    return static_cast<int>(Send(this, LVM_GETTOPINDEX));
}

// Counts the rows that fit completely in the visible area, not the rows the list contains.
int CListCtrl::GetCountPerPage() const {
    return static_cast<int>(Send(this, LVM_GETCOUNTPERPAGE));
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TREEVIEW, u"", style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
}

// Sets the text alone; image, data and state need separate calls on the handle returned. The last
// argument is a sibling to follow or one of the special TVI_ positions.
HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&insert);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
    return static_cast<BOOL>(Send(this, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}

// Deleting the root stands for deleting every item, so the tree view needs no separate message.
BOOL CTreeCtrl::DeleteAllItems() {
    return DeleteItem(TVI_ROOT);
}

// The caller fills in hItem and the mask before the call, and the control then writes the
// requested fields into the same structure.
BOOL CTreeCtrl::GetItem(TVITEMW* item) const {
    return static_cast<BOOL>(Send(this, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SetItem(TVITEMW* item) {
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const {
    // Grows the buffer until the text fits with room to spare.
    for (std::size_t capacity = 256;; capacity *= 2) {
        std::u16string text(capacity, u'\0');
        TVITEMW read{};
        read.mask = TVIF_TEXT;
        read.hItem = item;
        read.pszText = text.data();
        read.cchTextMax = static_cast<int>(capacity);
        // An item that can't be read ends the loop here with an empty string, the same result as
        // for an item without text.
        if (!GetItem(&read))
            return u"";
        // The reply says just success or failure, so the length is found by looking for the
        // terminator.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        // Text that fills the buffer may have been cut. At 256 characters a length of 254 is
        // accepted, while 255 makes the loop try again with 512.
        if (text.size() + 1 < capacity)
            return text;
    }
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
    TVITEMW change{};
    change.mask = TVIF_TEXT;
    change.hItem = item;
    change.pszText = const_cast<LPWSTR>(text);
    return SetItem(&change);
}

// As with list rows, 0 can mean either stored data of 0 or an item that could not be read.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMW read{};
    read.mask = TVIF_PARAM;
    read.hItem = item;
    return GetItem(&read) ? static_cast<DWORD_PTR>(read.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW change{};
    change.mask = TVIF_PARAM;
    change.hItem = item;
    change.lParam = static_cast<LPARAM>(data);
    return SetItem(&change);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(Send(this, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}

// Goes through SetItem, so it needs TVIF_STATE in the mask as well as stateMask, which limits the
// change to the named bits.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEMW change{};
    change.mask = TVIF_STATE;
    change.hItem = item;
    change.state = state;
    change.stateMask = mask;
    return SetItem(&change);
}

// Uses the same numbering as the list view: state image 2 is the ticked box, and other images or
// none count as unchecked.
BOOL CTreeCtrl::GetCheck(HTREEITEM item) const {
    return GetItemState(item, TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? TRUE : FALSE;
}

BOOL CTreeCtrl::SetCheck(HTREEITEM item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
}

// Reads the control's children flag instead of looking for a child, so an item can report children
// before they have been inserted.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEMW read{};
    read.mask = TVIF_CHILDREN;
    read.hItem = item;
    return GetItem(&read) && read.cChildren != 0 ? TRUE : FALSE;
}

// The relation picks the direction, such as parent, first child or next sibling. Null means there
// is no such item, which ends a walk through the tree.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT relation) const {
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
    return static_cast<BOOL>(Send(this, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
}

// Marks the item as a drop target without moving the selection. Pass null to remove the mark when
// the drag ends.
BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
    return static_cast<BOOL>(Send(this, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(Send(this, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}

UINT CTreeCtrl::GetCount() const {
    return static_cast<UINT>(Send(this, TVM_GETCOUNT));
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(Send(this, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SortChildren(HTREEITEM item) {
    return static_cast<BOOL>(Send(this, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)));
}

// The returned object is allocated here and not kept, so the caller must delete it. Nothing is
// allocated when the control supplies no image list.
CImageList* CTreeCtrl::CreateDragImage(HTREEITEM item) {
    auto list = reinterpret_cast<HIMAGELIST>(Send(this, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    if (list == nullptr)
        return nullptr;
    auto* images = new CImageList;
    images->Adopt(list);
    return images;
}

HWND CTreeCtrl::EditLabel(HTREEITEM item) {
    return reinterpret_cast<HWND>(Send(this, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)));
}

// Takes client coordinates. The space beside a label can still yield an item, so check the flags
// when the exact part matters.
HTREEITEM CTreeCtrl::HitTest(POINT point, UINT* flags) const {
    TVHITTESTINFO hit{};
    hit.pt = point;
    const auto item = reinterpret_cast<HTREEITEM>(Send(this, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (flags != nullptr)
        *flags = hit.flags;
    return item;
}

// The handle is copied as bytes because a RECT is made of 32-bit fields: a 64-bit handle covers
// left and top. With textOnly set the result bounds the label, otherwise the whole row.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
    if (rect == nullptr)
        return FALSE;
    // The item goes in where the rectangle comes back.
    std::memcpy(rect, &item, sizeof(item));
    return static_cast<BOOL>(
        Send(this, TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(rect)));
}

// The conditional expression has the handle type, so this calls the overload taking HIMAGELIST and
// not itself. Null images removes the current list, and the result wraps the list that was set
// before.
CImageList* CTreeCtrl::SetImageList(CImageList* images, int kind) {
    return CImageList::FromHandle(SetImageList(images != nullptr ? images->GetSafeHandle() : nullptr, kind));
}

CImageList* CTreeCtrl::GetImageList(int kind) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(Send(this, TVM_GETIMAGELIST, static_cast<WPARAM>(kind))));
}

// Does the actual work for both overloads. The previous handle is returned and not destroyed, so
// the caller decides what happens to it.
HIMAGELIST CTreeCtrl::SetImageList(HIMAGELIST images, int kind) {
    return reinterpret_cast<HIMAGELIST>(
        Send(this, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(images)));
}

COLORREF CTreeCtrl::GetTextColor() const {
    return static_cast<COLORREF>(Send(this, TVM_GETTEXTCOLOR));
}

// Reads the old colour before sending the new one, since afterwards it could no longer be fetched.
COLORREF CTreeCtrl::SetTextColor(COLORREF colour) {
    const COLORREF previous = GetTextColor();
    Send(this, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour));
    return previous;
}

// Sends the message directly, using a null handle to detach the list. The kind selects which of
// the control's lists is replaced, for example large icons, small icons or state images.
CImageList* CListCtrl::SetImageList(CImageList* images, int kind) {
    const auto previous = Send(this, LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                               reinterpret_cast<LPARAM>(images != nullptr ? images->GetSafeHandle() : nullptr));
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(previous));
}

CImageList* CListCtrl::GetImageList(int kind) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(Send(this, LVM_GETIMAGELIST, static_cast<WPARAM>(kind))));
}
