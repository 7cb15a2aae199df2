/*
 * Runs and draws push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons,
 * told apart by the type bits of the window style. Handle turns mouse and keyboard input into
 * Press, TrackPointer and Release; a completed press reaches Click, which updates the check state
 * and then sends BN_CLICKED to the parent. Changes of look go through Changed, which notes the
 * kind of change and invalidates, and Paint later draws from the current state. ButtonCaptionPlace
 * repeats the caption layout of the painting methods from bare styles, so the two must be changed
 * together.
 */
#include "platform/ui/controls/button.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Pixels between the mark and its label, shared by PaintMarkedButton and ButtonCaptionPlace so
// that both find the same label area.
constexpr int TextGap = 4;

bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheckBox(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

// Covers the two plain types only; callers test BS_OWNERDRAW and BS_PUSHLIKE on their own where
// those matter.
bool IsPushButton(DWORD type) {
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The first window of the radio group that holds `button`: the nearest
// sibling at or before it with WS_GROUP, else the first sibling.
HWND GroupStart(HWND button) {
    for (HWND window = button; window != nullptr; window = GetWindow(window, GW_HWNDPREV)) {
        if ((ControlStyle(window) & WS_GROUP) != 0)
            return window;
        // With no WS_GROUP on the way back, the search ends at the first sibling instead of
        // running off the list.
        if (GetWindow(window, GW_HWNDPREV) == nullptr)
            return window;
    }
    return button;
}

// Unchecks the other automatic radio buttons of the group.
void UncheckGroupOf(HWND button) {
    const HWND start = GroupStart(button);
    for (HWND window = start; window != nullptr; window = GetWindow(window, GW_HWNDNEXT)) {
        // The start usually carries WS_GROUP itself, so it is exempt; the next window with that
        // style opens another group. For siblings A (WS_GROUP), B, C and D (WS_GROUP), choosing C
        // unchecks A and B and stops at D.
        if (window != start && (ControlStyle(window) & WS_GROUP) != 0)
            break;
        // Other controls standing between the radio buttons are passed over, and so are radio
        // buttons whose checks the parent manages itself.
        if (window != button && (ControlStyle(window) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(window, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The coordinates are read as signed values, because a captured mouse left of or above the window
// reports negative ones. The right and bottom edges are outside: a client 80 wide holds x from 0
// to 79.
bool PointInside(HWND window, LPARAM point) {
    RECT client{};
    GetClientRect(window, &client);
    const int x = GET_X_LPARAM(point);
    const int y = GET_Y_LPARAM(point);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

UINT TextFormat(DWORD style, DWORD type) {
    UINT format = (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask for both bits;
    // BS_VCENTER does the same for BS_TOP and BS_BOTTOM below. With neither horizontal bit set,
    // push buttons and owner-drawn ones are centred and the rest stay left.
    const DWORD horizontal = style & BS_CENTER;
    if (horizontal == BS_CENTER || (horizontal == 0 && (IsPushButton(type) || type == BS_OWNERDRAW)))
        format |= DT_CENTER;
    else if (horizontal == BS_RIGHT)
        format |= DT_RIGHT;
    const DWORD vertical = style & BS_VCENTER;
    if (vertical == BS_TOP)
        return format;
    if (vertical == BS_BOTTOM)
        return format | DT_BOTTOM;
    // DrawText honours DT_VCENTER for single lines only, so a wrapped caption does not get it.
    return (format & DT_SINGLELINE) != 0 ? format | DT_VCENTER : format;
}

// The caption's extent at the label's width, as DrawText breaks it.
RECT MeasuredText(HDC dc, const RECT& label, std::u16string_view text, UINT format) {
    const std::u16string copy(text);
    // Alignment flags are dropped for measuring, so the result starts at 0, 0 and carries only the
    // size. A single line can come out wider than the label; FocusAroundText cuts it back.
    RECT measured{0, 0, label.right - label.left, 0};
    DrawTextW(dc, copy.c_str(), static_cast<int>(copy.size()), &measured,
              (format & ~(DT_VCENTER | DT_BOTTOM | DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
    return measured;
}

// A word-wrapped caption's block within its label: DrawText places only single lines
// vertically, so the block is measured and moved. Without BS_TOP or BS_BOTTOM it is
// centred, as the system centres a multi-line check box's text with its box.
RECT TextBlockPlace(HDC dc, const RECT& label, std::u16string_view text, DWORD style, UINT format) {
    const DWORD vertical = style & BS_VCENTER;
    if ((format & DT_SINGLELINE) != 0 || vertical == BS_TOP || text.empty())
        return label;
    const RECT measured = MeasuredText(dc, label, text, format);
    // A label 40 high with text 26 high has 14 to spare: the top moves down by 7 when centred and
    // by 14 with BS_BOTTOM. Text that is too tall stays at the top, so its first lines remain
    // visible.
    const LONG spare = (label.bottom - label.top) - (measured.bottom - measured.top);
    if (spare <= 0)
        return label;
    RECT place = label;
    place.top += vertical == BS_BOTTOM ? spare : spare / 2;
    return place;
}

// The focus frame of a check box or radio button stands round its label's text
// (two pixels clear of it at the sides, where a glyph's antialiasing reaches),
// as the system draws it, not round the whole label area.
RECT FocusAroundText(HDC dc, const RECT& label, std::u16string_view text, UINT format) {
    if (text.empty())
        return label;
    const RECT measured = MeasuredText(dc, label, text, format);
    const LONG width = std::min(measured.right - measured.left, label.right - label.left);
    const LONG height = std::min(measured.bottom - measured.top, label.bottom - label.top);
    LONG left = label.left;
    // The measured size has no position, so the alignment that DrawText will apply is worked out
    // again here.
    if (format & DT_RIGHT)
        left = label.right - width;
    else if (format & DT_CENTER)
        left = label.left + (label.right - label.left - width) / 2;
    // For wrapped text the caller passes the label already moved by TextBlockPlace, so its top is
    // the top of the text.
    LONG top = label.top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        top = label.top + (label.bottom - label.top - height) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        top = label.bottom - height;
    constexpr LONG side = 2;
    // For a label from 20 to 120 across and 0 to 20 down, with vertically centred, left-aligned
    // text of 40 by 14, the text starts at 20, 3 and the frame is 18, 2, 62, 18. The limits let it
    // pass the label by two pixels at the sides but not at the top or bottom.
    return RECT{std::max(left - side, label.left - side), std::max(top - 1, label.top),
                std::min(left + width + side, label.right + side), std::min(top + height + 1, label.bottom)};
}

} // namespace

// Read from the style at each call, since BM_SETSTYLE can turn a button into another type while it
// is on screen.
DWORD Button::Type() const {
    return Style() & BS_TYPEMASK;
}

// Tells the dialog code what kind of control this is. An owner-drawn button answers like a push
// button that is not the default, and a group box answers as static. Check boxes give the plain
// button code.
UINT Button::DialogCode() const {
    const DWORD type = Type();
    if (type == BS_GROUPBOX)
        return DLGC_STATIC;
    if (IsRadio(type))
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    return DLGC_BUTTON;
}

LRESULT Button::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        return DialogCode();
    case WM_LBUTTONDBLCLK:
        // A second quick click on a push button goes on as an ordinary press, so fast clicking
        // loses none. A check box without BS_NOTIFY also falls through and toggles again, while
        // the other types that enter here stop after the notice.
        if (IsRadio(Type()) || Type() == BS_OWNERDRAW || HasStyle(BS_NOTIFY)) {
            NotifyParentCommand(Window(), BN_DOUBLECLICKED);
            if (Type() != BS_PUSHBUTTON && Type() != BS_DEFPUSHBUTTON)
                return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (Type() == BS_GROUPBOX)
            return 0;
        SetFocus(Window());
        // The capture brings the button-up here even when the pointer has left the window, so the
        // press cannot be left hanging.
        SetCapture(Window());
        tracking_ = true;
        Press();
        return 0;
    case WM_MOUSEMOVE:
        if (tracking_)
            TrackPointer(lParam);
        return 0;
    case WM_LBUTTONUP:
        if (!tracking_)
            return 0;
        // Cleared before ReleaseCapture, because losing the capture sends WM_CAPTURECHANGED; with
        // tracking_ still set, that branch would raise the button without a click and the click
        // would be lost.
        tracking_ = false;
        if (GetCapture() == Window())
            ReleaseCapture();
        Release(PointInside(Window(), lParam));
        return 0;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        // Something else took the mouse or cancelled the press, so the button comes up without a
        // click.
        if (tracking_) {
            tracking_ = false;
            Release(false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && Type() != BS_GROUPBOX)
            Press();
        return 0;
    case WM_KEYUP:
        // While the mouse holds the button down, the key's release is ignored and the mouse
        // decides how the press ends.
        if (wParam == VK_SPACE && pushed_ && !tracking_)
            Release(true);
        return 0;
    case WM_SETFOCUS:
        if (HasStyle(BS_NOTIFY))
            NotifyParentCommand(Window(), BN_SETFOCUS);
        Changed(ODA_FOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (HasStyle(BS_NOTIFY))
            NotifyParentCommand(Window(), BN_KILLFOCUS);
        // The key-up for a held space bar will go to the window that gets the focus, so the press
        // ends here without a click. A mouse press is left to the capture handling.
        if (pushed_ && !tracking_)
            Release(false);
        Changed(ODA_FOCUS);
        return 0;
    case WM_SETTEXT: {
        // The new text is stored first, so the repaint shows it.
        const LRESULT result = Default(message, wParam, lParam);
        Changed(ODA_DRAWENTIRE);
        return result;
    }
    case BM_CLICK:
        Click();
        return 0;
    case BM_GETCHECK:
        return static_cast<LRESULT>(check_);
    case BM_SETCHECK:
        SetCheck(wParam);
        return 0;
    case BM_GETSTATE:
        // The check state, 0 to 2, fills the low two bits, with BST_PUSHED (4) and BST_FOCUS (8)
        // above it: a checked, pressed button with the focus answers 13.
        return static_cast<LRESULT>(check_) | (pushed_ ? BST_PUSHED : 0) |
               (Focused() ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Changes the pressed look alone; neither direction counts as a click.
        if (pushed_ != (wParam != 0)) {
            pushed_ = wParam != 0;
            Changed(ODA_SELECT);
        }
        return 0;
    case BM_SETSTYLE:
        // The low 16 bits hold the button styles and are replaced as a whole, while the general
        // window styles above them stay. Setting 1 on 0x50010000 gives 0x50010001.
        SetWindowLongPtrW(Window(), GWL_STYLE,
                          static_cast<LONG_PTR>((Style() & ~0xFFFFu) | (wParam & 0xFFFF)));
        if (lParam != 0)
            Changed(ODA_DRAWENTIRE);
        return 0;
    case BM_SETIMAGE:
        return SetImage(wParam, reinterpret_cast<HANDLE>(lParam));
    case BM_GETIMAGE:
        return wParam == imageKind_ ? reinterpret_cast<LRESULT>(image_) : 0;
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// A held space bar repeats WM_KEYDOWN, so a button already down returns at once and is not redrawn
// for each repeat.
void Button::Press() {
    if (pushed_)
        return;
    pushed_ = true;
    Changed(ODA_SELECT);
}

// During a mouse press the button rises when the pointer leaves it and sinks again when it
// returns; no click is decided until the mouse button goes up.
void Button::TrackPointer(LPARAM point) {
    const bool inside = PointInside(Window(), point);
    if (inside == pushed_)
        return;
    pushed_ = inside;
    Changed(ODA_SELECT);
}

// The button is raised before Click runs, so the parent's BN_CLICKED handler finds it no longer
// pressed. A click also needs the button to have been down: after a drag outside, pushed_ is
// already false.
void Button::Release(bool click) {
    const bool wasPushed = std::exchange(pushed_, false);
    if (wasPushed)
        Changed(ODA_SELECT);
    if (click && wasPushed)
        Click();
}

// The check state changes before BN_CLICKED goes out, so a parent that asks for it in its handler
// gets the new one. Types that are not automatic keep their state here and leave the change to the
// parent.
void Button::Click() {
    switch (Type()) {
    case BS_AUTOCHECKBOX:
        SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        // The cycle runs from unchecked to checked to indeterminate and back to unchecked.
        SetCheck(check_ == BST_UNCHECKED ? BST_CHECKED
                 : check_ == BST_CHECKED ? BST_INDETERMINATE
                                         : BST_UNCHECKED);
        break;
    case BS_AUTORADIOBUTTON:
        SetCheck(BST_CHECKED);
        // The other buttons are changed by BM_SETCHECK, which sends no BN_CLICKED, so the parent
        // hears one click for the whole group.
        UncheckGroupOf(Window());
        break;
    default:
        break;
    }
    NotifyParentCommand(Window(), BN_CLICKED);
}

// Buttons that show no check state ignore the call, except BS_PUSHLIKE ones, which show it by
// staying down. The parent is not notified from here.
void Button::SetCheck(WPARAM state) {
    const DWORD type = Type();
    if (!IsCheckBox(type) && !IsRadio(type) && !HasStyle(BS_PUSHLIKE))
        return;
    // Only three-state boxes hold the third state.
    if (state == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
        state = BST_CHECKED;
    // Values beyond the known states count as checked, so a 5 is stored as BST_CHECKED.
    if (state > BST_INDETERMINATE)
        state = BST_CHECKED;
    if (state == check_)
        return;
    check_ = state;
    Changed(ODA_DRAWENTIRE);
}

// The earlier image is returned only if it was of the same kind, otherwise 0. Neither handle is
// freed here. An unknown kind returns 0 and leaves the present image alone.
LRESULT Button::SetImage(WPARAM kind, HANDLE image) {
    if (kind != IMAGE_BITMAP && kind != IMAGE_ICON)
        return 0;
    const HANDLE previous = imageKind_ == kind ? image_ : nullptr;
    image_ = image;
    imageKind_ = kind;
    Changed(ODA_DRAWENTIRE);
    return reinterpret_cast<LRESULT>(previous);
}

void Button::Changed(UINT action) {
    // Changes that pile up before the next paint are merged: two of the same kind keep that kind,
    // while ODA_SELECT followed by ODA_FOCUS becomes ODA_DRAWENTIRE, since one action could not
    // describe both.
    pendingAction_ = pendingAction_ == 0 || pendingAction_ == action ? action : ODA_DRAWENTIRE;
    Invalidate();
}

UINT Button::CustomDrawState() const {
    UINT state = 0;
    if (pushed_)
        state |= CDIS_SELECTED;
    if (!Enabled())
        state |= CDIS_DISABLED;
    if (Focused())
        state |= CDIS_FOCUS;
    // The indeterminate state sets no flag of its own, so custom drawing sees such a box as not
    // checked.
    if (check_ == BST_CHECKED)
        state |= CDIS_CHECKED;
    if (Type() == BS_DEFPUSHBUTTON)
        state |= CDIS_DEFAULT;
    return state;
}

void Button::Paint(HDC dc, const RECT& client) {
    const DWORD type = Type();
    // An owner-drawn button is left to the parent's WM_DRAWITEM and takes no part in custom
    // drawing.
    if (type == BS_OWNERDRAW) {
        PaintOwnerDrawn(dc, client);
        return;
    }
    CustomDraw customDraw(Window(), dc, client);
    // When Begin returns false, the button's own drawing is skipped, but End still runs. The group
    // box is tested first, so BS_PUSHLIKE has no effect on it.
    if (customDraw.Begin(CustomDrawState())) {
        if (type == BS_GROUPBOX)
            PaintGroupBox(dc, client);
        else if (IsPushButton(type) || HasStyle(BS_PUSHLIKE))
            PaintPushButton(dc, client);
        else
            PaintMarkedButton(dc, client);
    }
    customDraw.End();
}

void Button::PaintOwnerDrawn(HDC dc, const RECT& client) {
    HWND parent = GetParent(Window());
    if (parent == nullptr)
        return;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(Window()));
    // With no change noted, for instance when the window was merely uncovered, the parent is asked
    // to draw everything.
    item.itemAction = pendingAction_ != 0 ? pendingAction_ : ODA_DRAWENTIRE;
    // Cleared before the message goes out, so a change made while the parent draws is kept for the
    // next paint.
    pendingAction_ = 0;
    if (pushed_)
        item.itemState |= ODS_SELECTED;
    if (Focused())
        item.itemState |= ODS_FOCUS;
    if (!Enabled())
        item.itemState |= ODS_DISABLED;
    item.hwndItem = Window();
    item.hDC = dc;
    item.rcItem = client;
    SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void Button::PaintGroupBox(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    HBRUSH brush = ColoursFromParent(WM_CTLCOLORSTATIC, dc, text, painter.Colours().face);
    if (brush != nullptr)
        painter.Fill(client, brush);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT frame = client;
    // The top line runs through the middle of the caption: a text height of 16 puts it 8 below the
    // client's top.
    frame.top += metrics.tmHeight / 2;
    painter.Frame(frame, painter.Colours().border);
    const std::u16string caption = Text();
    if (caption.empty())
        return;
    RECT label{client.left + 8, client.top, client.right - 8, client.top + metrics.tmHeight};
    // Measuring starts from the label's own position, so the result can be used directly as the
    // area to clear behind the caption.
    RECT measured = label;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &measured,
              DT_SINGLELINE | DT_CALCRECT);
    measured.left -= 2;
    // Two pixels are kept clear on either side, but a long caption may not wipe the frame beyond
    // the label's right end.
    measured.right = std::min(measured.right + 2, label.right);
    // The caption interrupts the frame's top line.
    if (brush != nullptr)
        painter.Fill(measured, brush);
    else
        painter.Fill(measured, painter.Colours().face);
    // The colour is read back from the DC, because the parent may have set another one while
    // answering the colour message.
    painter.Text(label, caption, DT_SINGLELINE | DT_LEFT, GetTextColor(dc));
}

void Button::PaintPushButton(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().buttonText : painter.Colours().grayText;
    // Called for the text colour it leaves in the DC; the face is drawn by the painter, so the
    // returned brush is not needed.
    ColoursFromParent(WM_CTLCOLORBTN, dc, text, painter.Colours().face);
    // A push-like check box or radio button stays down while it is checked or indeterminate, not
    // just while it is pressed.
    const bool down = pushed_ || (HasStyle(BS_PUSHLIKE) && check_ != BST_UNCHECKED);
    painter.PushButton(client, down, Type() == BS_DEFPUSHBUTTON);
    RECT inside = client;
    InflateRect(&inside, -3, -3);
    // An image style without an image set falls back to the caption.
    if (image_ != nullptr && (HasStyle(BS_ICON) || HasStyle(BS_BITMAP)))
        PaintImage(dc, inside);
    else
        painter.Text(inside, Text(), TextFormat(Style(), Type()) | ReadingOrder(), GetTextColor(dc));
    if (Focused())
        painter.Focus(inside);
}

void Button::PaintMarkedButton(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    HBRUSH brush = ColoursFromParent(WM_CTLCOLORSTATIC, dc, text, painter.Colours().face);
    if (brush != nullptr)
        painter.Fill(client, brush);
    else
        painter.Fill(client, painter.Colours().face);
    // A mirrored window puts the mark on the right, as BS_LEFTTEXT does.
    const bool markRight = HasStyle(BS_LEFTTEXT) || Mirrored();
    const RECT box = MarkBox(client, markRight);
    if (IsRadio(Type()))
        painter.RadioButton(box, check_ == BST_CHECKED, Enabled(), pushed_);
    else
        painter.CheckBox(box, static_cast<UINT>(check_), Enabled(), pushed_, Mirrored());
    RECT label = client;
    // The label takes what the mark leaves: a box whose right edge is at 13 gives a label starting
    // at 17.
    if (markRight)
        label.right = box.left - TextGap;
    else
        label.left = box.right + TextGap;
    UINT format = TextFormat(Style(), Type()) | ReadingOrder();
    // The window's right alignment applies only if the format has no centre or right flag yet.
    if (RightAligned() && (format & (DT_CENTER | DT_RIGHT)) == 0)
        format |= DT_RIGHT;
    // The moved label replaces the old one, so the text and the focus frame below use the same
    // place.
    label = TextBlockPlace(dc, label, Text(), Style(), format);
    painter.Text(label, Text(), format, GetTextColor(dc));
    if (Focused())
        painter.Focus(FocusAroundText(dc, label, Text(), format));
}

void Button::PaintImage(HDC dc, const RECT& area) {
    const SIZE size = ImageSize(image_, static_cast<UINT>(imageKind_));
    // The image keeps its own size: in an area from 3 to 77, one 32 wide starts at 24. A larger
    // one sticks out equally on both sides.
    const LONG x = area.left + (area.right - area.left - size.cx) / 2;
    const LONG y = area.top + (area.bottom - area.top - size.cy) / 2;
    DrawImage(dc, image_, static_cast<UINT>(imageKind_), RECT{x, y, x + size.cx, y + size.cy});
}

// Works from styles alone, with no window or DC. It returns false, leaving place and format
// untouched, for owner-drawn buttons and image styles. The insets of 8 and 3 pixels match
// PaintGroupBox and PaintPushButton. For a wrapped caption beside a mark, place is the whole label
// area, before TextBlockPlace would move the text.
bool ButtonCaptionPlace(DWORD style, DWORD exStyle, const RECT& client, int lineHeight,
                        RECT& place, UINT& format) {
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_OWNERDRAW || (style & (BS_ICON | BS_BITMAP)) != 0)
        return false;
    if (type == BS_GROUPBOX) {
        place = RECT{client.left + 8, client.top, client.right - 8, client.top + lineHeight};
        format = DT_SINGLELINE | DT_LEFT;
        return true;
    }
    format = TextFormat(style, type);
    if (IsPushButton(type) || (style & BS_PUSHLIKE) != 0) {
        place = client;
        InflateRect(&place, -3, -3);
        return true;
    }
    const bool markRight = (style & BS_LEFTTEXT) != 0 || (exStyle & WS_EX_LAYOUTRTL) != 0;
    const RECT box = MarkBox(client, markRight);
    place = client;
    if (markRight)
        place.right = box.left - TextGap;
    else
        place.left = box.right + TextGap;
    return true;
}

} // namespace platform

// Goes by control ids, not by WS_GROUP, and accepts the ends in either order. With 10 to 13 and
// check 12, button 12 is checked and 10, 11 and 13 are unchecked. Ids with no control are skipped,
// and a check outside the range unchecks them all.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (first > last)
        std::swap(first, last);
    for (int id = first; id <= last; ++id) {
        HWND button = GetDlgItem(dialog, id);
        if (button != nullptr)
            SendMessageW(button, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
