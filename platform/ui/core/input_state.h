#pragma once

// The calling thread's input state: focus, active window, mouse capture and
// mouse tracking, each with the messages the system sends on a change.

#include "platform/ui/core/window_types.h"

// Sends WM_KILLFOCUS to the window losing the focus, then WM_SETFOCUS to the
// new one; answers the previous focus. A disabled window, or one of another
// thread, is refused (null, the focus stays).
HWND SetFocus(HWND window);
HWND GetFocus();

// Sends WM_ACTIVATE (WA_INACTIVE) to the window losing activation, then
// WM_ACTIVATE (WA_ACTIVE) to the new one; answers the previous one.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
// Headless there is one desktop and one thread that matters: as SetActiveWindow.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();

// Mouse messages then go to the capturing window whatever the point;
// WM_CAPTURECHANGED goes to the window that loses the capture.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// What another thread's input state holds, as a thread that shows the windows of
// every thread (the presenter) asks for it.
struct GUITHREADINFO {
    DWORD cbSize = 0;
    DWORD flags = 0;
    HWND hwndActive = nullptr;
    HWND hwndFocus = nullptr;
    HWND hwndCapture = nullptr;
    HWND hwndMenuOwner = nullptr;
    HWND hwndMoveSize = nullptr;
    HWND hwndCaret = nullptr;
    RECT rcCaret{};
};
// Thread 0 is the calling thread. Fails with ERROR_INVALID_PARAMETER for a wrong
// cbSize and ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL GetGUIThreadInfo(DWORD threadId, GUITHREADINFO* info);

// TME_LEAVE: WM_MOUSELEAVE is posted once the mouse leaves the window.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT request);

// The cursor, in screen coordinates; the presenter and the test driver move it.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Where the cursor was when the last message taken from the queue was posted.
DWORD GetMessagePos();
// As of the key messages the thread has taken: the high bit (negative) while down.
SHORT GetKeyState(int virtualKey);
// Headless the same as GetKeyState.
SHORT GetAsyncKeyState(int virtualKey);

namespace platform {

// Called by whatever moves the mouse (the presenter, the test driver) with the
// window now under it: ends a TME_LEAVE tracking of another window.
void MouseMovedOver(HWND window);

} // namespace platform
