#pragma once

// LockWindowUpdate: one window at a time may have its updates locked while a
// long change (filling a tree) goes on. The lock is a promise to redraw: the
// locked window and its children are invalidated when it is released, so what
// they drew meanwhile is drawn again once the change is complete.

#include "platform/ui/core/window_types.h"

// Locks `window`, or with null releases the lock. FALSE when another window is
// locked or `window` is not a window.
BOOL LockWindowUpdate(HWND window);

namespace platform {

// The window whose updates are locked, or null.
HWND WindowWithLockedUpdates();

} // namespace platform
