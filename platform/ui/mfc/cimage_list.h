#pragma once

// The MFC shape of an image list: images of one size, kept as bitmaps of
// their own, drawn through a device context (a blit, transparent where the
// list has a mask colour).

#include "platform/ui/gdi/gdi_types.h"

#include <vector>

class CBitmap;
class CDC;

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int width, int height, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    bool IsCreated() const { return width_ > 0; }

    // Cuts the bitmap into images of the list's width, left to right; answers
    // the index of the first, or -1. With ILC_MASK, `maskColour` pixels are
    // transparent when drawn.
    int Add(CBitmap* bitmap, COLORREF maskColour);
    // -1 removes every image.
    BOOL Remove(int index);
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    SIZE GetImageSize() const { return SIZE{width_, height_}; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return background_; }

    BOOL Draw(CDC* dc, int index, POINT point, UINT style);

private:
    struct Image {
        HBITMAP bitmap;
        COLORREF maskColour;
    };

    int width_ = 0;
    int height_ = 0;
    UINT flags_ = 0;
    COLORREF background_ = CLR_NONE;
    std::vector<Image> images_;
};
