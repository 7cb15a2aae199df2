#include "platform/ui/gdi/paint.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <string_view>

namespace {

// Class brushes may name a system colour, as its index plus one.
constexpr ULONG_PTR LargestColourBrush = COLOR_MENUBAR + 1;

bool IsDialog(HWND window) {
    char16_t name[16] = {};
    const int length = GetClassNameW(window, name, 16);
    return std::u16string_view(name, static_cast<std::size_t>(std::max(length, 0))) == WC_DIALOG;
}

// What the system erases a window with when the window leaves its background to
// it: the brush a dialog answers to WM_CTLCOLORDLG (the dialog face when none),
// else its class's brush; null when it has none, and the window erases itself.
HBRUSH DefaultBackgroundOf(HWND window, HDC dc) {
    if (IsDialog(window)) {
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(window, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
        return brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE);
    }
    const ULONG_PTR brush = GetClassLongPtrW(window, GCLP_HBRBACKGROUND);
    if (brush != 0 && brush <= LargestColourBrush)
        return GetSysColorBrush(static_cast<int>(brush) - 1);
    return reinterpret_cast<HBRUSH>(brush);
}

// Answers whether the background is erased: by the window itself (it answers
// WM_ERASEBKGND with non-zero) or, when it leaves it to the system, with its
// default background, so that nothing another window left there shows through.
bool EraseBackground(HWND window, HDC dc) {
    if (SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0)
        return true;
    HBRUSH brush = DefaultBackgroundOf(window, dc);
    if (brush == nullptr)
        return false;
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, brush);
    return true;
}

void PaintBackground(HWND window) {
    PAINTSTRUCT paint{};
    if (BeginPaint(window, &paint) != nullptr)
        EndPaint(window, &paint);
    else
        ValidateRect(window, nullptr);
}

// A window that leaves WM_PAINT to DefWindowProcW shows its background, not
// whatever another window left where it now stands.
const bool defaultPaintSet = [] {
    platform::SetDefaultPaint(PaintBackground);
    return true;
}();

} // namespace

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (paint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    RECT area{};
    bool erase = false;
    if (!platform::TakeUpdateArea(window, area, erase))
        return nullptr;
    HDC dc = GetDC(window);
    if (dc == nullptr)
        return nullptr;
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // The window erases its background first; fErase tells it when nobody could.
    if (erase)
        erase = !EraseBackground(window, dc);
    paint->hdc = dc;
    paint->fErase = erase ? TRUE : FALSE;
    paint->rcPaint = area;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr || paint->hdc == nullptr)
        return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}
