#include "platform/ui/qt/qt_fonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// What the system uses when a font asks for no size.
constexpr int DefaultPixelHeight = 13;

std::u16string FaceOf(const LOGFONTW& font) {
    const auto* end = std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0');
    return std::u16string(font.lfFaceName, end);
}

// A negative height is the characters' own (the em), a positive one the
// cell's, which holds the internal leading as well.
// A caller's wild size stops at the tallest any screen shows.
int PixelHeightOf(const LOGFONTW& font) {
    constexpr long long mostPixels = 16384;
    if (font.lfHeight == 0)
        return DefaultPixelHeight;
    const long long height = font.lfHeight < 0 ? -static_cast<long long>(font.lfHeight)
                                               : static_cast<long long>(font.lfHeight) * 11 / 13;
    return static_cast<int>(std::clamp<long long>(height, 1, mostPixels));
}

// Everything that changes how text looks, as one key.
std::u16string KeyOf(const LOGFONTW& font) {
    std::u16string key = FaceOf(font);
    for (LONG value : {font.lfHeight, font.lfWeight, static_cast<LONG>(font.lfItalic),
                       static_cast<LONG>(font.lfUnderline), static_cast<LONG>(font.lfStrikeOut)}) {
        key += u'|';
        for (char digit : std::to_string(value))
            key += static_cast<char16_t>(digit);
    }
    return key;
}

} // namespace

QFont QtFontOf(const LOGFONTW& font) {
    QFont result;
    const std::u16string face = FaceOf(font);
    if (!face.empty())
        result.setFamilies({QString::fromUtf16(face.data(), static_cast<qsizetype>(face.size()))});
    result.setStyleHint(QFont::SansSerif);
    result.setPixelSize(PixelHeightOf(font));
    if (font.lfWeight != FW_DONTCARE)
        result.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(font.lfWeight, 100, 900)));
    result.setItalic(font.lfItalic != 0);
    result.setUnderline(font.lfUnderline != 0);
    result.setStrikeOut(font.lfStrikeOut != 0);
    return result;
}

QtFontMetrics::QtFontMetrics() = default;
QtFontMetrics::~QtFontMetrics() = default;

const QFontMetrics& QtFontMetrics::MetricsOf(const LOGFONTW& font) const {
    auto& slot = cache_[KeyOf(font)];
    if (!slot)
        slot = std::make_unique<QFontMetrics>(QtFontOf(font));
    return *slot;
}

TEXTMETRICW QtFontMetrics::Metrics(const LOGFONTW& font) const {
    std::lock_guard lock(mutex_);
    const QFontMetrics& metrics = MetricsOf(font);
    TEXTMETRICW result{};
    result.tmAscent = metrics.ascent();
    result.tmDescent = metrics.descent();
    result.tmHeight = result.tmAscent + result.tmDescent;
    result.tmInternalLeading = std::max(0, result.tmHeight - PixelHeightOf(font));
    result.tmExternalLeading = std::max(0, metrics.leading());
    result.tmAveCharWidth = metrics.averageCharWidth();
    result.tmMaxCharWidth = metrics.maxWidth();
    result.tmWeight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : font.lfWeight;
    result.tmDigitizedAspectX = 96;
    result.tmDigitizedAspectY = 96;
    result.tmFirstChar = u' ';
    result.tmLastChar = 0xFFFC;
    result.tmDefaultChar = u'?';
    result.tmBreakChar = u' ';
    result.tmItalic = font.lfItalic;
    result.tmUnderlined = font.lfUnderline;
    result.tmStruckOut = font.lfStrikeOut;
    result.tmCharSet = font.lfCharSet;
    return result;
}

int QtFontMetrics::CharacterWidth(const LOGFONTW& font, char16_t character) const {
    std::lock_guard lock(mutex_);
    return MetricsOf(font).horizontalAdvance(QChar(character));
}

namespace {

// Arabic, Syriac, Thaana, NKo and their presentation forms: letters whose
// shapes join their neighbours.
bool HasJoiningLetters(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
    });
}

} // namespace

int QtFontMetrics::TextWidth(const LOGFONTW& font, std::u16string_view text) const {
    if (!HasJoiningLetters(text))
        return FontMetrics::TextWidth(font, text);
    std::lock_guard lock(mutex_);
    const QString shaped = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    return MetricsOf(font).horizontalAdvance(shaped);
}

} // namespace platform

#ifdef __SANITIZE_ADDRESS__
// Fontconfig (and, on a real display, D-Bus) keeps a few blocks of its own for
// the life of the process, out of reach of the leak check; ours are still reported.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
#endif
