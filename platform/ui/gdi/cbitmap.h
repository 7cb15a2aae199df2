/*
 * Declares the bitmap kind of CGdiObject, adding creation calls and typed access while the base
 * class keeps and deletes the handle.
 */
#pragma once

// A bitmap of 32-bit pixels.

#include "platform/ui/gdi/cgdi_object.h"

class CDC;

class CBitmap : public CGdiObject {
public:
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bitmap) const;
    operator HBITMAP() const { return reinterpret_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap);
};
