#pragma once

// The MFC shape of an image list over an HIMAGELIST (platform/ui/gdi/image_list.h),
// which the list and tree controls draw from. A CImageList that made its list
// destroys it; an attached one leaves it to its owner.

#include "platform/ui/gdi/image_list.h"

class CBitmap;
class CDC;
class CWnd;

class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // A wrapper kept by the thread until DeleteTempMap (null for no list).
    static CImageList* FromHandle(HIMAGELIST list);
    static void DeleteTempMap();

    BOOL Create(int width, int height, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    bool IsCreated() const { return m_hImageList != nullptr; }
    BOOL Attach(HIMAGELIST list);
    // Attaches a list this object destroys with itself (one a control made
    // for the caller, such as a drag image).
    BOOL Adopt(HIMAGELIST list);
    HIMAGELIST Detach();

    // Cuts the bitmap into images of the list's width, left to right; answers
    // the index of the first, or -1. With ILC_MASK, `maskColour` pixels are
    // transparent when drawn.
    int Add(CBitmap* bitmap, COLORREF maskColour);
    // With ILC_MASK, the mask's white pixels are transparent.
    int Add(CBitmap* bitmap, CBitmap* mask);
    int Add(HICON icon);
    int Replace(int index, HICON icon);
    // -1 removes every image.
    BOOL Remove(int index);
    int GetImageCount() const;
    SIZE GetImageSize() const;
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    HICON ExtractIcon(int index);

    BOOL Draw(CDC* dc, int index, POINT point, UINT style);

    // Dragging one of the images (platform/ui/gdi/image_list_drag.h).
    BOOL BeginDrag(int image, POINT hotSpot);
    static BOOL DragEnter(CWnd* lock, POINT point);
    static BOOL DragMove(POINT point);
    static BOOL DragLeave(CWnd* lock);
    static BOOL DragShowNolock(BOOL show);
    static void EndDrag();

private:
    bool owned_ = false;
};
