/*
 * Finds the captions a dialog's child controls cut off. For each child, the caption and font are
 * read from the window, the control's class and style give the rectangle and draw flags, and the
 * text is laid out again without the flags that would hide an overflow. The size this needs is
 * then compared with the rectangle. An empty optional at any step means there is nothing to
 * report, either because the control has no caption to judge or because the caption fits.
 */
#include "platform/ui/controls/caption_fit.h"

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/static_control.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text_layout.h"

#include <algorithm>
#include <optional>

namespace platform {
namespace {

// The buffer has one character more than the reported length, for the terminator GetWindowTextW
// writes. The string is then cut to the count really copied, which may be smaller than the length
// asked for first.
std::u16string CaptionOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

LOGFONTW FontOf(HWND control) {
    LOGFONTW font = DefaultGuiFont();
    const auto handle = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
    // A control that was never given a font answers null, and the default GUI font stands.
    if (handle != nullptr)
        GetObjectW(handle, sizeof(font), &font);
    return font;
}

bool IsClass(HWND control, const char16_t* name) {
    char16_t className[64]{};
    GetClassNameW(control, className, 64);
    return std::u16string_view(className) == std::u16string_view(name);
}

struct CaptionPlace {
    RECT place{};
    UINT format = 0;
};

// A static control offers its whole client area. A button's place also depends on the line height,
// so the font must be measured before this is called.
std::optional<CaptionPlace> PlaceOf(HWND control, int lineHeight) {
    RECT client{};
    GetClientRect(control, &client);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE));
    CaptionPlace caption;
    if (IsClass(control, WC_STATIC)) {
        if (!StaticCaptionFormat(style, caption.format))
            return std::nullopt;
        caption.place = client;
        return caption;
    }
    if (IsClass(control, WC_BUTTON) &&
        ButtonCaptionPlace(style, exStyle, client, lineHeight, caption.place, caption.format))
        return caption;
    return std::nullopt;
}

// Measured whole: an ellipsis or a clipped line would hide what does not fit.
std::optional<ClippedCaption> Measure(HWND control) {
    const std::u16string text = CaptionOf(control);
    if (text.empty())
        return std::nullopt;
    const LOGFONTW font = FontOf(control);
    // Held to the end of the function, so the line height and the layout come from the same
    // metrics.
    const std::shared_ptr<const FontMetrics> metrics = CurrentFontMetrics();
    const TEXTMETRICW textMetrics = metrics->Metrics(font);
    const int lineHeight = textMetrics.tmHeight + textMetrics.tmExternalLeading;
    const std::optional<CaptionPlace> caption = PlaceOf(control, lineHeight);
    if (!caption)
        return std::nullopt;
    // DT_CALCRECT makes the layout measure only. DT_WORDBREAK is kept, so text still breaks at the
    // width of the place: "one two six" at six pixels a character in 18 pixels needs three lines.
    const UINT format = (caption->format & ~(DT_END_ELLIPSIS | DT_WORD_ELLIPSIS |
                                              DT_PATH_ELLIPSIS | DT_VCENTER | DT_BOTTOM)) |
                        DT_CALCRECT;
    const TextLayoutResult laid = LayOutText(text, caption->place, format, font, *metrics);

    ClippedCaption result;
    result.controlId = GetDlgCtrlID(control);
    result.text = text;
    result.needed = SIZE{laid.bounds.right - laid.bounds.left, laid.bounds.bottom - laid.bounds.top};
    result.available = SIZE{caption->place.right - caption->place.left,
                            caption->place.bottom - caption->place.top};
    result.linesNeeded = static_cast<int>(laid.lines.size());
    // Only whole lines count: 24 pixels hold one line of 13. A place lower than one line still
    // counts as one, and a line height of zero never becomes a divisor.
    result.linesAvailable = lineHeight > 0 ? std::max(1, result.available.cy / lineHeight) : 1;
    const bool wraps = (format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0;
    const bool fitsAcross = result.needed.cx <= result.available.cx;
    // A label that wraps must hold all its lines; one that does not is measured
    // across only, as a line a pixel taller than its place still reads whole.
    const bool fitsDown = !wraps || result.linesNeeded <= result.linesAvailable;
    if (fitsAcross && fitsDown)
        return std::nullopt;
    return result;
}

} // namespace

// Visits direct children only, hidden ones included; a dialog without children gives an empty
// list.
std::vector<ClippedCaption> ClippedCaptionsOf(HWND dialog) {
    std::vector<ClippedCaption> clipped;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (auto measured = Measure(child))
            clipped.push_back(std::move(*measured));
    }
    return clipped;
}

} // namespace platform
