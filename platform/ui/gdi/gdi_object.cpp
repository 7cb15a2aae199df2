/*
 * Resolves a brush to its drawing colour at call time, so system brushes stay current.
 */
#include "platform/ui/gdi/gdi_object.h"

#include "platform/ui/gdi/gdi.h"

namespace platform {

COLORREF BrushObject::Color() const {
    if (brush.lbStyle == BS_NULL)
        return CLR_INVALID;
    if (systemColor >= 0)
        return GetSysColor(systemColor);
    return brush.lbColor;
}

} // namespace platform
