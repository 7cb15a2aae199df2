/*
 * Keeps lists of equally sized images, each stored as a 32-bit bitmap of its own, and draws them
 * with one of three blits. A handle is the address of the list's data, checked against a shared
 * set of live lists before it is dereferenced. Images are cut from a bitmap or scaled from an
 * icon, and are tagged on the way in with a colour key, with premultiplied alpha or with neither;
 * that tag later picks the blit. To show a background colour, a see-through image is first
 * composed over it in a temporary bitmap.
 */
#include "platform/ui/gdi/image_list.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/icons.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// Copying this struct copies the handle, not the bitmap, so the list that holds it must delete the
// bitmap once. A key and alpha are never set together: whatever sets one leaves the other at its
// default.
struct ListImage {
    HBITMAP bitmap = nullptr;
    // Pixels of this colour are transparent (AddMasked); CLR_NONE otherwise.
    COLORREF key = CLR_NONE;
    // The bitmap carries premultiplied alpha (a mask bitmap or an icon).
    bool alpha = false;
};

} // namespace

// Width and height are positive and fixed at creation, which lets the code divide by them and size
// each image's pixels from them.
struct ImageListData {
    int width = 0;
    int height = 0;
    UINT flags = 0;
    // CLR_NONE means no background, and see-through images then show what is already on the
    // target.
    COLORREF background = CLR_NONE;
    std::vector<ListImage> images;
};

