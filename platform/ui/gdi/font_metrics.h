#pragma once

// How wide and tall text is in a font. Text layout asks only this, so the
// recording and the raster DC break lines alike; tests use fixed metrics, the
// presenter injects the metrics of the fonts it draws with.

#include "platform/ui/gdi/gdi_types.h"

#include <memory>
#include <string_view>

namespace platform {

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual TEXTMETRICW Metrics(const LOGFONTW& font) const = 0;
    virtual int CharacterWidth(const LOGFONTW& font, char16_t character) const = 0;

    // The sum of the characters' widths; metrics that shape text (joined
    // Arabic letters are narrower than their sum) answer the shaped width.
    virtual int TextWidth(const LOGFONTW& font, std::u16string_view text) const;
};

// Every character has the same advance: 6 pixels on 13-pixel lines for the
// default font, scaled with the font's height; bold adds one pixel.
class FixedFontMetrics : public FontMetrics {
public:
    TEXTMETRICW Metrics(const LOGFONTW& font) const override;
    int CharacterWidth(const LOGFONTW& font, char16_t character) const override;
};

// As fixed metrics, but full-width characters (kana, ideographs) advance a whole em,
// about the line's height, as an East Asian font draws them.
class FullWidthFontMetrics : public FixedFontMetrics {
public:
    int CharacterWidth(const LOGFONTW& font, char16_t character) const override;
};

// The process's metrics (fixed ones until something is injected). Answers the
// metrics it replaces.
std::shared_ptr<const FontMetrics> SetFontMetrics(std::shared_ptr<const FontMetrics> metrics);
std::shared_ptr<const FontMetrics> CurrentFontMetrics();

// The dialog base units of a font, as the system measures a dialog's font: the
// average width of the 52 Latin letters, rounded, and the character height.
SIZE DialogBaseUnitsOf(const LOGFONTW& font, const FontMetrics& metrics);

// The font a DC starts with and DEFAULT_GUI_FONT stands for.
LOGFONTW DefaultGuiFont();

} // namespace platform
