/*
 * Holds an icon as one array of 32-bit pixels with straight alpha in the top byte, and draws it
 * through a device context. Creation folds a colour bitmap and an optional mask into that array,
 * and reading an icon back splits it into two new bitmaps. Drawing touches no pixels here: it
 * hands the context a call with the icon's handle, the target rectangle and the flags.
 */
#include "platform/ui/gdi/icons.h"

#include "platform/ui/gdi/device_context.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/win32/last_error.h"

#include <algorithm>

namespace {

using platform::BitmapObject;
using platform::IconObject;

// A single pixel with a non-zero top byte makes the whole bitmap count as carrying alpha, and the
// mask is then ignored for all its pixels.
bool HasAlpha(const BitmapObject& bitmap) {
    return std::any_of(bitmap.pixels.begin(), bitmap.pixels.end(),
                       [](std::uint32_t pixel) { return (pixel >> 24) != 0; });
}

// Where the colour bitmap carries no alpha, the mask's white pixels are the transparent ones.
std::uint32_t AlphaAt(const BitmapObject& color, const BitmapObject* mask, bool colorHasAlpha,
                      int x, int y) {
    if (colorHasAlpha)
        return color.At(x, y) >> 24;
    // A point beyond the edge of a mask smaller than the colour bitmap falls through to opaque.
    if (mask && mask->Contains(x, y) && (mask->At(x, y) & 0xFFFFFFu) != 0)
        return 0;
    return 255;
}

// Writes `refused` only for a non-null handle, so a null one reads as absent, not as wrong.
std::shared_ptr<BitmapObject> OptionalBitmap(HBITMAP handle, bool& refused) {
    if (!handle)
        return nullptr;
    auto bitmap = platform::FindGdiObjectOf<BitmapObject>(handle);
    refused = !bitmap;
    return bitmap;
}

} // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || !info->hbmColor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool refused = false;
    auto color = OptionalBitmap(info->hbmColor, refused);
    auto mask = OptionalBitmap(info->hbmMask, refused);
    // The mask's lookup may overwrite the flag set by the colour's, so a failed colour lookup is
    // caught by its null pointer.
    if (refused || !color)
        return nullptr;
    auto icon = std::make_shared<IconObject>(color->width, color->height);
    const bool colorHasAlpha = HasAlpha(*color);
    for (int y = 0; y < color->height; ++y)
        for (int x = 0; x < color->width; ++x)
            icon->pixels[static_cast<std::size_t>(y) * icon->width + x] =
                (AlphaAt(*color, mask.get(), colorHasAlpha, x, y) << 24) |
                (color->At(x, y) & 0xFFFFFFu);
    return reinterpret_cast<HICON>(platform::AddGdiObject(std::move(icon)));
}

BOOL DestroyIcon(HICON icon) {
    if (!platform::FindGdiObjectOf<IconObject>(icon))
        return FALSE;
    return platform::RemoveGdiObject(icon) ? TRUE : FALSE;
}

BOOL GetIconInfo(HICON handle, PICONINFO info) {
    auto icon = platform::FindGdiObjectOf<IconObject>(handle);
    if (!icon)
        return FALSE;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only alpha 0 turns white in the mask; a pixel of alpha 1 already counts as drawn and gives
    // black.
    std::vector<std::uint32_t> mask(icon->pixels.size());
    std::transform(icon->pixels.begin(), icon->pixels.end(), mask.begin(),
                   [](std::uint32_t pixel) { return (pixel >> 24) == 0 ? 0xFFFFFFu : 0u; });
    *info =
        ICONINFO{TRUE, static_cast<DWORD>(icon->width / 2), static_cast<DWORD>(icon->height / 2),
                 CreateBitmap(icon->width, icon->height, 1, 32, mask.data()),
                 CreateBitmap(icon->width, icon->height, 1, 32, icon->pixels.data())};
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH,
                UINT flags) {
    platform::DeviceContext* context = platform::DeviceContextFromHandle(dc);
    if (!context)
        return FALSE;
    auto icon = platform::FindGdiObjectOf<IconObject>(handle);
    if (!icon)
        return FALSE;
    platform::DrawCall call = context->NewCall("DrawIconEx");
    // Width and height fall back separately: a 2x2 icon at (1, 2) with 0 for both ends at right 3,
    // bottom 4.
    call.rect =
        RECT{x, y, x + (width > 0 ? width : icon->width), y + (height > 0 ? height : icon->height)};
    call.icon = handle;
    call.flags = flags;
    return context->Draw(call) ? TRUE : FALSE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
