#pragma once

// The system's window drag (WM_SYSCOMMAND SC_MOVE): a loop of its own in which
// the window follows the cursor while the left button is held.

#include "platform/ui/core/window_types.h"

#include <functional>

namespace platform {

// Holds the mouse for the window and moves it by as much as the cursor moved since
// the start. The left button's release (or a move without it) ends the drag where
// it is; Escape puts the window back. Other messages are dispatched meanwhile. Ends
// too when the window goes, loses the capture, or the thread is asked to quit (the
// quit is posted again for the loop outside).
void DragWindow(HWND window);

// Called on the dragging thread with the window once a drag holds the mouse; the
// test driver uses it to release a click's button. Null removes it.
void SetDragStartWatcher(std::function<void(HWND window)> watcher);

} // namespace platform
