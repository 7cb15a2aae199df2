#include "platform/ui/qt/qt_fonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace platform {
namespace {

// What the system uses when a font asks for no size.
constexpr int DefaultPixelHeight = 13;

std::u16string_view FaceNameOf(const LOGFONTW& font) {
    const auto* end = std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0');
    return std::u16string_view(font.lfFaceName, static_cast<std::size_t>(end - font.lfFaceName));
}

std::u16string FaceOf(const LOGFONTW& font) {
    return std::u16string(FaceNameOf(font));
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

// Whether two fonts have one key.
bool SameLook(const LOGFONTW& first, const LOGFONTW& second) {
    return first.lfHeight == second.lfHeight && first.lfWeight == second.lfWeight &&
           first.lfItalic == second.lfItalic && first.lfUnderline == second.lfUnderline &&
           first.lfStrikeOut == second.lfStrikeOut && FaceNameOf(first) == FaceNameOf(second);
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

QtFontMetrics::Face& QtFontMetrics::FaceOfLocked(const LOGFONTW& font) const {
    if (lastFace_ != nullptr && SameLook(font, lastFont_))
        return *lastFace_;
    Face& face = cache_[KeyOf(font)];
    if (!face.metrics)
        face.metrics = std::make_unique<QFontMetrics>(QtFontOf(font));
    lastFont_ = font;
    lastFace_ = &face;
    return face;
}

int QtFontMetrics::AdvanceLocked(Face& face, char16_t character) {
    auto& page = face.advances[character >> 8];
    if (!page) {
        page = std::make_unique<std::array<int, 256>>();
        page->fill(-1);
    }
    int& advance = (*page)[character & 0xFF];
    if (advance < 0)
        advance = face.metrics->horizontalAdvance(QChar(character));
    return advance;
}

TEXTMETRICW QtFontMetrics::Metrics(const LOGFONTW& font) const {
    std::lock_guard lock(mutex_);
    const QFontMetrics& metrics = *FaceOfLocked(font).metrics;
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
    return AdvanceLocked(FaceOfLocked(font), character);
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
    std::lock_guard lock(mutex_);
    Face& face = FaceOfLocked(font);
    if (HasJoiningLetters(text))
        return face.metrics->horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    long long width = 0;
    for (char16_t character : text)
        width += AdvanceLocked(face, character);
    return static_cast<int>(std::min<long long>(width, std::numeric_limits<int>::max()));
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
