/*
 * Makes a recording window whose message handler fills the client area with one colour when asked
 * to print.
 */
#include "platform/ui/controls/test_support/coloured_window.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <optional>

namespace platform::testing {

HWND CreateColouredWindow(MessageLog& log, COLORREF colour, RECT place, HWND parent) {
    // The handler stays in the log after this call returns, so it holds the colour by value.
    log.handler = [colour](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PRINTCLIENT)
            return std::nullopt;
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 0;
    };
    HWND window = CreateRecordingWindow(log, parent, parent != nullptr ? WS_CHILD : WS_POPUP);
    MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
    // Shown without being activated, so the window under test keeps its activation.
    ShowWindow(window, SW_SHOWNA);
    return window;
}

} // namespace platform::testing
