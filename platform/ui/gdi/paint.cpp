#include "platform/ui/gdi/paint.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/last_error.h"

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
    // The window erases its background first unless it says it did (non-zero).
    if (erase)
        erase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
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
