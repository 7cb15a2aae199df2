#pragma once

// Popup menus shown as Qt menus: the layer's menu model is read into a menu
// the user picks from; the layer then does with the command what TrackPopupMenu says.

#include "platform/ui/core/window_types.h"

namespace platform {

// The command picked from `menu` shown at a screen point; 0 when dismissed.
UINT ChooseFromQtMenu(HMENU menu, POINT at, HWND owner);

} // namespace platform
