#pragma once

// The picture a control drags for an item (TVM_CREATEDRAGIMAGE): the item's
// image and its label, as one image of a new list the caller destroys.

#include "platform/ui/gdi/image_list.h"

#include <string>

namespace platform {

// `images` may be null (no image), `image` an index it lacks. The picture is
// `height` pixels high at least, transparent around the label's text.
HIMAGELIST MakeItemDragImage(HIMAGELIST images, int image, const std::u16string& text, HFONT font, int height);

} // namespace platform
