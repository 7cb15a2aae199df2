/*
 * Finds the taskbar by comparing the screen with the work area: each edge's gap is a candidate
 * band, and the widest one is reported.
 */
#include "platform/ui/shell/app_bar.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"

#include <array>

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
    if (message != ABM_GETTASKBARPOS || data == nullptr)
        return 0;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const RECT work = platform::WorkArea();
    struct Band {
        UINT edge;
        int gap;
        RECT rect;
    };
    const std::array<Band, 4> bands{{
        {ABE_LEFT, work.left, RECT{0, 0, work.left, height}},
        {ABE_TOP, work.top, RECT{0, 0, width, work.top}},
        {ABE_RIGHT, width - work.right, RECT{work.right, 0, width, height}},
        {ABE_BOTTOM, height - work.bottom, RECT{0, work.bottom, width, height}},
    }};
    const Band* widest = nullptr;
    // The strict comparison keeps the first of equal gaps, in the order left, top, right, bottom.
    // A gap of 64 at the left beats 28 at the top.
    for (const Band& band : bands)
        if (band.gap > 0 && (widest == nullptr || band.gap > widest->gap))
            widest = &band;
    if (widest == nullptr)
        return 0;
    data->uEdge = widest->edge;
    data->rc = widest->rect;
    return 1;
}
