#pragma once

// Where top-level windows go on the screen: inside the work area (what the
// desktop's panels leave), centred over their owner, filling the work area
// when maximised. The system metrics keep the work area here as they change it.

#include "platform/ui/core/window_types.h"

#include <functional>

namespace platform {

void SetPlacementWorkArea(const RECT& area);
RECT PlacementWorkArea();

// `rect` no larger than the work area and moved, as little as it takes, inside it;
// kept at its size when it may not shrink (then its top left corner stays inside).
RECT FittedToWorkArea(const RECT& rect, bool mayShrink = true);
// `rect` moved so that its centre is the centre of `over`.
RECT CentredOver(const RECT& rect, const RECT& over);

// How far the display shows a top-level window's tree from where the layer keeps it
// (the frame a window manager puts round a framed window); none when unknown.
using DisplayOffsetSource = std::function<POINT(HWND top)>;
// Answers the previous source.
DisplayOffsetSource SetDisplayOffsetSource(DisplayOffsetSource source);

// Where a drop-down of `size` opens for the control at `anchor` (screen
// coordinates): below it, flipped above when only there it fits, else on the side
// with more room and no taller than that room; shifted sideways to stay inside
// the work area. The room is the display's, where `owner`'s top-level window shows.
RECT DropDownPlace(const RECT& anchor, SIZE size, HWND owner = nullptr);

// Moves a window that is not a child inside the work area, shrinking it where it is
// larger and may shrink (WM_MOVE and WM_SIZE tell it).
void FitWindowIntoWorkArea(HWND window, bool mayShrink = true);
// Centres a window over its owner (over the work area when it has none), then
// fits it into the work area.
void CentreWindowOverOwner(HWND window);

// Where a window stands when not maximised (as GetWindowPlacement's normal
// position): its place now unless it is maximised; false for no window.
bool NormalPlaceOf(HWND window, RECT& place);

// What a maximised window fills: the work area, within the largest size its
// WM_GETMINMAXINFO answer allows.
RECT MaximizedRect(HWND window);

} // namespace platform
