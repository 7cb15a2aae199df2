/*
 * Forwards region calls to the global Win32 functions, with this object's handle as the target.
 */
#include "platform/ui/gdi/crgn.h"

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    return AttachCreated(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) {
    return AttachCreated(::CreateRectRgnIndirect(rect));
}

int CRgn::CombineRgn(const CRgn* first, const CRgn* second, int mode) {
    // This object must already hold a region to receive the result. A null source becomes a null
    // handle, as RGN_COPY allows for the second.
    return ::CombineRgn(*this, first ? static_cast<HRGN>(*first) : nullptr,
                        second ? static_cast<HRGN>(*second) : nullptr, mode);
}

BOOL CRgn::PtInRegion(int x, int y) const {
    return ::PtInRegion(*this, x, y);
}

int CRgn::GetRgnBox(LPRECT box) const {
    return ::GetRgnBox(*this, box);
}

CRgn* CRgn::FromHandle(HRGN region) {
    return TemporaryWrapper<CRgn>(region);
}
