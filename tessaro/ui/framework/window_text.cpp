/*
 * Measures on the window's own DC with the font it reports through WM_GETFONT, and puts the old
 * font back before the DC is released.
 */
#include "tessaro/ui/framework/window_text.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/gdi.h"

SIZE MeasureWindowText(HWND window, const std::u16string& text) {
    SIZE size{0, 0};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}
