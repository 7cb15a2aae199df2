#pragma once

// The first image of a GIF (87a or 89a) as a bitmap of the image's own size.

#include "platform/ui/gdi/gdi_types.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// A new bitmap with the first image's pixels (the transparent colour, when the image has
// one, gets alpha 0); `place`, when given, receives the image's left and top on the
// logical screen. Null with ERROR_INVALID_DATA for data that is not a readable GIF.
// Image data that ends early leaves the remaining pixels transparent, as browsers show it.
HBITMAP LoadBitmapFromGif(const std::uint8_t* data, std::size_t size, POINT* place = nullptr);

} // namespace platform
