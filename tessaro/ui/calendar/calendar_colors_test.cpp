/*
 * Checks the calendar colours, the localized names and the date reading through their public
 * functions. The name tests accept either source, the installed locale or the catalogue, so they
 * do not depend on the machine's locales. Tests that switch the program-wide language rely on the
 * fixture to put it back.
 */
#include "tessaro/ui/calendar/calendar_colors.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <locale.h>

namespace {

class CalendarColorsTest : public ::testing::Test {
protected:
    // The language is shared by the whole program. saved_ is read after texts_ is constructed, and
    // the restore runs before texts_ is destroyed.
    ~CalendarColorsTest() override { GetLocalization().SetLanguage(saved_); }
    tessaro::testing::EnglishTexts texts_;
    int saved_ = GetLocalization().GetLanguage();
};

TEST_F(CalendarColorsTest, DefaultsWithoutSkinAndNothingChangedWithoutTheSkinObject) {
    CColorTolvane colors;
    colors.cHighlight = 1;
    colors.Initialize(0);
    EXPECT_EQ(colors.cHighlight, 0xFAFAFAu);
    EXPECT_EQ(colors.cBackground, 0xEBD5CAu);
    EXPECT_EQ(colors.cText, 0u);
    EXPECT_EQ(colors.cHeader, 0xEBD5CAu);
    // A value that differs from the default shows that a negative argument also resets the
    // colours.
    colors.cHighlight = 7;
    colors.Initialize(-1);
    EXPECT_EQ(colors.cHighlight, 0xFAFAFAu);
    colors.cHighlight = 7;
    colors.Initialize(1); // no skin loaded: no "TolvaneColor" object
    EXPECT_EQ(colors.cHighlight, 7u);
}

TEST_F(CalendarColorsTest, NamesComeFromTheLocaleOrTheCatalogue) {
    LocalizedDateNames names;
    EXPECT_EQ(names.GetMonthName(1), u"January");
    EXPECT_EQ(names.GetMonthName(12), u"December");
    EXPECT_EQ(names.GetDayName(1), u"Monday");
    EXPECT_EQ(names.GetDayName(7), u"Sunday");
    EXPECT_EQ(names.GetMonthName(0), u"");
    EXPECT_EQ(names.GetDayName(8), u"");
    // Day 1 as first day gives Sunday at index 1, while the default constructor above starts with
    // Monday.
    LocalizedDateNames sundayFirst(1);
    EXPECT_EQ(sundayFirst.GetDayName(1), u"Sunday");
    LocalizedDateNames none(0);
    EXPECT_EQ(none.GetDayName(1), u"");
    LocalizedDateNames eight(8);
    EXPECT_EQ(eight.GetDayName(3), u"");
    // Japanese without the installed locale: the catalogue's names, never empty.
    EXPECT_FALSE(LocaleMonthName(6, 3).empty());
    EXPECT_EQ(LocaleMonthName(6, 3), LocaleMonthName(6, 3));
}

// glibc's names where the language's locale is installed (LOCPATH may point at
// one made with localedef), the catalogue's otherwise.
TEST_F(CalendarColorsTest, GermanNamesFromTheLocaleOrTheCatalogue) {
    // Probes for the same locale that the code under test would open, to know which source must
    // have answered.
    locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
    if (german) {
        freelocale(german);
        EXPECT_EQ(LocaleMonthName(7, 3), u"M\u00E4rz");
        EXPECT_EQ(LocaleDayName(7, 1), u"Montag");
    } else {
        // 1176 is the catalogue id at index 2, for March; 1543 is the one at index 1, for Monday.
        EXPECT_EQ(LocaleMonthName(7, 3), LoadCatalogueString(7, 1176));
        EXPECT_EQ(LocaleDayName(7, 1), LoadCatalogueString(7, 1543));
    }
    EXPECT_FALSE(LocaleMonthName(7, 3).empty());
    // Month 13 is refused before either source is asked.
    EXPECT_EQ(LocaleMonthName(7, 13), u"");
}

TEST_F(CalendarColorsTest, DatesReadInTheLanguagesOrder) {
    GetLocalization().SetLanguage(7);
    LocalDateTime date = ParseLocalizedDate(u"25.12.2009");
    EXPECT_TRUE(date.valid);
    EXPECT_EQ(date.day, 25);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.year, 2009);
    GetLocalization().SetLanguage(1);
    date = ParseLocalizedDate(u"12/25/2009");
    EXPECT_TRUE(date.valid);
    EXPECT_EQ(date.day, 25);
    EXPECT_EQ(date.month, 12);
    // Only 8 characters, below the 10 that the fixed places need.
    EXPECT_FALSE(ParseLocalizedDate(u"1/2/2009").valid);
    // February 2009 has 28 days.
    EXPECT_FALSE(ParseLocalizedDate(u"02/30/2009").valid);
    // The letters read as day 0 and month 0, which the date check refuses.
    EXPECT_FALSE(ParseLocalizedDate(u"xx/yy/2009").valid);
}

} // namespace
