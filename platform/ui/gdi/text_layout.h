#pragma once

// DrawText's layout: prefix characters, tab expansion, line breaks at words,
// ellipses, horizontal and vertical alignment, the rectangle DT_CALCRECT
// answers. Both device contexts draw what this places.

#include "platform/ui/gdi/draw_call.h"
#include "platform/ui/gdi/font_metrics.h"

#include <string_view>
#include <vector>

namespace platform {

struct TextLayoutResult {
    std::vector<TextLine> lines;
    // What DT_CALCRECT answers: the rectangle around the laid-out text.
    RECT bounds{};
    // What DrawText answers: the height of the text, or with DT_VCENTER or
    // DT_BOTTOM the offset from the top of the rectangle to its bottom.
    int height = 0;
};

TextLayoutResult LayOutText(std::u16string_view text, const RECT& rect, UINT format,
                            const LOGFONTW& font, const FontMetrics& metrics);

} // namespace platform
