/*
 * Runs a nested message loop that turns queued mouse moves into window positions. DragWindow
 * records the window's screen rectangle and the cursor once, and MoveBy places the window relative
 * to that fixed start, so rounding or skipped moves cannot build up. The start watcher is one
 * process-wide callback, run after the capture is taken and before the first message is read.
 */
#include "platform/ui/core/window_drag.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

namespace platform {

namespace {

std::function<void(HWND)> dragStartWatcher;

// The window's top left corner `offset` away from where it started, in the
// coordinates its parent places it in.
void MoveBy(HWND window, const RECT& start, POINT offset) {
    POINT topLeft{start.left + offset.x, start.top + offset.y};
    // GetParent also returns the owner of a non-child window, whose position stays in screen
    // coordinates, so the style decides whether to convert.
    if (HWND parent = GetParent(window); parent != nullptr && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0)
        ScreenToClient(parent, &topLeft);
    SetWindowPos(window, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void DragWindow(HWND window) {
    if (!IsWindow(window))
        return;
    RECT start{};
    GetWindowRect(window, &start);
    POINT anchor{};
    GetCursorPos(&anchor);
    SetCapture(window);
    if (dragStartWatcher)
        dragStartWatcher(window);
    bool dragging = true;
    // Checked again after each message, because a dispatched handler may destroy the window or
    // move the capture.
    while (dragging && IsWindow(window) && GetCapture() == window) {
        MSG message{};
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            // GetMessageW has already taken WM_QUIT off the queue, so its exit code is posted
            // again.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (message.message == WM_MOUSEMOVE) {
            if ((message.wParam & MK_LBUTTON) == 0) {
                dragging = false;
                continue;
            }
            // Where the cursor was when the move was posted, not where it is now.
            const POINT cursor = message.pt;
            // With start (200, 200) and anchor (100, 100), a move at (150, 130) gives (250, 230).
            MoveBy(window, start, POINT{cursor.x - anchor.x, cursor.y - anchor.y});
        } else if (message.message == WM_LBUTTONUP) {
            dragging = false;
        } else if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            MoveBy(window, start, POINT{0, 0});
            dragging = false;
        } else if ((message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) ||
                   (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST)) {
            // The drag holds the mouse and the keyboard.
        } else {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Another window may hold the capture by now, and it must keep it.
    if (GetCapture() == window)
        ReleaseCapture();
}

void SetDragStartWatcher(std::function<void(HWND window)> watcher) { dragStartWatcher = std::move(watcher); }

} // namespace platform
