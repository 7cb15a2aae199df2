/*
 * Checks which font description each language receives for a given screen and list of installed
 * families. A test sets the language on the process-wide localization object and then calls
 * GetFont, which picks the font by the language current at that moment. All tests but the last
 * feed Initialize a hand-written family list, so their results do not depend on the machine; the
 * last one takes what fontconfig reports.
 */
#include "tessaro/app_services/tolvane_font.h"

#include "tessaro/app_services/localization.h"

#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class FontTest : public ::testing::Test {
protected:
    // The language outlives a test, so it is read before the body can change it and put back
    // afterwards; otherwise the order of the tests could matter.
    void SetUp() override { saved_ = GetLocalization().GetLanguage(); }
    void TearDown() override { GetLocalization().SetLanguage(saved_); }

    // The face and size (pixels for the Latin font, tenths of a point otherwise) of the
    // font of a language, or "none".
    static std::string FontOf(CTolvaneFont& fonts, int language) {
        GetLocalization().SetLanguage(language);
        const FontDescription* font = fonts.GetFont();
        if (!font)
            return "none";
        // The Latin description fills heightPixels and the others leave it 0, so the number comes
        // from whichever field is in use: 14 is pixels, 110 is 11 points.
        return platform::Utf16ToUtf8(font->face) + " " +
               std::to_string(font->heightPixels ? font->heightPixels : font->pointSizeTenths);
    }

private:
    int saved_ = 1;
};

// The order matters: Courier New stands before David and is the expected Hebrew font, while SimSun
// is expected although KaiTi stands before it.
const std::vector<FontFamily> WindowsLikeList = {
    {u"Arial", ANSI_CHARSET},     {u"Courier New", HEBREW_CHARSET},
    {u"David", HEBREW_CHARSET},   {u"MS UI Gothic", SHIFTJIS_CHARSET},
    {u"KaiTi", GB2312_CHARSET},   {u"SimSun", GB2312_CHARSET},
    {u"Arabic Typesetting", ARABIC_CHARSET}, {u"Tahoma", ARABIC_CHARSET},
};

