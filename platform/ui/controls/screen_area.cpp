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

// Topmost first, as the window tree keeps them.
std::vector<HWND> ChildrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// The window's client area, then its visible children's from the lowest up and theirs,
// printed into `memory`, whose (0, 0) stands at `corner` on the screen.
void PrintTree(HDC memory, POINT corner, HWND window) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    SetViewportOrgEx(memory, origin.x - corner.x, origin.y - corner.y, nullptr);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const std::vector<HWND> children = ChildrenOf(window);
    std::for_each(children.rbegin(), children.rend(), [&](HWND child) {
        if (IsWindowVisible(child))
            PrintTree(memory, corner, child);
    });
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
    // A picture of the shared part only: the window may be far larger than any picture.
    const int width = shared.right - shared.left;
    const int height = shared.bottom - shared.top;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP picture = memory ? CreateCompatibleBitmap(target, width, height) : nullptr;
    if (picture) {
        HGDIOBJ old = SelectObject(memory, picture);
        const RECT all{0, 0, width, height};
        FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
        PrintTree(memory, POINT{shared.left, shared.top}, window);
        SetViewportOrgEx(memory, 0, 0, nullptr);
        BitBlt(target, shared.left - area.left, shared.top - area.top, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(picture);
    }
    if (memory)
        DeleteDC(memory);
}

} // namespace

void PrintWindowTree(HDC target, HWND window) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    POINT previous{};
    SetViewportOrgEx(target, 0, 0, &previous);
    PrintTree(target, origin, window);
    SetViewportOrgEx(target, previous.x, previous.y, nullptr);
}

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
