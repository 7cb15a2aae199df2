/*
 * Supplies text measurements computed from the LOGFONTW alone, without real font files. Cell
 * height comes first, and character width, ascent and leading follow from it. One process-wide
 * slot holds the metrics in use, which SetFontMetrics swaps under a mutex and CurrentFontMetrics
 * reads.
 */
#include "platform/ui/gdi/font_metrics.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace platform {
namespace {

constexpr LONG kDefaultHeight = 13;
// Taller or wider than any screen: a caller's wild size stops here, so that
// sums of widths and heights stay inside an int.
constexpr LONG kMostSize = 16384;

// A positive height is the cell's; a negative one the characters', which
// leaves about two elevenths of the cell for the internal leading.
LONG CellHeight(const LOGFONTW& font) {
    if (font.lfHeight == 0)
        return kDefaultHeight;
    // A height of -11 gives (143 + 5) / 11 = 13, the 5 rounding to nearest. Widening comes before
    // the minus sign because the lowest LONG has no positive counterpart.
    const long long height =
        font.lfHeight > 0 ? font.lfHeight : (-static_cast<long long>(font.lfHeight) * 13 + 5) / 11;
    return static_cast<LONG>(std::min<long long>(height, kMostSize));
}

struct MetricsSlot {
    std::mutex mutex;
    std::shared_ptr<const FontMetrics> metrics = std::make_shared<FixedFontMetrics>();
};

MetricsSlot& Slot() {
    // Never deleted, so the slot still works while other statics are being destroyed.
    static auto* slot = new MetricsSlot;
    return *slot;
}

} // namespace

int FontMetrics::TextWidth(const LOGFONTW& font, std::u16string_view text) const {
    long long width = 0;
    for (char16_t character : text)
        width += CharacterWidth(font, character);
    // Summed in a wider type and capped, so a very long text cannot turn negative.
    return static_cast<int>(std::min<long long>(width, std::numeric_limits<int>::max()));
}

TEXTMETRICW FixedFontMetrics::Metrics(const LOGFONTW& font) const {
    TEXTMETRICW metrics{};
    metrics.tmHeight = CellHeight(font);
    metrics.tmAscent = metrics.tmHeight * 10 / 13;
    // Taken as the remainder, so ascent and descent always add up to the height: 13 splits into 10
    // and 3.
    metrics.tmDescent = metrics.tmHeight - metrics.tmAscent;
    metrics.tmInternalLeading = metrics.tmHeight / 6;
    metrics.tmAveCharWidth = CharacterWidth(font, u'x');
    metrics.tmMaxCharWidth = metrics.tmAveCharWidth;
    metrics.tmWeight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : font.lfWeight;
    metrics.tmDigitizedAspectX = 96;
    metrics.tmDigitizedAspectY = 96;
    metrics.tmFirstChar = u' ';
    metrics.tmLastChar = 0xFFFC;
    metrics.tmDefaultChar = u'?';
    metrics.tmBreakChar = u' ';
    metrics.tmItalic = font.lfItalic;
    metrics.tmUnderlined = font.lfUnderline;
    metrics.tmStruckOut = font.lfStrikeOut;
    metrics.tmCharSet = font.lfCharSet;
    return metrics;
}

SIZE DialogBaseUnitsOf(const LOGFONTW& font, const FontMetrics& metrics) {
    static constexpr std::u16string_view letters =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The average over the 52 letters, rounded to nearest. The default GUI font gives 312 + 26
    // over 52, which is 6, with a height of 13.
    const int width = (metrics.TextWidth(font, letters) + 26) / 52;
    return SIZE{std::max(1, width), std::max<LONG>(1, metrics.Metrics(font).tmHeight)};
}

int FixedFontMetrics::CharacterWidth(const LOGFONTW& font, char16_t) const {
    // An explicit width wins, and weight then adds nothing.
    if (font.lfWidth > 0)
        return std::min(font.lfWidth, kMostSize);
    // About six thirteenths of the height: 13 gives 6, or 7 from semibold up.
    const int width = std::max<LONG>(1, (CellHeight(font) * 6 + 6) / 13);
    return font.lfWeight >= FW_SEMIBOLD ? width + 1 : width;
}

int FullWidthFontMetrics::CharacterWidth(const LOGFONTW& font, char16_t character) const {
    const bool fullWidth = (character >= 0x2E80 && character <= 0x9FFF) || (character >= 0xFF00 && character <= 0xFFEF);
    // Full-width characters are as wide as the cell is high, even when lfWidth is set. Metrics
    // asks for the width of 'x', which is outside these ranges, so the two methods do not call
    // each other endlessly.
    return fullWidth ? Metrics(font).tmHeight : FixedFontMetrics::CharacterWidth(font, character);
}

std::shared_ptr<const FontMetrics> SetFontMetrics(std::shared_ptr<const FontMetrics> metrics) {
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (!metrics)
        metrics = std::make_shared<FixedFontMetrics>();
    // Returns the previous metrics so that a caller can put them back later; null brings back the
    // fixed ones.
    return std::exchange(slot.metrics, std::move(metrics));
}

std::shared_ptr<const FontMetrics> CurrentFontMetrics() {
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // The copied pointer keeps these metrics alive after a swap.
    return slot.metrics;
}

LOGFONTW DefaultGuiFont() {
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::u16string_view face = u"Tahoma";
    // The zeroed structure supplies the terminator that the copy leaves out.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

} // namespace platform