TEST_F(FontTest, EachLanguageGetsItsFontFromTheInstalledFamilies) {
    CTolvaneFont fonts;
    fonts.Initialize(ScreenInfo{1024, 768, 96, 96}, WindowsLikeList);
    // Tahoma is listed here with the Arabic set alone, yet the Latin languages expect it. "none"
    // stands for a null GetFont.
    struct Row {
        int language;
        const char* font;
    } rows[] = {
        {1, "Tahoma 14"},  {2, "Tahoma 14"},  {3, "Tahoma 14"},  {4, "Tahoma 14"},
        {7, "Tahoma 14"},  {11, "Tahoma 14"}, {12, "Tahoma 14"}, {13, "Tahoma 14"},
        {14, "Tahoma 14"}, {5, "SimSun 110"}, {8, "SimSun 110"}, {6, "MS UI Gothic 110"},
        {9, "Arabic Typesetting 100"},        {10, "Courier New 110"},
        {15, "none"},      {16, "none"},      {17, "none"},      {18, "none"},
        {19, "none"},      {20, "none"},      {0, "none"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FontOf(fonts, row.language), row.font) << row.language;
}

TEST_F(FontTest, TheDisplayDecidesTheSizes) {
    // Rows differ in one respect at a time. 1024x600 against 1024x768 shows that the height
    // shrinks the fonts, and 120x96 against 120x120 shows that the vertical resolution decides the
    // Chinese size.
    struct Row {
        ScreenInfo screen;
        const char* latin;
        const char* chinese;
        const char* arabic;
    } rows[] = {
        {{800, 600, 96, 96}, "Tahoma 12", "SimSun 100", "Arabic Typesetting 100"},
        {{1024, 600, 96, 96}, "Tahoma 12", "SimSun 100", "Arabic Typesetting 100"},
        {{1024, 768, 96, 96}, "Tahoma 14", "SimSun 110", "Arabic Typesetting 100"},
        {{1920, 1080, 120, 120}, "Tahoma 14", "SimSun 100", "Arabic Typesetting 100"},
        {{1920, 1080, 120, 96}, "Tahoma 14", "SimSun 110", "Arabic Typesetting 100"},
    };
    for (const Row& row : rows) {
        CTolvaneFont fonts;
        fonts.Initialize(row.screen, WindowsLikeList);
        EXPECT_EQ(FontOf(fonts, 1), row.latin);
        EXPECT_EQ(FontOf(fonts, 5), row.chinese);
        EXPECT_EQ(FontOf(fonts, 9), row.arabic);
    }
}

TEST_F(FontTest, ChineseFallsBackToTheFirstChineseFamilyAndJapaneseToChinese) {
    // KaiTi wins over FangSong by coming first, but NSimSun wins from second place. Arial CYR
    // serves as Chinese despite its ANSI set, and "simsun" matches in lower case and keeps its
    // spelling.
    struct Row {
        std::vector<FontFamily> families;
        const char* chinese;
        const char* japanese;
    } rows[] = {
        {{{u"Arial", ANSI_CHARSET}}, "none", "none"},
        {{{u"KaiTi", GB2312_CHARSET}, {u"FangSong", GB2312_CHARSET}}, "KaiTi 110", "KaiTi 110"},
        {{{u"KaiTi", GB2312_CHARSET}, {u"NSimSun", GB2312_CHARSET}}, "NSimSun 110", "NSimSun 110"},
        {{{u"Arial CYR", ANSI_CHARSET}, {u"SimSun", GB2312_CHARSET}}, "Arial CYR 110",
         "Arial CYR 110"},
        {{{u"simsun", GB2312_CHARSET}}, "simsun 110", "simsun 110"},
        {{{u"MS PGothic", ANSI_CHARSET}}, "none", "MS PGothic 110"},
    };
    for (const Row& row : rows) {
        CTolvaneFont fonts;
        fonts.Initialize(ScreenInfo{}, row.families);
        EXPECT_EQ(FontOf(fonts, 5), row.chinese);
        EXPECT_EQ(FontOf(fonts, 6), row.japanese);
    }
}

TEST_F(FontTest, TheSemiboldFontFollowsTheLastFontAskedFor) {
    CTolvaneFont fonts;
    fonts.Initialize(ScreenInfo{}, WindowsLikeList);
    GetLocalization().SetLanguage(1);
    const FontDescription* latin = fonts.GetFont();
    ASSERT_NE(latin, nullptr);
    ASSERT_TRUE(fonts.GetBoldFont().has_value());
    EXPECT_EQ(fonts.GetBoldFont()->face, u"Tahoma");
    EXPECT_EQ(fonts.GetBoldFont()->weight, FW_SEMIBOLD);
    GetLocalization().SetLanguage(9);
    EXPECT_EQ(fonts.GetBoldFont()->face, u"Tahoma") << "made once until GetFont runs";
    fonts.GetFont();
    EXPECT_EQ(fonts.GetBoldFont()->face, u"Arabic Typesetting");
    // The pointer from the first GetFont is read after a GetFont for another language, so it must
    // stay valid; the normal weight shows that the semibold font is a separate description.
    EXPECT_EQ(latin->weight, FW_NORMAL);
}

TEST_F(FontTest, TheFamiliesOfThisMachineGiveAFontToEveryCoveredLanguage) {
    const std::vector<FontFamily> families = InstalledFontFamilies();
    ASSERT_FALSE(families.empty()) << "fontconfig lists no family";
    auto has = [&families](int charset) {
        return std::any_of(families.begin(), families.end(),
                           [charset](const FontFamily& family) { return family.charset == charset; });
    };
    CTolvaneFont fonts;
    fonts.Initialize(ScreenInfo{}, families);
    const std::pair<int, int> languages[] = {
        {1, ANSI_CHARSET}, {5, GB2312_CHARSET}, {9, ARABIC_CHARSET}, {10, HEBREW_CHARSET}};
    for (const auto& [language, charset] : languages) {
        // A machine without a family for this set proves nothing about the language, so it is
        // passed over.
        if (!has(charset))
            continue;
        GetLocalization().SetLanguage(language);
        const FontDescription* font = fonts.GetFont();
        ASSERT_NE(font, nullptr) << language;
        if (language == 1)
            continue; // always "Tahoma", which fontconfig substitutes
        EXPECT_TRUE(std::find(families.begin(), families.end(), FontFamily{font->face, charset}) !=
                    families.end())
            << platform::Utf16ToUtf8(font->face) << " does not cover the language " << language;
    }
}

} // namespace
