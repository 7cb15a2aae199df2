#pragma once

// Bitmaps to and from PNG files: pictures under resources/, and a rendered
// window written out for a person to look at.

#include "platform/ui/gdi/gdi_types.h"

#include <filesystem>

namespace platform {

// A new bitmap with the picture's pixels (alpha kept in the top byte); null
// with ERROR_INVALID_DATA for a file that is not a readable PNG,
// ERROR_FILE_NOT_FOUND when there is no file.
HBITMAP LoadBitmapFromPng(const std::filesystem::path& file);
// Writes the bitmap opaque, 8 bits a channel; false with the last error set.
bool SaveBitmapToPng(HBITMAP bitmap, const std::filesystem::path& file);

} // namespace platform