namespace {

using platform::BitmapObject;
using platform::IconObject;

// The lists alive: a handle is looked up here before it is used, so a
// destroyed list is refused instead of read after it was freed.
std::mutex& ImageListsLock() {
    static std::mutex lock;
    return lock;
}
std::set<ImageListData*>& ImageLists() {
    static std::set<ImageListData*> lists;
    return lists;
}

// The pointer answered is the handle itself, usable until ImageList_Destroy is called on it. A
// null handle fails like a stale one, since null is never in the set.
ImageListData* FindImageList(HIMAGELIST list) {
    std::lock_guard guard(ImageListsLock());
    if (ImageLists().count(list) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return list;
}

bool MaskedList(const ImageListData& list) {
    return (list.flags & ILC_MASK) != 0;
}

// Refuses -1 as well, so callers that give -1 a meaning of its own test for it first.
bool ValidImageIndex(const ImageListData& list, int index) {
    return index >= 0 && index < static_cast<int>(list.images.size());
}

// Takes its alpha from the argument and ignores the pixel's own top byte. Each channel is scaled
// and rounded down: alpha 128 turns red 0xFF0000 into 0x80800000, alpha 255 keeps the colour, and
// alpha 0 clears the whole pixel.
std::uint32_t PremultipliedPixel(std::uint32_t alpha, std::uint32_t pixel) {
    std::uint32_t result = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        result |= (((pixel >> shift) & 0xFFu) * alpha / 255u) << shift;
    return result;
}

// Undoes PremultipliedPixel up to rounding: 0x80800000 becomes 0x80FF0000 again, but a channel of
// 100 at alpha 128 was stored as 50 and comes back as 99.
std::uint32_t StraightPixel(std::uint32_t pixel) {
    const std::uint32_t alpha = pixel >> 24;
    // Colour is already lost at alpha 0, and the division below needs a non-zero alpha.
    if (alpha == 0)
        return 0;
    std::uint32_t result = alpha << 24;
    // The cap matters where a channel is larger than its alpha: the quotient would pass 255 and
    // spill into the next channel's bits.
    for (int shift = 0; shift < 24; shift += 8)
        result |= std::min(255u, ((pixel >> shift) & 0xFFu) * 255u / alpha) << shift;
    return result;
}

// The bitmap made here belongs to the caller, which either stores it in a list or deletes it.
HBITMAP NewImageBitmap(const std::vector<std::uint32_t>& pixels, int width, int height) {
    return CreateBitmap(width, height, 1, 32, pixels.data());
}

// Does no bounds check of its own; AddImageCuts makes sure beforehand that each cut lies inside
// the bitmap.
std::vector<std::uint32_t> CutImage(const BitmapObject& bitmap, int left, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = bitmap.At(left + x, y);
    return pixels;
}

// Cuts the bitmap into images of the list's width, left to right; `make`
// turns one cut (and its left edge in the bitmap) into an image. Answers the
// first index, or -1.
template <class Make> int AddImageCuts(ImageListData& list, HBITMAP image, Make make) {
    auto bitmap = platform::FindGdiObjectOf<BitmapObject>(image);
    if (!bitmap)
        return -1;
    // A remainder narrower than one image is dropped: a bitmap 5 pixels wide gives a 2-wide list
    // two images. One taller than the list gives only its top rows.
    const int count = bitmap->width / list.width;
    if (count == 0 || bitmap->height < list.height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Taken before anything is appended, so it is the index the first cut will get.
    const int first = static_cast<int>(list.images.size());
    for (int cut = 0; cut < count; ++cut)
        list.images.push_back(make(CutImage(*bitmap, cut * list.width, list.width, list.height), cut * list.width));
    return first;
}

// The pixels of an image as they show over `background`.
std::vector<std::uint32_t> ImageOverBackground(const ListImage& image, const BitmapObject& bitmap, COLORREF background) {
    // Converts the COLORREF to the channel order of the bitmap's pixels, so the two can be mixed;
    // the key below is converted for the same reason before it is compared.
    const std::uint32_t ground = platform::PixelOf(background);
    std::vector<std::uint32_t> pixels(bitmap.pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t pixel = bitmap.pixels[i];
        // A keyed pixel is either replaced or kept whole, with no blending in between.
        if (image.key != CLR_NONE) {
            pixels[i] = (pixel & 0xFFFFFFu) == platform::PixelOf(image.key) ? ground : pixel & 0xFFFFFFu;
            continue;
        }
        // The stored channels are already multiplied by alpha, so only the background is scaled.
        // At alpha 128, a red of 128 over a background red of 10 gives 128 + 10 * 127 / 255 = 132.
        const std::uint32_t alpha = pixel >> 24;
        std::uint32_t mixed = 0;
        for (int shift = 0; shift < 24; shift += 8)
            mixed |= std::min(255u, ((pixel >> shift) & 0xFFu) + ((ground >> shift) & 0xFFu) * (255u - alpha) / 255u)
                     << shift;
        pixels[i] = mixed;
    }
    return pixels;
}

// Draws `bitmap` and takes only the key and the alpha tag from `image`. Without `transparent` the
// pixels are copied as they are, whatever the tag says.
BOOL BlitImage(HDC dc, int x, int y, const ImageListData& list, HBITMAP bitmap, const ListImage& image, bool transparent) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(memory, bitmap);
    BOOL drawn = FALSE;
    if (transparent && image.key != CLR_NONE) {
        drawn = TransparentBlt(dc, x, y, list.width, list.height, memory, 0, 0, list.width, list.height, image.key);
    } else if (transparent && image.alpha) {
        // AC_SRC_ALPHA expects premultiplied source pixels, which is why images with alpha are
        // stored that way. The constant 255 adds no further fading.
        drawn = AlphaBlend(dc, x, y, list.width, list.height, memory, 0, 0, list.width, list.height,
                           BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    } else {
        drawn = BitBlt(dc, x, y, list.width, list.height, memory, 0, 0, SRCCOPY);
    }
    // Selecting the former object back frees the bitmap from the memory context, so its owner can
    // delete it afterwards.
    SelectObject(memory, before);
    DeleteDC(memory);
    return drawn;
}

// A bitmap without a mask: a 32-bit list keeps the picture's own alpha (a PNG's).
ListImage PlainImage(const ImageListData& list, std::vector<std::uint32_t> pixels) {
    // If each top byte is zero, the picture is taken to have no alpha and is kept opaque; read as
    // alpha, those zeros would make it invisible.
    const bool alpha = (list.flags & ILC_COLOR32) == ILC_COLOR32 &&
                       std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return (pixel >> 24) != 0; });
    if (!alpha)
        return ListImage{NewImageBitmap(pixels, list.width, list.height), CLR_NONE, false};
    for (std::uint32_t& pixel : pixels)
        pixel = PremultipliedPixel(pixel >> 24, pixel);
    return ListImage{NewImageBitmap(pixels, list.width, list.height), CLR_NONE, true};
}

} // namespace

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int) {
    // Each image becomes a bitmap, and no bitmap holds more than 64 Mi pixels.
    constexpr long long mostPixels = 64LL * 1024 * 1024;
    // The product is formed in 64 bits, as two sides of 1 << 20 give 2^40, which overflows an int.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > mostPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new ImageListData{width, height, flags, CLR_NONE, {}};
    // The initial count is only a hint; a caller's wild one must not take memory.
    list->images.reserve(static_cast<std::size_t>(std::clamp(initial, 0, 1024)));
    std::lock_guard guard(ImageListsLock());
    ImageLists().insert(list);
    return list;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    {
        // The handle leaves the set under the lock before anything is freed, so later lookups
        // refuse it and a second destroy fails without touching the memory.
        std::lock_guard guard(ImageListsLock());
        if (ImageLists().erase(handle) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    for (const ListImage& image : handle->images)
        DeleteObject(image.bitmap);
    delete handle;
    return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return -1;
    std::shared_ptr<BitmapObject> maskBitmap;
    // A list made without ILC_MASK skips the mask altogether, so not even a bad mask handle makes
    // the call fail there.
    if (mask != nullptr && MaskedList(*list)) {
        maskBitmap = platform::FindGdiObjectOf<BitmapObject>(mask);
        if (!maskBitmap)
            return -1;
    }
    // The bitmap and the mask are read at the same offset: in a 2-wide list the second cut takes
    // columns 2 and 3 of both.
    return AddImageCuts(*list, image, [&](std::vector<std::uint32_t> pixels, int left) {
        if (!maskBitmap)
            return PlainImage(*list, std::move(pixels));
        // The mask's white pixels are the transparent ones.
        for (int y = 0; y < list->height; ++y) {
            for (int x = 0; x < list->width; ++x) {
                std::uint32_t& pixel = pixels[static_cast<std::size_t>(y) * list->width + x];
                // Pixels the mask does not cover stay opaque. With a mask in use, the picture's
                // own alpha is overwritten by 0 or 255.
                const bool clear = maskBitmap->Contains(left + x, y) && (maskBitmap->At(left + x, y) & 0xFFFFFFu) != 0;
                pixel = PremultipliedPixel(clear ? 0u : 255u, pixel);
            }
        }
        return ListImage{NewImageBitmap(pixels, list->width, list->height), CLR_NONE, true};
    });
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF maskColour) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return -1;
    // Without ILC_MASK the key is dropped, and the images are later drawn as plain opaque copies.
    const COLORREF key = MaskedList(*list) ? maskColour : CLR_NONE;
    return AddImageCuts(*list, image, [&](std::vector<std::uint32_t> pixels, int) {
        // Clears the top byte, so what is stored is the bare colour.
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFFu;
        return ListImage{NewImageBitmap(pixels, list->width, list->height), key, false};
    });
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return -1;
    // The index is checked before any bitmap is made, so a refused call leaves the list as it was.
    if (index != -1 && !ValidImageIndex(*list, index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto source = platform::FindGdiObjectOf<IconObject>(icon);
    if (!source)
        return -1;
    // Scaled to the list's size, nearest pixel.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(list->width) * static_cast<std::size_t>(list->height));
    for (int y = 0; y < list->height; ++y) {
        for (int x = 0; x < list->width; ++x) {
            // Integer division picks the source pixel: a 4-wide icon in a 2-wide list is sampled
            // at columns 0 and 2. As x stays below the list's width, the result stays below the
            // icon's.
            const std::uint32_t pixel = source->At(x * source->width / list->width, y * source->height / list->height);
            pixels[static_cast<std::size_t>(y) * list->width + x] = PremultipliedPixel(pixel >> 24, pixel);
        }
    }
    const ListImage image{NewImageBitmap(pixels, list->width, list->height), CLR_NONE, true};
    if (index == -1) {
        list->images.push_back(image);
        return static_cast<int>(list->images.size()) - 1;
    }
    // The new image takes the slot and the old one is handed back so that its bitmap can be
    // deleted; other images keep their indices.
    DeleteObject(std::exchange(list->images[static_cast<std::size_t>(index)], image).bitmap);
    return index;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    return ImageList_ReplaceIcon(list, -1, icon);
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return FALSE;
    // Clearing the vector frees only the handles, so each bitmap is deleted first. The list itself
    // stays alive and can be filled again.
    if (index == -1) {
        for (const ListImage& image : list->images)
            DeleteObject(image.bitmap);
        list->images.clear();
        return TRUE;
    }
    if (!ValidImageIndex(*list, index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DeleteObject(list->images[static_cast<std::size_t>(index)].bitmap);
    // Images after the removed one move down by one: once index 0 is gone, the former image 1
    // answers to 0.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    ImageListData* list = FindImageList(handle);
    return list != nullptr ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) {
    ImageListData* list = FindImageList(handle);
    // The two outputs are written together or not at all.
    if (list == nullptr || width == nullptr || height == nullptr)
        return FALSE;
    *width = list->width;
    *height = list->height;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF colour) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return CLR_NONE;
    // Answers the colour replaced. CLR_NONE may therefore mean a list that had no background as
    // well as a refused handle.
    return std::exchange(list->background, colour);
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
    ImageListData* list = FindImageList(handle);
    return list != nullptr ? list->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr)
        return FALSE;
    if (!ValidImageIndex(*list, index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ListImage& image = list->images[static_cast<std::size_t>(index)];
    // The style overrides a background that is set, and a list with no background draws
    // transparently whatever the style.
    const bool transparent = (style & ILD_TRANSPARENT) != 0 || list->background == CLR_NONE;
    const bool seeThrough = image.key != CLR_NONE || image.alpha;
    // An image with neither key nor alpha covers its whole box, so no background could show and
    // composing is skipped.
    if (transparent || !seeThrough)
        return BlitImage(dc, x, y, *list, image.bitmap, image, transparent);
    // The see-through parts take the list's background colour.
    auto bitmap = platform::FindGdiObjectOf<BitmapObject>(image.bitmap);
    if (!bitmap)
        return FALSE;
    HBITMAP composed = NewImageBitmap(ImageOverBackground(image, *bitmap, list->background), list->width, list->height);
    const BOOL drawn = BlitImage(dc, x, y, *list, composed, ListImage{composed, CLR_NONE, false}, false);
    // The temporary bitmap can go now, because BlitImage has already selected it out of its memory
    // context.
    DeleteObject(composed);
    return drawn;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
    ImageListData* list = FindImageList(handle);
    if (list == nullptr || !ValidImageIndex(*list, index))
        return nullptr;
    const ListImage& image = list->images[static_cast<std::size_t>(index)];
    auto bitmap = platform::FindGdiObjectOf<BitmapObject>(image.bitmap);
    if (!bitmap)
        return nullptr;
    std::vector<std::uint32_t> pixels(bitmap->pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t pixel = bitmap->pixels[i];
        // Icons hold straight alpha, so premultiplied pixels are converted back. Keyed pixels
        // become fully transparent, and the remaining ones get alpha 255, because their stored top
        // byte does not count as alpha.
        if (image.alpha)
            pixels[i] = StraightPixel(pixel);
        else if (image.key != CLR_NONE && (pixel & 0xFFFFFFu) == platform::PixelOf(image.key))
            pixels[i] = 0;
        else
            pixels[i] = 0xFF000000u | (pixel & 0xFFFFFFu);
    }
    HBITMAP colour = NewImageBitmap(pixels, list->width, list->height);
    ICONINFO info{TRUE, 0, 0, nullptr, colour};
    HICON icon = CreateIconIndirect(&info);
    // The icon keeps its own copy of the pixels, so this bitmap goes whether or not an icon was
    // made.
    DeleteObject(colour);
    return icon;
}
