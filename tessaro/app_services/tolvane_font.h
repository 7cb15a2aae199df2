#pragma once

// The font of each language for dialogs and windows: a Latin font for most languages and
// installed families for Chinese, Japanese, Arabic and Hebrew, looked for once at start.
// The installed families come from fontconfig; each family counts once per Windows
// character set whose language it covers, which is how Windows lists them.
// UI thread only.

#include "tessaro/interfaces/observable.h"

#include "platform/ui/gdi/gdi_types.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr int ANSI_CHARSET = 0;
inline constexpr int SHIFTJIS_CHARSET = 128;
inline constexpr int GB2312_CHARSET = 134;
inline constexpr int HEBREW_CHARSET = 177;
inline constexpr int ARABIC_CHARSET = 178;
inline constexpr int RUSSIAN_CHARSET = 204;

struct FontFamily {
    std::u16string face;
    int charset = ANSI_CHARSET;
    bool operator==(const FontFamily&) const = default;
};

// What a font is made from: a height in pixels (the Latin font) or a size in tenths of
// a point (the others), the weight and the character set.
struct FontDescription {
    std::u16string face;
    int heightPixels = 0;
    int pointSizeTenths = 0;
    int weight = FW_NORMAL;
    int charset = ANSI_CHARSET;
    bool operator==(const FontDescription&) const = default;
};

class CFont;

// Makes `font` as the program's windows take a description: the Latin font's height is
// its cell's (the windows were laid out for a font of that cell, its characters a fifth
// smaller), the others by point size. False when it cannot be made.
bool CreateDescribedFont(const FontDescription& description, CFont& font);

struct ScreenInfo {
    int width = 1024;
    int height = 768;
    int dpiX = 96;
    int dpiY = 96;
};

// The installed families by fontconfig, one entry per family and character set, sorted
// by name except that the family fontconfig chooses for a set's language comes first;
// empty when fontconfig cannot start.
std::vector<FontFamily> InstalledFontFamilies();

class CTolvaneFont : public Observable {
public:
    // Measures the screen and enumerates the installed families.
    void Initialize();
    void Initialize(const ScreenInfo& screen, const std::vector<FontFamily>& families);

    // The font of the current language; none leaves a window its own font.
    const FontDescription* GetFont();
    // The semibold variant of GetFont, made again after every GetFont; empty when there
    // is no font for the language.
    const std::optional<FontDescription>& GetBoldFont();

private:
    void Enumerate(const FontFamily& family);
    FontDescription PointFont(const std::u16string& face, int pointSizeTenths, int charset) const;

    std::optional<FontDescription> cLatinFont;
    std::optional<FontDescription> cChineseFont;
    std::optional<FontDescription> cJapaneseFont;
    std::optional<FontDescription> cArabicFont;
    std::optional<FontDescription> cHebrewFont;
    std::optional<FontDescription> cBoldFont;
    bool cBoldMade = false;
    std::optional<std::u16string> cFallbackChineseFace;
    int cLatinHeight = 14;
    int cFirstPointSize = 110;
    int cSecondPointSize = 100;
};

// The program-wide fonts.
CTolvaneFont& GetTolvaneFont();
