/*
 * Answers the painting messages for a window by calling the drawing function it is given, and
 * reports whether the message was dealt with.
 */
#include "platform/ui/kits/kit_painting.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/gdi/paint.h"

namespace platform {

bool HandleKitPainting(HWND window, UINT message, WPARAM wParam, const std::function<void(HDC)>& paint,
                       LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT painting{};
        HDC dc = BeginPaint(window, &painting);
        // Without a DC nothing is drawn or ended, but the message still counts as handled, with
        // result 0.
        if (dc != nullptr) {
            paint(dc);
            EndPaint(window, &painting);
        }
        return true;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wParam));
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    default:
        return false;
    }
}

} // namespace platform
