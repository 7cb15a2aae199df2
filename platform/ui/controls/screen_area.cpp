#include "platform/ui/controls/screen_area.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/threads.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

BOOL CALLBACK Collect(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

// The window's client area painted into `target` where it meets `area`.
void PaintWindowPart(HDC target, const RECT& area, HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const RECT onScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    RECT shared{};
    if (!IntersectRect(&shared, &onScreen, &area))
        return;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP picture = memory ? CreateCompatibleBitmap(target, client.right, client.bottom) : nullptr;
    if (picture) {
        HGDIOBJ old = SelectObject(memory, picture);
        FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_CHILDREN);
        BitBlt(target, shared.left - area.left, shared.top - area.top, shared.right - shared.left,
               shared.bottom - shared.top, memory, shared.left - onScreen.left, shared.top - onScreen.top, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(picture);
    }
    if (memory)
        DeleteDC(memory);
}

} // namespace

void PaintScreenArea(HDC target, const RECT& area, HWND leaveOut) {
    const RECT whole{0, 0, area.right - area.left, area.bottom - area.top};
    FillRect(target, &whole, GetSysColorBrush(COLOR_BACKGROUND));
    // Only this thread's windows: asking another thread to paint could wait on it for good.
    std::vector<HWND> newestFirst;
    EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&newestFirst));
    std::for_each(newestFirst.rbegin(), newestFirst.rend(), [&](HWND window) {
        if (window != leaveOut && IsWindowVisible(window))
            PaintWindowPart(target, area, window);
    });
}

} // namespace platform
