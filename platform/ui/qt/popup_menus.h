#pragma once

// Popup menus shown as Qt menus: the layer's menu model is read into a menu
// the user picks from; the layer then does with the command what TrackPopupMenu says.
// An entry whose command has a picture registered with the menu images shows
// it beside its text (on the text's right in a right-to-left menu, as Qt lays it out).

#include "platform/ui/core/window_types.h"

#include <filesystem>

class QImage;

namespace platform {

// The command picked from `menu` shown at a screen point; 0 when dismissed.
// The default entry shows in bold; the menu of an owner laid out right to left
// reads right to left.
UINT ChooseFromQtMenu(HMENU menu, POINT at, HWND owner);

// The menu as it would show; a null image when it has no entries.
QImage PictureOfMenu(HMENU menu, HWND owner);

// Paints the menu as it would show and writes it as a PNG file; false when it
// has no entries or the file cannot be written.
bool RenderMenuToPng(HMENU menu, HWND owner, const std::filesystem::path& file);

} // namespace platform
