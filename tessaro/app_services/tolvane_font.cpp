/*
 * Chooses a font for the current language from the installed families and turns a font description
 * into a GDI font. InstalledFontFamilies asks fontconfig which families cover which character set
 * and puts its preferred ones first; Initialize feeds such a list to Enumerate, where the first
 * match for a script wins, so the order of the list matters. GetFont and GetBoldFont then pick by
 * language and have no font to give until Initialize has run.
 */
#include "tessaro/app_services/tolvane_font.h"

#include "tessaro/app_services/localization.h"

#include "platform/text/encoding.h"
#include "platform/ui/gdi/cfont.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace {

// The faces preferred for Chinese, compared exactly.
constexpr std::array<std::u16string_view, 4> PreferredFaces = {u"PMingLiu", u"SimSun", u"NSimSun",
                                                               u"Arial CYR"};

bool IsPreferred(const std::u16string& face) {
    return std::find(PreferredFaces.begin(), PreferredFaces.end(), face) != PreferredFaces.end();
}

// The language fontconfig checks for each character set.
constexpr std::pair<const char*, int> CharsetLanguages[] = {
    {"en", ANSI_CHARSET},     {"ja", SHIFTJIS_CHARSET}, {"zh-cn", GB2312_CHARSET},
    {"he", HEBREW_CHARSET},   {"ar", ARABIC_CHARSET},   {"ru", RUSSIAN_CHARSET}};

struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};

// The family fontconfig itself would choose for the language, so that it is met first.
std::u16string BestFamilyFor(FcConfig* config, const char* language) {
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // Both substitutions must precede FcFontMatch, which expects a pattern completed by the
    // configuration rules and the defaults.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // This is the nearest font, which need not cover the language; the caller then finds no such
    // entry and its order stays.
    std::unique_ptr<FcPattern, PatternDeleter> match(FcFontMatch(config, pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    return platform::Utf8ToUtf16(reinterpret_cast<const char*>(family));
}

} // namespace

std::vector<FontFamily> InstalledFontFamilies() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_LANG, static_cast<char*>(nullptr)));
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontList(config, pattern.get(), objects.get()));
    // Keyed by face and character set: a face covering English and Russian yields two entries, but
    // a repeated listing adds none.
    std::set<std::pair<std::u16string, int>> seen;
    std::vector<FontFamily> families;
    for (int index = 0; fonts && index < fonts->nfont; ++index) {
        FcPattern* font = fonts->fonts[index];
        FcChar8* family = nullptr;
        FcLangSet* languages = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
            FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch)
            continue;
        const std::u16string face = platform::Utf8ToUtf16(reinterpret_cast<const char*>(family));
        for (const auto& [language, charset] : CharsetLanguages) {
            // Only an exact answer counts: a font that has Chinese for another territory alone is
            // not taken for zh-cn.
            if (FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) !=
                FcLangEqual)
                continue;
            if (seen.insert({face, charset}).second)
                families.push_back({face, charset});
        }
    }
    std::stable_sort(families.begin(), families.end(),
                     [](const FontFamily& a, const FontFamily& b) { return a.face < b.face; });
    for (const auto& [language, charset] : CharsetLanguages) {
        const std::u16string best = BestFamilyFor(config, language);
        // Moves the family chosen for this character set to the front and keeps the rest in order,
        // so Enumerate meets it before the others of that set. Later languages land ahead of
        // earlier ones, which does not disturb the order within a set.
        std::stable_partition(families.begin(), families.end(), [&](const FontFamily& entry) {
            return entry.charset == charset && entry.face == best;
        });
    }
    FcConfigDestroy(config);
    return families;
}

void CTolvaneFont::Initialize() {
    // The window layer has no screen of its own yet: the common desktop size stands in.
    Initialize(ScreenInfo{1920, 1080, 96, 96}, InstalledFontFamilies());
}

void CTolvaneFont::Initialize(const ScreenInfo& screen,
                              const std::vector<FontFamily>& families) {
    // Enumerate fills only empty fonts, so without these resets a second call would keep the old
    // choice.
    cLatinFont.reset();
    cChineseFont.reset();
    cJapaneseFont.reset();
    cArabicFont.reset();
    cHebrewFont.reset();
    cBoldFont.reset();
    cBoldMade = false;
    cFallbackChineseFace.reset();
    // One small dimension is enough, but both resolutions must exceed 96. 1920x1080 at 96 gives
    // height 14 and first size 110 (11 points); at 120 that size drops to 100; 800x600 gives 12
    // and 100. All are set before the loop because Enumerate reads them.
    const bool small = screen.width <= 800 || screen.height <= 600;
    const bool dense = screen.dpiX > 96 && screen.dpiY > 96;
    cLatinHeight = small ? 12 : 14;
    cFirstPointSize = small || dense ? 100 : 110;
    cSecondPointSize = 100;
    for (const FontFamily& family : families)
        Enumerate(family);
    // Waits for the whole list, as a preferred face may come after the first ordinary Chinese one.
    if (cFallbackChineseFace && !cChineseFont)
        cChineseFont = PointFont(*cFallbackChineseFace, cFirstPointSize, GB2312_CHARSET);
}

