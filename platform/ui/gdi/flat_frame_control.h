#pragma once

#include "platform/ui/gdi/draw_call.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>

namespace platform {

// A flat face with a shadow frame, and the arrow or check mark in the text colour: one
// rule for every back end that paints pixels. Canvas gives Fill(RECT, COLORREF),
// Frame(RECT, COLORREF, width) and Line(POINT, POINT, COLORREF, width).
template <class Canvas> void PaintFlatFrameControl(Canvas& canvas, const DrawCall& call) {
    const RECT& rect = call.rect;
    const bool checkBox = call.flags == DFC_BUTTON && !(call.state & DFCS_BUTTONPUSH);
    canvas.Fill(rect, GetSysColor(checkBox ? COLOR_WINDOW : COLOR_BTNFACE));
    canvas.Frame(rect, GetSysColor((call.state & DFCS_PUSHED) ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW),
                 1);
    const COLORREF ink = GetSysColor((call.state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    const int centreX = (rect.left + rect.right) / 2;
    const int centreY = (rect.top + rect.bottom) / 2;
    const int size = std::max<int>(1, std::min(rect.right - rect.left, rect.bottom - rect.top) / 4);
    if (call.flags == DFC_SCROLL) {
        const UINT direction = call.state & 0x000F;
        for (int step = 0; step < size; ++step) {
            if (direction == DFCS_SCROLLUP || direction == DFCS_SCROLLDOWN) {
                const int y = direction == DFCS_SCROLLUP ? centreY - size / 2 + step
                                                         : centreY + size / 2 - step;
                canvas.Fill(RECT{centreX - step, y, centreX + step + 1, y + 1}, ink);
            } else {
                const int x = direction == DFCS_SCROLLLEFT ? centreX - size / 2 + step
                                                           : centreX + size / 2 - step;
                canvas.Fill(RECT{x, centreY - step, x + 1, centreY + step + 1}, ink);
            }
        }
        return;
    }
    if (checkBox && (call.state & DFCS_CHECKED)) {
        // Mirrored about the box's centre: the short stroke on the right.
        const int side = (call.state & DrawFrameMirrored) ? -1 : 1;
        const int middle = rect.left + rect.right;
        auto x = [&](int at) { return side > 0 ? at : middle - at; };
        canvas.Line(POINT{x(centreX - size), centreY}, POINT{x(centreX), centreY + size}, ink, 2);
        canvas.Line(POINT{x(centreX), centreY + size},
                    POINT{x(centreX + size + 1), centreY - size - 1}, ink, 2);
    }
}

} // namespace platform
