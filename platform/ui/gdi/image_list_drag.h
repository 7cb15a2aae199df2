#pragma once

// Dragging an image: one drag per thread carries a copy of one image of a
// list, with its hot spot, over the window that locks it (or the screen).
// Headless the drag is its state: where the image stands and whether it shows.

#include "platform/ui/gdi/image_list.h"

// Starts the drag with image `index` of `list`; the hot spot is the point of
// the image that follows the mouse. FALSE for an image the list lacks or
// while another drag runs.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int hotSpotX, int hotSpotY);
// Shows the image at (x, y) from the top-left corner of `lock`'s window
// rectangle, or of the screen with a null window, and locks that window.
BOOL ImageList_DragEnter(HWND lock, int x, int y);
// The point moves, in the coordinates DragEnter set.
BOOL ImageList_DragMove(int x, int y);
// Hides or shows the image again, the window staying locked.
BOOL ImageList_DragShowNolock(BOOL show);
// Hides the image and unlocks the window.
BOOL ImageList_DragLeave(HWND lock);
// Ends the drag; the copy of the image goes.
void ImageList_EndDrag();
// The image being dragged (the drag's own copy), where it stands and its hot
// spot; null when no drag runs.
HIMAGELIST ImageList_GetDragImage(POINT* point, POINT* hotSpot);

namespace platform {

struct DragImageState {
    bool dragging = false;
    bool shown = false;
    HWND lock = nullptr;
    // In the lock window's (or the screen's) coordinates, the hot spot's place.
    POINT position{};
    POINT hotSpot{};
};

// The calling thread's drag, for the presenter and tests.
DragImageState CurrentDragImage();

} // namespace platform
