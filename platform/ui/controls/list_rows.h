#pragma once

// What the lists of rows share: the height of a line of their font and where
// the navigation keys move a selection.

#include "platform/ui/gdi/gdi_types.h"

#include <optional>

namespace platform {

// The height of a line of text in `font` (null: the default GUI font).
int LineHeight(HFONT font);

// The row an arrow, page, Home or End key moves to from `from` (-1: none yet,
// when the arrows go to the first row), within `count` rows of which `page`
// show; nothing for other keys.
std::optional<int> RowAfterKey(UINT key, int from, int count, int page);

} // namespace platform
