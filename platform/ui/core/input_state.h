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

// The window inside the top-level window `top` that had the focus when the focus
// last left `top` for another top-level window; null when none, or when it is gone.
HWND FocusToGiveBack(HWND top);
// Keeps `window` (inside `top`) as the one to give the focus back to.
void KeepFocusToGiveBack(HWND top, HWND window);
// The window that was active when `window` was activated; null when none, or when it is gone.
HWND WindowActivatedBefore(HWND window);
// The calling thread's active window went while `window` could not be activated (it was
// disabled): it is activated once it is enabled again (ActivateIfOwed), unless another
// window is activated first. Null owes nothing.
void OweActivation(HWND window);
void ActivateIfOwed(HWND window);

// Called by whatever moves the mouse (the presenter, the test driver) with the
// window now under it: ends a TME_LEAVE tracking of another window.
void MouseMovedOver(HWND window);

} // namespace platform
