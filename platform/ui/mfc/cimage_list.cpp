#include "platform/ui/mfc/cimage_list.h"

#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int) {
    if (width <= 0 || height <= 0 || IsCreated())
        return FALSE;
    width_ = width;
    height_ = height;
    flags_ = flags;
    images_.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return TRUE;
}

BOOL CImageList::DeleteImageList() {
    if (!IsCreated())
        return FALSE;
    Remove(-1);
    width_ = 0;
    height_ = 0;
    return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF maskColour) {
    BITMAP size{};
    if (!IsCreated() || bitmap == nullptr || bitmap->GetBitmap(&size) == 0)
        return -1;
    const int count = size.bmWidth / width_;
    if (count == 0)
        return -1;
    HDC source = CreateCompatibleDC(nullptr);
    HDC target = CreateCompatibleDC(nullptr);
    HGDIOBJ sourceBefore = SelectObject(source, bitmap->GetSafeHandle());
    const int first = GetImageCount();
    for (int i = 0; i < count; ++i) {
        HBITMAP image = CreateBitmap(width_, height_, 1, 32, nullptr);
        HGDIOBJ targetBefore = SelectObject(target, image);
        BitBlt(target, 0, 0, width_, height_, source, i * width_, 0, SRCCOPY);
        SelectObject(target, targetBefore);
        images_.push_back(Image{image, (flags_ & ILC_MASK) != 0 ? maskColour : CLR_NONE});
    }
    SelectObject(source, sourceBefore);
    DeleteDC(target);
    DeleteDC(source);
    return first;
}

BOOL CImageList::Remove(int index) {
    if (index == -1) {
        for (const Image& image : images_)
            DeleteObject(image.bitmap);
        images_.clear();
        return TRUE;
    }
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    DeleteObject(images_[static_cast<std::size_t>(index)].bitmap);
    images_.erase(images_.begin() + index);
    return TRUE;
}

COLORREF CImageList::SetBkColor(COLORREF colour) {
    const COLORREF previous = background_;
    background_ = colour;
    return previous;
}

BOOL CImageList::Draw(CDC* dc, int index, POINT point, UINT style) {
    if (dc == nullptr || index < 0 || index >= GetImageCount())
        return FALSE;
    const Image& image = images_[static_cast<std::size_t>(index)];
    HDC memory = CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ before = SelectObject(memory, image.bitmap);
    const bool transparent = image.maskColour != CLR_NONE &&
                             ((style & ILD_TRANSPARENT) != 0 || background_ == CLR_NONE);
    BOOL drawn = FALSE;
    if (transparent) {
        drawn = TransparentBlt(dc->GetSafeHdc(), point.x, point.y, width_, height_, memory, 0, 0,
                               width_, height_, image.maskColour);
    } else {
        drawn = BitBlt(dc->GetSafeHdc(), point.x, point.y, width_, height_, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, before);
    DeleteDC(memory);
    return drawn;
}
