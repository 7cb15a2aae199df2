#pragma once

// JPEG to Windows bitmap, for the desktop wallpaper: read a JPEG into RGB
// pixels, rearrange them into the bottom-up BGR order of a 24-bit bitmap and
// write the bitmap file.
//
// A pixel buffer holds width x height pixels of 3 bytes, rows without padding.

#include "platform/win32/types.h"

#include <memory>
#include <string>

using PixelBuffer = std::unique_ptr<BYTE[]>;

// Rows top to bottom, each pixel R, G, B; greyscale images come out with three
// equal bytes. None (width and height 0) when the file cannot be opened or is
// not a JPEG, when its data is corrupt or truncated, when it is not RGB or
// greyscale (CMYK), or when there is no memory. The path is a Windows or a
// Linux path.
PixelBuffer JpegFileToRgb(const std::u16string& path, UINT& width, UINT& height);

// Swaps bytes 0 and 2 of every pixel; false for no buffer.
bool BgrFromRgb(BYTE* buffer, UINT width, UINT height);

// Exchanges row i with row count - 1 - i; false for no buffer.
bool FlipRowsVertically(BYTE* buffer, UINT rowBytes, UINT rowCount);

class BmpWriter {
public:
    // Writes the buffer as it stands (BGR, bottom row first) as a 24-bit
    // bitmap and reports in BmpStatusText: "OK", "Can't open file for
    // writing" (nothing written) or "fwrite error\nGiving up" (writing stopped).
    void SaveBmp24(const std::u16string& path, const BYTE* buffer, UINT width, UINT height);

    std::u16string BmpStatusText = u"OK";
};
