/*
 * Draws an item's image and label side by side on a bitmap filled with a key colour, then turns
 * that bitmap into a one-image list whose key-coloured pixels are masked out. Sizes are measured
 * first, with the same font and device context that later draw the text.
 */
#include "platform/ui/controls/drag_image.h"

#include "platform/ui/gdi/gdi.h"

#include <algorithm>

namespace platform {
namespace {

// Never a colour of the flat look: what is left of it is transparent.
constexpr COLORREF DragImageKey = RGB(255, 0, 255);
constexpr int LabelGap = 2;
constexpr int LabelPadding = 2;

} // namespace

// A null list, an index outside it or a failed size query gives a picture of the label alone. The
// caller owns the returned list.
HIMAGELIST MakeItemDragImage(HIMAGELIST images, int image, const std::u16string& text, HFONT font, int height) {
    int imageWidth = 0;
    int imageHeight = 0;
    const bool hasImage = images != nullptr && image >= 0 && image < ImageList_GetImageCount(images) &&
                          ImageList_GetIconSize(images, &imageWidth, &imageHeight);
    if (!hasImage)
        imageWidth = imageHeight = 0;

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previousFont = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE label{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &label);
    const int labelLeft = hasImage ? imageWidth + LabelGap : 0;
    // A 16-pixel image and a 50-pixel label give 18 + 50 + 4 = 72. The floors of 1 here and below
    // keep the bitmap from having an empty side.
    const int width = std::max(1, labelLeft + label.cx + 2 * LabelPadding);
    const int fullHeight = std::max({height, imageHeight, static_cast<int>(label.cy), 1});

    HBITMAP picture = CreateBitmap(width, fullHeight, 1, 32, nullptr);
    HGDIOBJ previousBitmap = SelectObject(dc, picture);
    const RECT all{0, 0, width, fullHeight};
    HBRUSH key = CreateSolidBrush(DragImageKey);
    FillRect(dc, &all, key);
    DeleteObject(key);
    if (hasImage)
        ImageList_Draw(images, image, dc, 0, (fullHeight - imageHeight) / 2, ILD_TRANSPARENT);
    RECT labelRect{labelLeft + LabelPadding, 0, width - LabelPadding, fullHeight};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // DT_NOPREFIX draws an ampersand as itself, matching the width measured above.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &labelRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The bitmap must leave the device context before the image list reads it and before it is
    // deleted.
    SelectObject(dc, previousBitmap);
    SelectObject(dc, previousFont);
    DeleteDC(dc);

    HIMAGELIST list = ImageList_Create(width, fullHeight, ILC_COLOR32 | ILC_MASK, 1, 0);
    // The list copies the pixels, so the bitmap can go.
    ImageList_AddMasked(list, picture, DragImageKey);
    DeleteObject(picture);
    return list;
}

} // namespace platform
