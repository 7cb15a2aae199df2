/*
 * Builds a combo box from a field it paints itself, an edit child unless the style is
 * CBS_DROPDOWNLIST, and an owned popup list box. The list holds the items and the selection; the
 * field's text is a copy refreshed from it. Handle turns CB_ messages into LB_ messages, while
 * notifications from the list and the edit come back as WM_COMMAND and go on to the parent as CBN_
 * codes. Three flags steer this: one for the open list, one that silences the edit during the
 * program's own changes, and one that stops resizing from recursing.
 */
#include "platform/ui/controls/combo_box.h"

#include "platform/ui/core/window_placement.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// The edit child's own procedure: the keys that work the list go to the combo box.
LRESULT CALLBACK ComboEditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto original = reinterpret_cast<WNDPROC>(GetPropW(edit, u"platform.combo.edit"));
    // The combo box answers these keys in the edit's place, so the edit never handles them itself.
    // Its other keys, Home and End among them, stay with the edit.
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F4 ||
                                  wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        if (HWND combo = GetParent(edit))
            return SendMessageW(combo, WM_KEYDOWN, wParam, lParam);
    }
    // The two answers are joined so that an open list's DLGC_WANTALLKEYS reaches the dialog.
    // Without it Enter and Escape would press the dialog's default or cancel button instead of
    // closing the list.
    if (message == WM_GETDLGCODE) {
        const LRESULT code = CallWindowProcW(original, edit, message, wParam, lParam);
        HWND combo = GetParent(edit);
        return combo != nullptr ? code | SendMessageW(combo, WM_GETDLGCODE, wParam, lParam) : code;
    }
    // The last message a window gets. The original procedure was read at the top, so the call
    // below still works once the property is gone.
    if (message == WM_NCDESTROY)
        RemovePropW(edit, u"platform.combo.edit");
    return CallWindowProcW(original, edit, message, wParam, lParam);
}

} // namespace

// The masked value is compared whole because the type is a number, not a set of flags:
// CBS_DROPDOWNLIST is 3 and shares its bits with CBS_SIMPLE (1) and CBS_DROPDOWN (2).
bool ComboBox::HasEdit() const {
    return (Style() & CBS_TYPEMASK) != CBS_DROPDOWNLIST;
}

// The text height plus eight pixels, so a font 13 pixels high gives a field of 21. Without a
// readable font the default GUI font is measured.
int ComboBox::FieldHeight() const {
    LOGFONTW font{};
    if (GetObjectW(Font(), sizeof(font), &font) == 0)
        font = DefaultGuiFont();
    return CurrentFontMetrics()->Metrics(font).tmHeight + 8;
}

// Runs inside WM_CREATE, where -1 makes the creation of the combo box fail. The list comes before
// the edit, and the height is settled last, when there is an edit to move.
LRESULT ComboBox::Create() {
    const RECT client = Client();
    // The list does the sorting and the owner drawing, so those styles are translated for it.
    // LBS_NOTIFY makes it report selection changes, which OnChildCommand relies on. It is a popup
    // because a child would be clipped to the field.
    const DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY |
                            (HasStyle(CBS_SORT) ? LBS_SORT : 0) |
                            (HasStyle(CBS_OWNERDRAWFIXED) ? LBS_OWNERDRAWFIXED : 0);
    list_ = CreateWindowExW(WS_EX_TOOLWINDOW, WC_COMBOLBOX, u"", listStyle, 0, 0,
                            client.right - client.left, 0, Window(),
                            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(ListId)), nullptr, nullptr);
    if (list_ == nullptr)
        return -1;
    dropHeight_ = std::max(0, static_cast<int>(client.bottom - client.top) - FieldHeight());
    if (HasEdit()) {
        edit_ = CreateWindowExW(0, WC_EDIT, Text().c_str(),
                                WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 1, 1,
                                FieldWidth(), FieldHeight() - 2, Window(),
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(EditId)), nullptr,
                                nullptr);
        if (edit_ == nullptr)
            return -1;
        // The property must be set before the procedure is swapped: ComboEditProcedure looks up
        // the original there for each message and calls it.
        SetPropW(edit_, u"platform.combo.edit",
                 reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit_, GWLP_WNDPROC)));
        SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProcedure));
    }
    KeepFieldHeight();
    return 0;
}

