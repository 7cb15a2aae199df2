/*
 * Lets a region object stand wherever an HRGN is expected, and offers creation, combining and hit
 * tests as members.
 */
#pragma once

// A region of rectangles, for clipping and hit tests.

#include "platform/ui/gdi/cgdi_object.h"

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect);
    int CombineRgn(const CRgn* first, const CRgn* second, int mode);
    BOOL PtInRegion(int x, int y) const;
    int GetRgnBox(LPRECT box) const;
    // Hands out the handle while m_hObject keeps it, so the result must not outlive the region.
    operator HRGN() const { return reinterpret_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN region);
};
