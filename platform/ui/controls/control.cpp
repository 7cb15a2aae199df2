/*
 * Ties window messages to C++ control objects and supplies their common painting, redraw, text,
 * font and lifetime handling. ControlProcedure makes the object on WM_NCCREATE, keeps its pointer
 * in the window's extra bytes and passes messages to Handle, which leaves the rest to
 * DefWindowProcW. The three painting messages meet in PaintInto. Running calls are counted by
 * ControlCall, and the object is deleted when the count returns to zero after WM_NCDESTROY.
 */
#include "platform/ui/controls/control.h"

#include <utility>

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/paint.h"

#include <utility>

namespace platform {
namespace {

// The control object sits in the first extra bytes of its window.
constexpr int ControlOffset = 0;

} // namespace

Control* Control::Of(HWND window) {
    if (!IsWindow(window))
        return nullptr;
    // Only windows of our classes point at a control; the procedure may be a
    // subclass's, so ask the class's own marker instead.
    if (GetPropW(window, u"platform.control") == nullptr)
        return nullptr;
    // Null once WM_NCDESTROY has been handled, since the marker and the pointer are both cleared
    // there.
    return reinterpret_cast<Control*>(GetWindowLongPtrW(window, ControlOffset));
}

LRESULT Control::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window_, &paint);
        if (dc == nullptr)
            return 0;
        PaintInto(dc);
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintInto(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_PRINT:
        if ((lParam & PRF_CHECKVISIBLE) != 0 && !IsWindowVisible(window_))
            return 0;
        if ((lParam & PRF_CLIENT) != 0)
            PaintInto(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells the system that the background is taken care of, so it is not filled
        // separately before Paint draws over it.
        return 1;
    case WM_ENABLE:
        Invalidate();
        return 0;
    case WM_SETREDRAW:
        // A fill of many rows between the two marks the window once, not once a row.
        redrawOff_ = wParam == FALSE;
        // redrawOff_ is already updated here, and has to be, because Invalidate only records a
        // mark while it is set. The exchange clears that mark, so it repaints once; without a mark
        // nothing is repainted.
        if (!redrawOff_ && std::exchange(invalidWhileOff_, false))
            Invalidate();
        return 0;
    case WM_SETFONT: {
        // DefWindowProcW has to store the font first, because Font() reads it back from there when
        // painting.
        const LRESULT result = Default(message, wParam, lParam);
        if (lParam != 0)
            Invalidate();
        return result;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

void Control::PaintInto(HDC dc) {
    if (dc == nullptr)
        return;
    // The DC may belong to a parent that is printing the control, so the font and whatever Paint
    // selects are undone afterwards.
    const int saved = SaveDC(dc);
    SelectObject(dc, Font());
    Paint(dc, Client());
    RestoreDC(dc, saved);
}

LRESULT Control::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window_, message, wParam, lParam);
}

DWORD ControlStyle(HWND control) {
    return static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
}

DWORD Control::Style() const {
    return ControlStyle(window_);
}

DWORD Control::ExStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
}

RECT Control::Client() const {
    RECT client{};
    GetClientRect(window_, &client);
    return client;
}

bool Control::Enabled() const {
    return IsWindowEnabled(window_) != FALSE;
}

bool Control::Focused() const {
    return GetFocus() == window_;
}

void Control::Invalidate() const {
    if (redrawOff_) {
        invalidWhileOff_ = true;
        return;
    }
    InvalidateRect(window_, nullptr, FALSE);
}

// Asks DefWindowProcW directly, so a control that answers WM_GETTEXT itself can call this without
// coming back to its own handler.
std::u16string Control::Text() const {
    const auto length = DefWindowProcW(window_, WM_GETTEXTLENGTH, 0, 0);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const auto copied = DefWindowProcW(window_, WM_GETTEXT, text.size(),
                                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

HFONT Control::Font() const {
    auto font = reinterpret_cast<HFONT>(DefWindowProcW(window_, WM_GETFONT, 0, 0));
    return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LOGFONTW Control::LogFont() const {
    LOGFONTW font{};
    if (GetObjectW(Font(), sizeof(font), &font) == 0)
        font = DefaultGuiFont();
    return font;
}

HBRUSH Control::ColoursFromParent(UINT message, HDC dc, COLORREF text,
                                  COLORREF background) const {
    // The defaults go in before the parent is asked, so colours the parent sets in the DC replace
    // them. The brush remains the parent's and is not the caller's to delete.
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    HWND parent = GetParent(window_);
    if (parent == nullptr)
        return nullptr;
    return reinterpret_cast<HBRUSH>(
        SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_)));
}

ControlCall::ControlCall(Control& control) : control_(control) {
    ++control_.handling_;
}

// The outermost call still running deletes a control whose window is gone.
ControlCall::~ControlCall() {
    // Suppose a notification makes the parent destroy the window: the count is 1 for the outer
    // message and 2 during WM_NCDESTROY. The inner call drops it to 1 and deletes nothing; the
    // outer one reaches 0 and deletes.
    if (--control_.handling_ == 0 && control_.windowGone_)
        delete &control_;
}

namespace controls_detail {

LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ControlFactory factory) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(window, ControlOffset, reinterpret_cast<LONG_PTR>(factory(window)));
        SetPropW(window, u"platform.control", reinterpret_cast<HANDLE>(1));
    }
    // Still null for messages that come before WM_NCCREATE, and null again after WM_NCDESTROY.
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(window, ControlOffset));
    if (control == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    {
        // The inner block ends the call before the return. The control may be deleted at its
        // closing brace, so the result is kept in a local and the control is not touched after it.
        const ControlCall call(*control);
        result = control->Handle(message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, ControlOffset, 0);
            RemovePropW(window, u"platform.control");
            // Set while `call` is still alive, so that its destructor sees it.
            control->windowGone_ = true;
        }
    }
    return result;
}

void RegisterClassWithProcedure(LPCWSTR className, WNDPROC procedure, UINT classStyle,
                                LPCWSTR cursor) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.style = classStyle;
    description.hCursor = LoadCursorW(nullptr, cursor != nullptr ? cursor : IDC_ARROW);
    description.lpfnWndProc = procedure;
    // Reserves the room in each window where the control pointer is kept; without it the pointer
    // could not be stored.
    description.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
    description.lpszClassName = className;
    RegisterClassExW(&description);
}

} // namespace controls_detail
} // namespace platform
