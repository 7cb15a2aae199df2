#include "platform/ui/controls/list_rows.h"

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>

namespace platform {

int LineHeight(HFONT font) {
    LOGFONTW description{};
    if (font == nullptr || GetObjectW(font, sizeof(description), &description) == 0)
        description = DefaultGuiFont();
    return std::max<int>(1, CurrentFontMetrics()->Metrics(description).tmHeight);
}

std::optional<int> RowAfterKey(UINT key, int from, int count, int page) {
    if (count <= 0)
        return std::nullopt;
    const int start = std::max(from, 0);
    const int step = std::max(1, page - 1);
    int to = start;
    switch (key) {
    case VK_UP:
        to = from < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
        to = from < 0 ? 0 : from + 1;
        break;
    case VK_PRIOR:
        to = start - step;
        break;
    case VK_NEXT:
        to = start + step;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = count - 1;
        break;
    default:
        return std::nullopt;
    }
    return std::clamp(to, 0, count - 1);
}

} // namespace platform
