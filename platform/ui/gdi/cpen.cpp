/*
 * Creates pens through the global Win32 functions and returns what AttachCreated makes of each new
 * handle.
 */
#include "platform/ui/gdi/cpen.h"

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    return AttachCreated(::CreatePen(style, width, color));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen) {
    return AttachCreated(::CreatePenIndirect(pen));
}

CPen* CPen::FromHandle(HPEN pen) {
    return TemporaryWrapper<CPen>(pen);
}
