/*
 * Tracks one image drag per thread as plain state, painting nothing. Beginning a drag copies the
 * chosen image, by way of an icon, into a private one-image list; entering, moving, showing and
 * leaving then only change position, lock and visibility. Ending it destroys that list and resets
 * the state, after which a new drag can begin.
 */
#include "platform/ui/gdi/image_list_drag.h"

#include "platform/ui/core/window.h"
#include "platform/ui/gdi/icons.h"

namespace {

struct ThreadDrag {
    platform::DragImageState state;
    HIMAGELIST image = nullptr;
};

// Each thread gets its own instance, so no lock is needed, and calls from another thread do not
// see this drag.
ThreadDrag& DragOfThread() {
    thread_local ThreadDrag drag;
    return drag;
}

} // namespace

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int hotSpotX, int hotSpotY) {
    ThreadDrag& drag = DragOfThread();
    if (drag.state.dragging)
        return FALSE;
    HICON icon = ImageList_GetIcon(list, index, ILD_NORMAL);
    int width = 0;
    int height = 0;
    // The icon may exist even if the size cannot be read, so it is released on that path too.
    if (icon == nullptr || !ImageList_GetIconSize(list, &width, &height)) {
        if (icon != nullptr)
            DestroyIcon(icon);
        return FALSE;
    }
    drag.image = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    // The drag keeps this copy, so the source list may change or be destroyed while the drag runs.
    ImageList_AddIcon(drag.image, icon);
    DestroyIcon(icon);
    drag.state = platform::DragImageState{};
    drag.state.dragging = true;
    drag.state.hotSpot = POINT{hotSpotX, hotSpotY};
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    ThreadDrag& drag = DragOfThread();
    // A null window stands for the screen and passes; only a non-null one must exist.
    if (!drag.state.dragging || (lock != nullptr && !IsWindow(lock)))
        return FALSE;
    drag.state.lock = lock;
    drag.state.position = POINT{x, y};
    drag.state.shown = true;
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    ThreadDrag& drag = DragOfThread();
    if (!drag.state.dragging)
        return FALSE;
    drag.state.position = POINT{x, y};
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    ThreadDrag& drag = DragOfThread();
    if (!drag.state.dragging)
        return FALSE;
    drag.state.shown = show != FALSE;
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    ThreadDrag& drag = DragOfThread();
    // The drag itself goes on, with its image, hot spot and last position, so another window can
    // be entered next.
    drag.state.shown = false;
    drag.state.lock = nullptr;
    return TRUE;
}

void ImageList_EndDrag() {
    ThreadDrag& drag = DragOfThread();
    // Without a drag there is no image to destroy, and the reset changes nothing.
    if (drag.image != nullptr)
        ImageList_Destroy(drag.image);
    drag = ThreadDrag{};
}

HIMAGELIST ImageList_GetDragImage(POINT* point, POINT* hotSpot) {
    ThreadDrag& drag = DragOfThread();
    if (!drag.state.dragging)
        return nullptr;
    if (point != nullptr)
        *point = drag.state.position;
    if (hotSpot != nullptr)
        *hotSpot = drag.state.hotSpot;
    // The drag still owns this list and destroys it in ImageList_EndDrag, so the caller must not.
    return drag.image;
}

namespace platform {

DragImageState CurrentDragImage() {
    return DragOfThread().state;
}

} // namespace platform