// Shrinks the window to the field and remembers the rest for the list: a combo box 100 pixels high
// with a field of 21 leaves 79. A window already at field height returns early, so the remembered
// height is not overwritten with zero.
void ComboBox::KeepFieldHeight() {
    const RECT client = Client();
    const int height = client.bottom - client.top;
    if (height == FieldHeight() || resizing_)
        return;
    // What the caller gave beyond the field is the list's height.
    dropHeight_ = std::max(0, height - FieldHeight());
    // SetWindowPos sends WM_SIZE, which leads back here; the flag ends that inner call at once.
    resizing_ = true;
    SetWindowPos(Window(), nullptr, 0, 0, client.right - client.left, FieldHeight(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
    if (edit_ != nullptr)
        MoveWindow(edit_, 1, 1, FieldWidth(), FieldHeight() - 2, TRUE);
}

// CB_ERR and LB_ERR are both -1, so the list's failures can be handed to callers of CB_ messages
// unchanged.
LRESULT ComboBox::ToList(UINT message, WPARAM wParam, LPARAM lParam) const {
    return list_ != nullptr ? SendMessageW(list_, message, wParam, lParam) : CB_ERR;
}

int ComboBox::Selection() const {
    return static_cast<int>(ToList(LB_GETCURSEL, 0, 0));
}

// An index the list refuses, such as -1, gives an empty string. The buffer has room for the
// terminator, which is cut off again.
std::u16string ComboBox::ItemText(int index) const {
    const LRESULT length = ToList(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ToList(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void ComboBox::SetEditTextQuietly(const std::u16string& text) {
    if (edit_ == nullptr)
        return;
    // The edit sends EN_UPDATE and EN_CHANGE while its text is being set, so the flag need only
    // span these calls. It keeps the parent from taking the program's change for typing.
    quiet_ = true;
    SetWindowTextW(edit_, text.c_str());
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    quiet_ = false;
}

// Copies the list's selection into the field, or empties the field when nothing is selected.
// Without an edit the text goes straight to DefWindowProcW: sent as an ordinary WM_SETTEXT it
// would reach Handle, which selects the matching item and calls this again without end.
void ComboBox::ShowSelectionText() {
    const int index = Selection();
    const std::u16string text = index >= 0 ? ItemText(index) : std::u16string();
    if (edit_ != nullptr)
        SetEditTextQuietly(text);
    else
        DefWindowProcW(Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Invalidate();
}

// The program's way to select: the field follows, but the parent gets no CBN_SELCHANGE. UserSelect
// adds that notification for the user's choices.
LRESULT ComboBox::Select(int index) {
    const LRESULT result = ToList(LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowSelectionText();
    return result;
}

void ComboBox::UserSelect(int index) {
    // Pressing Down on the last item is clamped to the same index and ends here, so the parent
    // hears only of real changes.
    if (index == Selection())
        return;
    Select(index);
    NotifyParentCommand(Window(), CBN_SELCHANGE);
}

// One pixel is left for the border: in a client 100 pixels wide with a scroll bar width of 17, the
// button runs from 82 to 99.
RECT ComboBox::ButtonRect() const {
    const RECT client = Client();
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    // On the right; a combo box laid out right to left has it on its left.
    return Placed(RECT{client.right - width - 1, client.top + 1, client.right - 1, client.bottom - 1}, client);
}

// What the button and a pixel of border at each side leave: 100 - 17 - 2 = 81. Never negative,
// however narrow the control.
int ComboBox::FieldWidth() const {
    const RECT client = Client();
    return std::max<int>(0, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 2);
}

RECT ComboBox::DroppedRect() const {
    RECT window{};
    GetWindowRect(Window(), &window);
    const int itemHeight = static_cast<int>(ToList(LB_GETITEMHEIGHT, 0, 0));
    const int count = static_cast<int>(ToList(LB_GETCOUNT, 0, 0));
    // With items 13 pixels high, a minimum of 10 visible and 40 items, ten rows and the border
    // need 132 pixels; a remembered height of 79 cuts that to 79. With three items the list is 41
    // high. A remembered height of no more than one item is ignored, and an empty list still gets
    // one row.
    const int shown = std::clamp(count, 1, minVisible_);
    // The list never runs past what the caller made room for, and never holds
    // more than its items.
    int height = std::min(dropHeight_ > itemHeight ? dropHeight_ : shown * itemHeight + 2,
                          shown * itemHeight + 2);
    height = std::max(height, itemHeight + 2);
    const int width = std::max<int>(droppedWidth_, window.right - window.left);
    // Near the screen's bottom the list opens above the field, so its last items can be picked.
    return platform::DropDownPlace(window, SIZE{width, height}, Window());
}

void ComboBox::Drop() {
    if (dropped_)
        return;
    // Sent before the list is measured, so a parent that fills the list on CBN_DROPDOWN gets a
    // rectangle that fits the new items.
    NotifyParentCommand(Window(), CBN_DROPDOWN);
    const RECT rect = DroppedRect();
    SetWindowPos(list_, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOACTIVATE);
    dropped_ = true;
    // Shown without activation, so the keyboard focus stays in the field and its keys keep working
    // the list.
    ShowWindow(list_, SW_SHOWNA);
    if (Selection() >= 0)
        ToList(LB_SETTOPINDEX, static_cast<WPARAM>(Selection()), 0);
    Invalidate();
}

// Does nothing when the list is closed, so callers need not check. The argument only decides which
// notification comes first, CBN_SELENDOK or CBN_SELENDCANCEL; the selection is not touched.
void ComboBox::CloseUp(bool picked) {
    if (!dropped_)
        return;
    // Cleared before the parent is notified, so a call that comes back here from its handler
    // returns at once and nothing is sent twice.
    dropped_ = false;
    NotifyParentCommand(Window(), picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
    ShowWindow(list_, SW_HIDE);
    NotifyParentCommand(Window(), CBN_CLOSEUP);
    Invalidate();
}

void ComboBox::OnChildCommand(HWND child, WORD code) {
    if (child == list_) {
        // The list has already changed its selection, so only the field and the parent have to
        // follow. The list stays open until it reports a pick or a cancel.
        if (code == LBN_SELCHANGE) {
            ShowSelectionText();
            NotifyParentCommand(Window(), CBN_SELCHANGE);
        } else if (code == ListBox::PickedCode) {
            CloseUp(true);
        } else if (code == ListBox::CancelledCode) {
            CloseUp(false);
        }
        return;
    }
    if (child != edit_)
        return;
    switch (code) {
    case EN_UPDATE:
        if (!quiet_)
            NotifyParentCommand(Window(), CBN_EDITUPDATE);
        return;
    case EN_CHANGE:
        if (!quiet_)
            NotifyParentCommand(Window(), CBN_EDITCHANGE);
        return;
    case EN_SETFOCUS:
        NotifyParentCommand(Window(), CBN_SETFOCUS);
        return;
    case EN_KILLFOCUS:
        // Leaving the edit closes the list first, so the parent receives CBN_CLOSEUP before
        // CBN_KILLFOCUS.
        CloseUp(false);
        NotifyParentCommand(Window(), CBN_KILLFOCUS);
        return;
    default:
        return;
    }
}

// The item whose text the field holds although none is chosen (the program set the
// text), or -1: the arrows step from there.
int ComboBox::ItemTheFieldShows() const {
    // Without an edit the field paints only the selected item, so there is no other text to look
    // up.
    if (!HasEdit() || edit_ == nullptr)
        return -1;
    const int length = GetWindowTextLengthW(edit_);
    if (length <= 0)
        return -1;
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(edit_, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    // The start index -1 searches the whole list, and only an item equal to the complete text
    // counts, not one that merely begins with it.
    const LRESULT found = SendMessageW(Window(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text.c_str()));
    return found == CB_ERR ? -1 : static_cast<int>(found);
}

LRESULT ComboBox::OnKeyDown(UINT key) {
    // Tested before plain navigation, so that Alt with an arrow opens or closes the list instead
    // of moving the selection. Closing it this way counts as a pick.
    if (key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && GetKeyState(VK_MENU) < 0)) {
        if (dropped_)
            CloseUp(true);
        else
            Drop();
        return 0;
    }
    if (dropped_ && (key == VK_RETURN || key == VK_ESCAPE)) {
        CloseUp(key == VK_RETURN);
        return 0;
    }
    const int count = static_cast<int>(ToList(LB_GETCOUNT, 0, 0));
    if (count == 0)
        return 0;
    // If the program set the text to that of item 1 without selecting it, Down goes to item 2. If
    // the text matches no item, either arrow goes to the first.
    const int current = Selection() >= 0 ? Selection() : ItemTheFieldShows();
    int next = current;
    switch (key) {
    case VK_DOWN:
        next = current < 0 ? 0 : current + 1;
        break;
    case VK_UP:
        next = current < 0 ? 0 : current - 1;
        break;
    case VK_HOME:
        // With an edit these keys move the caret. ComboEditProcedure does not send them back, so
        // this cannot loop.
        if (HasEdit())
            return SendMessageW(edit_, WM_KEYDOWN, key, 0);
        next = 0;
        break;
    case VK_END:
        if (HasEdit())
            return SendMessageW(edit_, WM_KEYDOWN, key, 0);
        next = count - 1;
        break;
    default:
        return 0;
    }
    // The list has at least one item here, so the upper bound is never below zero.
    UserSelect(std::clamp(next, 0, count - 1));
    return 0;
}

LRESULT ComboBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return Create();
    // The member is cleared before the window is destroyed, so a message arriving meanwhile gets
    // CB_ERR from ToList instead of reaching a dying list.
    case WM_DESTROY:
        // The list is owned, not a child: it goes with the combo box.
        if (list_ != nullptr)
            DestroyWindow(std::exchange(list_, nullptr));
        return 0;
    case WM_SIZE:
        KeepFieldHeight();
        return Control::Handle(message, wParam, lParam);
    // All keys are claimed only while the list is open; when it is closed, Enter and Escape remain
    // the dialog's.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropped_ ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
        // The edit takes the focus and its EN_SETFOCUS becomes CBN_SETFOCUS, so sending that here
        // as well would notify the parent twice.
        if (edit_ != nullptr) {
            SetFocus(edit_);
            return 0;
        }
        Invalidate();
        NotifyParentCommand(Window(), CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // The combo box has just passed the focus to its own edit. The real loss is reported by
        // the edit's EN_KILLFOCUS.
        if (edit_ != nullptr)
            return 0;
        CloseUp(false);
        Invalidate();
        NotifyParentCommand(Window(), CBN_KILLFOCUS);
        return 0;
    case WM_CANCELMODE:
        CloseUp(false);
        return 0;
    // A second press soon after the first is a press too: it closes the list the first opened.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT button = ButtonRect();
        // With an edit only the button opens the list; without one the whole field does.
        if (HasEdit() && !PtInRect(&button, point))
            return 0;
        SetFocus(edit_ != nullptr ? edit_ : Window());
        if (dropped_)
            CloseUp(false);
        else
            Drop();
        return 0;
    }
    // The wheel reaches the focus: over an open list it scrolls the list, as its bar does.
    case WM_MOUSEWHEEL:
        if (dropped_)
            return SendMessageW(list_, message, wParam, lParam);
        return Control::Handle(message, wParam, lParam);
    case WM_KEYDOWN:
        return OnKeyDown(static_cast<UINT>(wParam));
    case WM_CHAR: {
        if (edit_ != nullptr)
            return SendMessageW(edit_, message, wParam, lParam);
        if (wParam < 0x20)
            return 0;
        const std::u16string prefix(1, static_cast<char16_t>(wParam));
        // The search starts after the selected item and wraps round, so typing the same letter
        // again steps through the items that begin with it. Control characters such as Tab (9)
        // were dropped above.
        const LRESULT found = ToList(LB_FINDSTRING, static_cast<WPARAM>(Selection()),
                                     reinterpret_cast<LPARAM>(prefix.c_str()));
        if (found != LB_ERR)
            UserSelect(static_cast<int>(found));
        return 0;
    }
    case WM_COMMAND:
        OnChildCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        if (edit_ != nullptr) {
            SetEditTextQuietly(text != nullptr ? text : u"");
            return TRUE;
        }
        // A drop-down list shows only its items: the text selects one.
        const LRESULT found = ToList(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
        if (found == LB_ERR)
            return CB_ERR;
        Select(static_cast<int>(found));
        return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (edit_ != nullptr)
            return SendMessageW(edit_, message, wParam, lParam);
        return Control::Handle(message, wParam, lParam);
    case WM_SETFONT:
        if (edit_ != nullptr)
            SendMessageW(edit_, WM_SETFONT, wParam, lParam);
        ToList(WM_SETFONT, wParam, 0);
        // The base class handles the font before the height is computed, since FieldHeight
        // measures the font that Font() returns.
        Control::Handle(message, wParam, lParam);
        KeepFieldHeight();
        return 0;
    case WM_ENABLE:
        if (edit_ != nullptr)
            EnableWindow(edit_, static_cast<BOOL>(wParam));
        return Control::Handle(message, wParam, lParam);
    case CB_ADDSTRING:
        return ToList(LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING:
        return ToList(LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
        // Asked before the deletion, because afterwards the same index may name the following
        // item.
        const bool selected = static_cast<int>(wParam) == Selection();
        const LRESULT result = ToList(LB_DELETESTRING, wParam, lParam);
        if (selected && result != LB_ERR)
            ShowSelectionText();
        return result;
    }
    case CB_RESETCONTENT:
        ToList(LB_RESETCONTENT, 0, 0);
        ShowSelectionText();
        return CB_OKAY;
    case CB_GETCOUNT:
        return ToList(LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
        return Selection();
    case CB_SETCURSEL:
        return Select(static_cast<int>(wParam));
    case CB_GETLBTEXT:
        return ToList(LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return ToList(LB_GETTEXTLEN, wParam, lParam);
    case CB_GETITEMDATA:
        return ToList(LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA:
        return ToList(LB_SETITEMDATA, wParam, lParam);
    case CB_FINDSTRING:
        return ToList(LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return ToList(LB_FINDSTRINGEXACT, wParam, lParam);
    // Finds an item by the beginning of its text and selects it as the program would, without
    // CBN_SELCHANGE. When nothing matches, the selection stays as it was.
    case CB_SELECTSTRING: {
        const LRESULT found = ToList(LB_FINDSTRING, wParam, lParam);
        if (found == LB_ERR)
            return CB_ERR;
        Select(static_cast<int>(found));
        return found;
    }
    case CB_SHOWDROPDOWN:
        if (wParam != 0)
            Drop();
        else
            CloseUp(false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return dropped_ ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
        if (lParam != 0)
            *reinterpret_cast<RECT*>(lParam) = DroppedRect();
        return TRUE;
    case CB_SETDROPPEDWIDTH:
        droppedWidth_ = static_cast<int>(wParam);
        return droppedWidth_;
    case CB_GETDROPPEDWIDTH: {
        RECT window{};
        GetWindowRect(Window(), &window);
        return std::max<int>(droppedWidth_, window.right - window.left);
    }
    case CB_SETMINVISIBLE:
        // DroppedRect clamps the item count between 1 and this value, so it must never fall below
        // 1.
        if (static_cast<int>(wParam) <= 0)
            return FALSE;
        minVisible_ = static_cast<int>(wParam);
        return TRUE;
    case CB_GETMINVISIBLE:
        return minVisible_;
    case CB_GETITEMHEIGHT:
        // Index -1 stands for the field, not an item. Its height follows from the font, so it can
        // be read here but CB_SETITEMHEIGHT refuses to set it.
        if (static_cast<int>(wParam) == -1)
            return FieldHeight();
        return ToList(LB_GETITEMHEIGHT, 0, 0);
    case CB_SETITEMHEIGHT:
        if (static_cast<int>(wParam) == -1)
            return CB_ERR;
        return ToList(LB_SETITEMHEIGHT, 0, lParam);
    case CB_GETEDITSEL:
        return edit_ != nullptr ? SendMessageW(edit_, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (edit_ == nullptr)
            return CB_ERR;
        // Start and end arrive packed in 16 bits each. The casts to short extend the sign, so
        // 0xFFFF becomes -1: a start of 0 with an end of -1 selects all the text.
        SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<short>(HIWORD(lParam)));
        return TRUE;
    case CB_LIMITTEXT:
        if (edit_ == nullptr)
            return CB_ERR;
        SendMessageW(edit_, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

void ComboBox::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    // The parent may answer with its own brush, which then fills the field inside the one-pixel
    // border. The button is painted after it so that it stays on top.
    HBRUSH brush = ColoursFromParent(WM_CTLCOLOREDIT, dc, text, painter.Colours().window);
    painter.Field(client, painter.Colours().window);
    if (brush != nullptr) {
        RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        painter.Fill(inside, brush);
    }
    const RECT button = ButtonRect();
    painter.ArrowButton(button, DFCS_SCROLLDOWN, Enabled(), dropped_);
    // The edit child draws its own text, so the rest is for the drop-down list alone.
    if (edit_ != nullptr)
        return;
    const RECT field =
        Placed(RECT{client.left + 2, client.top + 2, client.left + FieldWidth(), client.bottom - 2}, client);
    // Read back from the device context, because the parent can set a text colour of its own while
    // answering WM_CTLCOLOREDIT.
    COLORREF colour = GetTextColor(dc);
    // The highlight shows only while the list is closed; an open list marks the selected item
    // itself.
    if (Focused() && !dropped_) {
        painter.Fill(field, painter.Colours().highlight);
        colour = painter.Colours().highlightText;
    }
    RECT label = field;
    label.left += 2;
    label.right -= 2;
    const int index = Selection();
    const UINT align = RightAligned() ? DT_RIGHT : DT_LEFT;
    // DT_NOPREFIX keeps an ampersand in an item's text visible instead of underlining the next
    // letter.
    if (index >= 0)
        painter.Text(label, ItemText(index), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align | ReadingOrder(),
                     colour);
    if (Focused() && !dropped_)
        painter.Focus(field);
}

} // namespace platform
