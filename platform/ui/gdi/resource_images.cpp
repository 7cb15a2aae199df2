/*
 * Turns a numbered PNG picture of the resource folder into a bitmap or icon handle. LoadImageW
 * checks its arguments and builds the path; ReadPicture then decodes the file, maps colours and
 * scales, and MakeImage registers the pixels as a bitmap or wraps them in an icon. With LR_SHARED
 * the request first goes through a process-wide map under a mutex, without it every successful
 * call makes a new handle. LoadBitmapW and LoadIconW are the same path with fixed arguments.
 */
#include "platform/ui/gdi/resource_images.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace {

using platform::BitmapObject;

// Averages the source pixels each target pixel covers (at least one, so
// pictures grow by repeating pixels); alpha is averaged like the colours.
std::shared_ptr<BitmapObject> Scaled(const BitmapObject& source, int width, int height) {
    auto target = std::make_shared<BitmapObject>(width, height);
    for (int y = 0; y < height; ++y) {
        // Target row y covers source rows from y * source.height / height up to the same formula
        // for y + 1. Shrinking 4 rows to 3 gives 0..1, 1..2 and 2..4, so no row is lost. Growing 2
        // rows to 4 gives an empty span for row 0, which the max widens to one row. The products
        // are taken in 64 bits so that large sizes do not overflow.
        const int top = static_cast<int>(static_cast<std::int64_t>(y) * source.height / height);
        const int bottom = std::max(
            top + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * source.height / height));
        for (int x = 0; x < width; ++x) {
            const int left = static_cast<int>(static_cast<std::int64_t>(x) * source.width / width);
            const int right = std::max(
                left + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * source.width / width));
            std::uint64_t sums[4] = {};
            for (int sy = top; sy < bottom; ++sy)
                for (int sx = left; sx < right; ++sx)
                    for (int channel = 0; channel < 4; ++channel)
                        sums[channel] += (source.At(sx, sy) >> (8 * channel)) & 0xFF;
            const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * (right - left);
            std::uint32_t pixel = 0;
            // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels gives (7
            // + 2) / 4 = 2. An average cannot exceed 255, so no channel spills into the next.
            for (int channel = 0; channel < 4; ++channel)
                pixel |= static_cast<std::uint32_t>((sums[channel] + count / 2) / count) << (8 * channel);
            target->At(x, y) = pixel;
        }
    }
    return target;
}

constexpr std::uint32_t Opaque(COLORREF color) {
    // Replaced pixels become fully opaque, whatever alpha they had in the file.
    return 0xFF000000u | platform::PixelOf(color);
}

// Done on the picture's own pixels, before any scaling blends the colours.
void MapColours(BitmapObject& bitmap, UINT flags) {
    if (bitmap.pixels.empty())
        return;
    // Read before the loop, because the loop may replace this very pixel. Alpha is masked off here
    // and below, so colours match whatever their alpha.
    const std::uint32_t transparent = bitmap.pixels.front() & 0xFFFFFFu;
    for (std::uint32_t& pixel : bitmap.pixels) {
        const std::uint32_t colour = pixel & 0xFFFFFFu;
        // Tested first, so when both flags are set a grey that is also the ground colour takes the
        // window colour.
        if ((flags & LR_LOADTRANSPARENT) != 0 && colour == transparent)
            pixel = Opaque(GetSysColor(COLOR_WINDOW));
        else if ((flags & LR_LOADMAP3DCOLORS) != 0 && colour == 0x808080u)
            pixel = Opaque(GetSysColor(COLOR_3DSHADOW));
        else if ((flags & LR_LOADMAP3DCOLORS) != 0 && colour == 0xC0C0C0u)
            pixel = Opaque(GetSysColor(COLOR_3DFACE));
        else if ((flags & LR_LOADMAP3DCOLORS) != 0 && colour == 0xDFDFDFu)
            pixel = Opaque(GetSysColor(COLOR_3DLIGHT));
    }
}

int SizeOrOwn(int asked, int own, UINT type, UINT flags, int systemMetric) {
    // Called once for the width and once for the height, so one can be given while the other falls
    // back. A size asked for outranks LR_DEFAULTSIZE, which has no effect on bitmaps.
    if (asked > 0)
        return asked;
    if (type == IMAGE_ICON && (flags & LR_DEFAULTSIZE) != 0)
        return GetSystemMetrics(systemMetric);
    return own;
}

