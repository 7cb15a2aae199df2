/*
 * Keeps one window handle for the whole process behind a mutex: locking stores it, and releasing
 * clears it and invalidates that window's subtree. Drawing is not held back here;
 * WindowWithLockedUpdates only tells callers which window is locked. A stored handle whose window
 * has since gone counts as no lock, both when another window asks for the lock and when the lock
 * is queried.
 */
#include "platform/ui/core/window_update_lock.h"

#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"

#include <mutex>

namespace {

std::mutex lockedWindowMutex;
HWND lockedWindow = nullptr;

void InvalidateWithChildren(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        InvalidateWithChildren(child);
}

} // namespace

BOOL LockWindowUpdate(HWND window) {
    HWND released = nullptr;
    {
        std::lock_guard guard(lockedWindowMutex);
        if (window != nullptr) {
            if (!IsWindow(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            // A window gone while locked no longer holds the lock.
            if (lockedWindow != nullptr && lockedWindow != window && IsWindow(lockedWindow))
                return FALSE;
            lockedWindow = window;
            return TRUE;
        }
        // The handle is taken out under the mutex but invalidated after the mutex is let go, so
        // the recursive walk over the children runs without holding it.
        released = lockedWindow;
        lockedWindow = nullptr;
    }
    if (released != nullptr && IsWindow(released))
        InvalidateWithChildren(released);
    return TRUE;
}

namespace platform {

HWND WindowWithLockedUpdates() {
    std::lock_guard guard(lockedWindowMutex);
    return lockedWindow != nullptr && IsWindow(lockedWindow) ? lockedWindow : nullptr;
}

} // namespace platform