FontDescription CTolvaneFont::PointFont(const std::u16string& face, int pointSizeTenths,
                                        int charset) const {
    FontDescription font;
    font.face = face;
    font.pointSizeTenths = pointSizeTenths;
    font.charset = charset;
    return font;
}

void CTolvaneFont::Enumerate(const FontFamily& family) {
    // Found by name under whichever character set comes first, and the font keeps that set; a
    // SHIFTJIS_CHARSET entry with another face is ignored.
    if ((family.face == u"MS PGothic" || family.face == u"MS UI Gothic") && !cJapaneseFont)
        cJapaneseFont = PointFont(family.face, cFirstPointSize, family.charset);
    switch (family.charset) {
    case ANSI_CHARSET:
        // The first ANSI family only triggers this; the face is Tahoma whichever family it was.
        if (!cLatinFont)
            cLatinFont = FontDescription{u"Tahoma", cLatinHeight, 0, FW_NORMAL, ANSI_CHARSET};
        if (IsPreferred(family.face) && !cChineseFont)
            cChineseFont = PointFont(family.face, cFirstPointSize, ANSI_CHARSET);
        break;
    case GB2312_CHARSET:
        // A preferred face already met, under either character set, ends the search.
        if (cChineseFont)
            break;
        if (IsPreferred(family.face)) {
            cChineseFont = PointFont(family.face, cFirstPointSize, GB2312_CHARSET);
            cFallbackChineseFace = family.face;
        } else if (!cFallbackChineseFace) {
            cFallbackChineseFace = family.face;
        }
        break;
    case HEBREW_CHARSET:
        if (!cHebrewFont)
            cHebrewFont = PointFont(family.face, cFirstPointSize, HEBREW_CHARSET);
        break;
    case ARABIC_CHARSET:
        if (!cArabicFont)
            cArabicFont = PointFont(family.face, cSecondPointSize, ARABIC_CHARSET);
        break;
    default:
        break;
    }
}

const FontDescription* CTolvaneFont::GetFont() {
    // Drops the cached bold font. After a language change GetFont must therefore be called before
    // GetBoldFont, which otherwise returns the bold of the former language.
    cBoldMade = false;
    // Returns a pointer into the member, valid until the next Initialize; taking the optional by
    // value would leave it dangling.
    const auto pick = [](const std::optional<FontDescription>& font) {
        return font ? &*font : nullptr;
    };
    switch (GetLocalization().GetLanguage()) {
    case 1: case 2: case 3: case 4: case 7: case 11: case 12: case 13: case 14:
        return pick(cLatinFont);
    case 5: case 8:
        return pick(cChineseFont);
    case 6:
        return cJapaneseFont ? &*cJapaneseFont : pick(cChineseFont);
    case 9:
        return pick(cArabicFont);
    case 10:
        return pick(cHebrewFont);
    default:
        return nullptr;
    }
}

const std::optional<FontDescription>& CTolvaneFont::GetBoldFont() {
    if (cBoldMade)
        return cBoldFont;
    const FontDescription* font = GetFont();
    if (!font)
        return cBoldFont;
    FontDescription bold = *font;
    bold.weight = FW_SEMIBOLD;
    cBoldFont = std::move(bold);
    // Has to follow the GetFont call above, which clears it.
    cBoldMade = true;
    return cBoldFont;
}

CTolvaneFont& GetTolvaneFont() {
    static CTolvaneFont fonts;
    return fonts;
}

bool CreateDescribedFont(const FontDescription& description, CFont& font) {
    LOGFONTW logFont{};
    logFont.lfWeight = description.weight;
    logFont.lfCharSet = static_cast<BYTE>(description.charset);
    // Leaves the last unit of the zeroed lfFaceName as terminator: with LF_FACESIZE at 32, a face
    // of 40 units is cut to 31.
    const std::size_t length = std::min<std::size_t>(description.face.size(), LF_FACESIZE - 1);
    std::copy_n(description.face.begin(), length, logFont.lfFaceName);
    // A pixel height wins over the point size, which CreatePointFontIndirect takes through the
    // same field in tenths of a point: 110 means 11 points.
    if (description.heightPixels != 0) {
        logFont.lfHeight = description.heightPixels;
        return font.CreateFontIndirect(&logFont) != FALSE;
    }
    logFont.lfHeight = description.pointSizeTenths;
    return font.CreatePointFontIndirect(&logFont) != FALSE;
}
