/*
 * Creates solid and system colour brushes, with AttachCreated replacing whatever brush the object
 * held before.
 */
#include "platform/ui/gdi/cbrush.h"

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    return AttachCreated(::CreateSolidBrush(color));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    return AttachCreated(::GetSysColorBrush(index));
}

CBrush* CBrush::FromHandle(HBRUSH brush) {
    return TemporaryWrapper<CBrush>(brush);
}
