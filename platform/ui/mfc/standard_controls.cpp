/*
 * Supplies the window procedures behind the Button, Static and Edit classes and registers them,
 * along with the animation control and the maker of dialog fonts. Button and Static windows keep
 * their state in extra window bytes, while an edit has nothing beyond its window text. Input
 * reaches a procedure, which changes that state and reports clicks and text changes to the parent
 * through NotifyParent. RegisterStandardControls has to run before a window of these classes is
 * created.
 */
#include "platform/ui/mfc/standard_controls.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/canimate_ctrl.h"
#include "platform/ui/mfc/owner_draw.h"
#include "platform/ui/mfc/paint.h"

#include <algorithm>
#include <string>

using platform::ControlStyle;
using platform::NotifyParent;

namespace {

// A button's extra bytes.
constexpr int ButtonCheckOffset = 0;
constexpr int ButtonPushedOffset = static_cast<int>(sizeof(LONG_PTR));
constexpr int ButtonExtraBytes = 2 * static_cast<int>(sizeof(LONG_PTR));

// A static control's extra bytes: its picture and the picture's kind.
constexpr int StaticImageOffset = 0;
constexpr int StaticImageTypeOffset = static_cast<int>(sizeof(LONG_PTR));
constexpr int StaticExtraBytes = 2 * static_cast<int>(sizeof(LONG_PTR));

// Checks a radio button and unchecks the automatic radio buttons of its group.
void CheckRadioInGroup(HWND button) {
    HWND parent = GetParent(button);
    // Without a parent the loop does not run, so unrelated top-level windows keep their state;
    // otherwise the walk starts at the first sibling in Z order, wherever the clicked button
    // stands.
    for (HWND sibling = GetWindow(button, GW_HWNDFIRST); sibling != nullptr && parent != nullptr;
         sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling != button && (ControlStyle(sibling) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SetWindowLongPtrW(sibling, ButtonCheckOffset, BST_UNCHECKED);
    }
    SetWindowLongPtrW(button, ButtonCheckOffset, BST_CHECKED);
}

void ClickButton(HWND button) {
    switch (ControlStyle(button) & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: {
        const LONG_PTR checked = GetWindowLongPtrW(button, ButtonCheckOffset);
        SetWindowLongPtrW(button, ButtonCheckOffset, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
    }
    case BS_AUTORADIOBUTTON:
        CheckRadioInGroup(button);
        break;
    default:
        break;
    }
    InvalidateRect(button, nullptr, FALSE);
    // The parent hears of the click last, so a handler that sends BM_GETCHECK gets the new state,
    // and one that destroys the button leaves nothing here to touch it afterwards.
    NotifyParent(button, BN_CLICKED);
}

bool PointIsInside(HWND window, LPARAM lParam) {
    RECT client{};
    GetClientRect(window, &client);
    // The macros keep the sign: with the mouse captured, a release left of or above the button has
    // negative coordinates. Right and bottom are exclusive, so in an 80 wide button x = 79 is
    // inside and 80 is not.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

// Leaves the drawing to the parent: pushed flag, focus and enabled state become ODS_ bits in a
// DRAWITEMSTRUCT sent with WM_DRAWITEM. The send is synchronous, which matters because the device
// context and the struct last only for this call.
void DrawOwnerDrawnButton(HWND button) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(button, &paint);
    if (dc == nullptr)
        return;
    UINT state = 0;
    if (GetWindowLongPtrW(button, ButtonPushedOffset) != 0)
        state |= ODS_SELECTED;
    if (GetFocus() == button)
        state |= ODS_FOCUS;
    if (!IsWindowEnabled(button))
        state |= ODS_DISABLED;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = button;
    item.hDC = dc;
    GetClientRect(button, &item.rcItem);
    if (HWND parent = GetParent(button))
        SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    EndPaint(button, &paint);
}

LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetWindowLongPtrW(button, ButtonPushedOffset, 1);
        if ((ControlStyle(button) & WS_TABSTOP) != 0)
            SetFocus(button);
        // Capture brings the button-up here even when the mouse is let go outside the button;
        // otherwise the pushed flag would stay set.
        SetCapture(button);
        InvalidateRect(button, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        // The flag is read before it is cleared, and capture goes before ClickButton, so the
        // parent's handler runs with the button already released.
        const bool pushed = GetWindowLongPtrW(button, ButtonPushedOffset) != 0;
        SetWindowLongPtrW(button, ButtonPushedOffset, 0);
        if (GetCapture() == button)
            ReleaseCapture();
        if (pushed && PointIsInside(button, lParam))
            ClickButton(button);
        return 0;
    }
    case BM_CLICK:
        ClickButton(button);
        return 0;
    case BM_GETCHECK:
        return GetWindowLongPtrW(button, ButtonCheckOffset);
    case BM_SETCHECK:
        SetWindowLongPtrW(button, ButtonCheckOffset, static_cast<LONG_PTR>(wParam));
        InvalidateRect(button, nullptr, FALSE);
        return 0;
    case BM_GETSTATE:
        // The check state fills the low bits and the flags lie above it: checked, pushed and
        // focused gives 1 | 4 | 8 = 13.
        return GetWindowLongPtrW(button, ButtonCheckOffset) |
               (GetWindowLongPtrW(button, ButtonPushedOffset) != 0 ? BST_PUSHED : 0) |
               (GetFocus() == button ? BST_FOCUS : 0);
    case WM_PAINT:
        if ((ControlStyle(button) & BS_TYPEMASK) == BS_OWNERDRAW) {
            DrawOwnerDrawnButton(button);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(button, message, wParam, lParam);
}

SIZE ImageSize(HANDLE image, UINT type) {
    if (type == IMAGE_ICON) {
        ICONINFO info{};
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return {};
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        // GetIconInfo makes new bitmaps that belong to the caller, so without these calls each
        // measurement would leak two.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return {bitmap.bmWidth, bitmap.bmHeight};
    }
    BITMAP bitmap{};
    if (GetObjectW(image, sizeof(bitmap), &bitmap) == 0)
        return {};
    return {bitmap.bmWidth, bitmap.bmHeight};
}

// A picture control takes its picture's size unless it stretches or centres the picture.
void FitControlToImage(HWND control, HANDLE image, UINT type) {
    if (image == nullptr || (ControlStyle(control) & (SS_REALSIZECONTROL | SS_CENTERIMAGE)) != 0)
        return;
    const SIZE size = ImageSize(image, type);
    SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// A bitmap goes only to an SS_BITMAP control, an icon only to an SS_ICON one.
bool StyleTakes(HWND control, UINT type) {
    const DWORD kind = ControlStyle(control) & SS_TYPEMASK;
    return (type == IMAGE_BITMAP && kind == SS_BITMAP) || (type == IMAGE_ICON && kind == SS_ICON);
}

// Swaps the picture and hands back the old handle. Nothing here deletes either one, so freeing
// them is left to the sender. A 0 result means a refused kind as well as no earlier picture.
LRESULT SetStaticImage(HWND control, UINT type, HANDLE image) {
    if (!StyleTakes(control, type))
        return 0;
    const LONG_PTR previous = GetWindowLongPtrW(control, StaticImageOffset);
    SetWindowLongPtrW(control, StaticImageOffset, reinterpret_cast<LONG_PTR>(image));
    SetWindowLongPtrW(control, StaticImageTypeOffset, static_cast<LONG_PTR>(type));
    FitControlToImage(control, image, type);
    InvalidateRect(control, nullptr, TRUE);
    return previous;
}

LRESULT GetStaticImage(HWND control, UINT type) {
    // A fresh control has zero in both slots; IMAGE_BITMAP is also 0, so asking for a bitmap
    // passes this test and still yields a null handle.
    if (GetWindowLongPtrW(control, StaticImageTypeOffset) != static_cast<LONG_PTR>(type))
        return 0;
    return GetWindowLongPtrW(control, StaticImageOffset);
}

// Where the picture goes in the client area: stretched over it, centred in it,
// or at its top-left corner at the picture's own size.
RECT ImagePlace(HWND control, SIZE image) {
    RECT client{};
    GetClientRect(control, &client);
    const DWORD style = ControlStyle(control);
    if ((style & SS_REALSIZECONTROL) != 0)
        return client;
    if ((style & SS_CENTERIMAGE) != 0) {
        // A 32 wide picture in a 100 wide client area gets left 34 and right 66; a 132 wide one
        // gets left -16 and is cut equally on both sides.
        const int left = (client.right - image.cx) / 2;
        const int top = (client.bottom - image.cy) / 2;
        return RECT{left, top, left + image.cx, top + image.cy};
    }
    return RECT{0, 0, image.cx, image.cy};
}

void DrawStaticImage(HWND control, HDC dc, HANDLE image, UINT type) {
    const SIZE size = ImageSize(image, type);
    const RECT place = ImagePlace(control, size);
    if (type == IMAGE_ICON) {
        DrawIconEx(dc, place.left, place.top, static_cast<HICON>(image), place.right - place.left,
                   place.bottom - place.top, 0, nullptr, DI_NORMAL);
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    // A bitmap can be a blit source only while selected into a device context. The former object
    // goes back before DeleteDC so that the memory context no longer holds the picture.
    HGDIOBJ replaced = SelectObject(memory, image);
    StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, memory,
               0, 0, size.cx, size.cy, SRCCOPY);
    SelectObject(memory, replaced);
    DeleteDC(memory);
}

bool PaintStaticImage(HWND control) {
    const auto image = reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, StaticImageOffset));
    // Leaving before BeginPaint keeps the update region intact, so DefWindowProcW can still paint
    // a control without a picture.
    if (image == nullptr)
        return false;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    if (dc != nullptr)
        DrawStaticImage(control, dc, image,
                        static_cast<UINT>(GetWindowLongPtrW(control, StaticImageTypeOffset)));
    EndPaint(control, &paint);
    return true;
}

LRESULT CALLBACK StaticProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONUP:
        if ((ControlStyle(control) & SS_NOTIFY) != 0)
            NotifyParent(control, STN_CLICKED);
        break;
    case STM_SETIMAGE:
        return SetStaticImage(control, static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
        return GetStaticImage(control, static_cast<UINT>(wParam));
    case STM_SETICON:
        return SetStaticImage(control, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
        return GetStaticImage(control, IMAGE_ICON);
    case WM_PAINT:
        if (PaintStaticImage(control))
            return 0;
        break;
    default:
        break;
    }
    return DefWindowProcW(control, message, wParam, lParam);
}

LRESULT CALLBACK EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
        SetFocus(edit);
        return 0;
    case WM_CHAR: {
        if ((ControlStyle(edit) & ES_READONLY) != 0)
            return 0;
        // Typing reads the whole text, changes it at its end and writes it back. The buffer has
        // one extra unit for the terminator that GetWindowTextW writes, and the resize drops it
        // again.
        const int length = GetWindowTextLengthW(edit);
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        GetWindowTextW(edit, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        if (wParam == VK_BACK) {
            if (text.empty())
                return 0;
            text.pop_back();
        } else if (wParam >= 0x20) {
            if ((ControlStyle(edit) & ES_NUMBER) != 0 && (wParam < u'0' || wParam > u'9'))
                return 0;
            text += static_cast<char16_t>(wParam);
        } else {
            return 0;
        }
        // This comes back to the procedure as WM_SETTEXT, so typed and programmatic changes both
        // send EN_CHANGE from one place.
        SetWindowTextW(edit, text.c_str());
        return 0;
    }
    case WM_SETTEXT: {
        // The text is stored first, so a parent that reads the control on EN_CHANGE sees the new
        // value.
        const LRESULT result = DefWindowProcW(edit, message, wParam, lParam);
        NotifyParent(edit, EN_CHANGE);
        return result;
    }
    default:
        return DefWindowProcW(edit, message, wParam, lParam);
    }
}

// Points at the screen's dots per inch, as the system sizes dialog fonts.
WPARAM MakeTemplateFont(int points, const std::u16string& face) {
    LOGFONTW font{};
    HDC screen = GetDC(nullptr);
    const int dotsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    // Adding 36, half of 72, rounds to the nearest pixel: 8 points at 96 dots is 804 / 72 = 11,
    // where plain division gives 10. The minus sign asks for character height instead of cell
    // height.
    font.lfHeight = -((points * dotsPerInch + 36) / 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::size_t length = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.data(), length, font.lfFaceName);
    return reinterpret_cast<WPARAM>(CreateFontIndirectW(&font));
}

void ReleaseTemplateFont(WPARAM font) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

void RegisterControlClass(LPCWSTR name, WNDPROC procedure, int extraBytes) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = procedure;
    description.cbWndExtra = extraBytes;
    description.lpszClassName = name;
    RegisterClassExW(&description);
}

} // namespace

namespace platform {

DWORD ControlStyle(HWND control) {
    return static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
}

// Sends WM_COMMAND and waits for the parent to handle it. The code goes in the high word and the
// control's id in the low one, so EN_CHANGE (0x0300) from control 1001 (0x03E9) arrives as
// 0x030003E9. Without a parent nothing is sent.
void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                 reinterpret_cast<LPARAM>(control));
}

void RegisterStandardControls() {
    // Initialising a function-local static runs the lambda once, even with several threads
    // calling, so later calls do not register the classes again.
    static const bool registered = [] {
        RegisterControlClass(u"Button", ButtonProcedure, ButtonExtraBytes);
        RegisterControlClass(u"Static", StaticProcedure, StaticExtraBytes);
        RegisterControlClass(u"Edit", EditProcedure, 0);
        RegisterAnimateControl();
        SetDialogFontMaker(DialogFontMaker{MakeTemplateFont, ReleaseTemplateFont});
        return true;
    }();
    (void)registered;
}

} // namespace platform
