/*
 * Lets a pen object stand wherever an HPEN is expected.
 */
#pragma once

// A pen: its style, width and colour.

#include "platform/ui/gdi/cgdi_object.h"

class CPen : public CGdiObject {
public:
    CPen() = default;
    // Drops CreatePen's result; call CreatePen directly where failure must be noticed.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL CreatePenIndirect(const LOGPEN* pen);
    operator HPEN() const { return reinterpret_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN pen);
};