std::filesystem::path PictureFile(UINT type, int id) {
    return platform::ResourceFolder() / (type == IMAGE_ICON ? "icons" : "bitmaps") /
           (std::to_string(id) + ".png");
}

// The picture's pixels at the size asked, colours mapped; null with the last error set.
std::shared_ptr<BitmapObject> ReadPicture(const std::filesystem::path& file, UINT type, int width,
                                          int height, UINT flags) {
    HBITMAP loaded = platform::LoadBitmapFromPng(file);
    if (!loaded) {
        // Callers ask for a resource id, not a file, so a missing file is reported in those terms;
        // other errors pass through unchanged.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The object must be fetched before its handle is removed: `own` then keeps the pixels alive,
    // and the temporary handle does not stay in the table.
    auto own = platform::FindGdiObjectOf<BitmapObject>(loaded);
    platform::RemoveGdiObject(loaded);
    MapColours(*own, flags);
    width = SizeOrOwn(width, own->width, type, flags, SM_CXICON);
    height = SizeOrOwn(height, own->height, type, flags, SM_CYICON);
    // The file's own pixels are handed on without a copy when no scaling is needed.
    if (width == own->width && height == own->height)
        return own;
    return Scaled(*own, width, height);
}

HANDLE MakeImage(UINT type, std::shared_ptr<BitmapObject> pixels) {
    HGDIOBJ bitmap = platform::AddGdiObject(pixels);
    if (type == IMAGE_BITMAP)
        return bitmap;
    const ICONINFO info{TRUE, 0, 0, nullptr, reinterpret_cast<HBITMAP>(bitmap)};
    HICON icon = CreateIconIndirect(&info);
    // The bitmap handle only served to build the icon; it is deleted whether or not that worked,
    // or each icon load would leave one behind.
    DeleteObject(bitmap);
    return icon;
}

bool StillExists(UINT type, HANDLE image) {
    // The handle is looked up as the kind it was loaded as, since icons and bitmaps are different
    // object types.
    if (type == IMAGE_ICON)
        return platform::FindGdiObjectOf<platform::IconObject>(image) != nullptr;
    return platform::FindGdiObjectOf<BitmapObject>(image) != nullptr;
}

// By file, so that pictures of another resource folder are other pictures.
struct SharedImages {
    using Key = std::tuple<std::filesystem::path, UINT, int, int, UINT>;
    std::mutex mutex;
    std::map<Key, HANDLE> images;
};

SharedImages& Shared() {
    static auto* shared = new SharedImages; // handles may be asked for during static destruction
    return *shared;
}

HANDLE LoadNewImage(const std::filesystem::path& file, UINT type, int width, int height,
                    UINT flags) {
    auto pixels = ReadPicture(file, type, width, height, flags);
    return pixels ? MakeImage(type, std::move(pixels)) : nullptr;
}

// A shared image deleted by its user is loaded again rather than answered dead.
HANDLE LoadSharedImage(const std::filesystem::path& file, UINT type, int width, int height,
                       UINT flags) {
    // The lock is held through the load, so two threads asking for the same new picture cannot
    // both load it and get different handles.
    SharedImages& shared = Shared();
    std::lock_guard lock(shared.mutex);
    // The key holds the size as asked, not as resolved: a 60 x 20 picture asked for at 0 x 50 and
    // at 60 x 50 gives two shared handles.
    const SharedImages::Key key{file, type, width, height, flags};
    auto found = shared.images.find(key);
    if (found != shared.images.end() && StillExists(type, found->second))
        return found->second;
    HANDLE image = LoadNewImage(file, type, width, height, flags);
    // A failed load is not remembered, so a later call tries the file again. The assignment also
    // replaces the handle of an image that was deleted.
    if (image)
        shared.images[key] = image;
    return image;
}

} // namespace

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if ((type != IMAGE_BITMAP && type != IMAGE_ICON) || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The id is the pointer's own value, not something it points to, which is why string names are
    // turned away above.
    const auto file = PictureFile(type, static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
    if ((flags & LR_SHARED) != 0)
        return LoadSharedImage(file, type, width, height, flags);
    return LoadNewImage(file, type, width, height, flags);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    // Without LR_SHARED each call makes a new bitmap, which the caller deletes.
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HICON>(
        LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}
