/*
 * Checks the conversions between minutes and lead time texts in both directions, and the reading
 * of times of day. Table rows give a text with the return code and numbers expected for it, while
 * the round trips write minutes as text and read that text again. The expected strings are
 * English, so every test runs on the fixture that holds the English texts.
 */
#include "tessaro/ui/calendar/lead_time.h"

#include "tessaro/toolbox/regular_expression.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class LeadTimeTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishTexts texts_;
};

TEST_F(LeadTimeTest, LeadTimesReadFromTheirUnitWords) {
    const struct {
        const char16_t* text;
        int result;
        int minutes;
    } cases[] = {{u"15 minutes", 0, 15},  {u"90 minutes", 0, 90},   {u"2 weeks", 0, 20160}, {u"  1 Days ", 0, 1440},
                 {u"12 hours", 0, 720},   {u"8hours", 0, 480},      {u"minutes", -1, 0},    {u"100 minutes", -1, 0},
                 {u"5 years", -1, 0},     {u"", -1, 0},            {u"5  minutes", 0, 5}};
    for (const auto& c : cases) {
        // Starts at 0 because the refused rows expect 0 as well: a failed read must leave no
        // partial number behind.
        int minutes = 0;
        EXPECT_EQ(ReadComboboxRepeat(c.text, minutes), c.result)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(minutes, c.minutes);
    }
    EXPECT_EQ(SetComboboxRepeatValue(15), u"15 minutes");
    EXPECT_EQ(SetComboboxRepeatValue(120), u"2 hours");
    // 20160 / 10080 is exactly 2, so weeks win over 14 days; 4320 is no whole number of weeks and
    // falls to 4320 / 1440 = 3 days.
    EXPECT_EQ(SetComboboxRepeatValue(20160), u"2 weeks");
    EXPECT_EQ(SetComboboxRepeatValue(4320), u"3 Days");
}

// One day reads as the catalogue's singular, and that text reads back.
TEST_F(LeadTimeTest, OneDayIsWrittenInTheSingularAndReadBack) {
    EXPECT_EQ(SetComboboxRepeatValue(1440), u"1 Day");
    int minutes = 0;
    EXPECT_EQ(ReadComboboxRepeat(u"1 Day", minutes), 0);
    EXPECT_EQ(minutes, 1440);
}

// One hour, one week and one minute read in the singular of the duration texts
// where the catalogue's unit word is the English plural, and read back; other
// counts keep the plural.
TEST_F(LeadTimeTest, OneOfAUnitIsWrittenInTheSingularAndReadBack) {
    const struct {
        int minutes;
        const char16_t* text;
    } cases[] = {{60, u"1 hour"}, {10080, u"1 week"}, {1, u"1 minute"}, {120, u"2 hours"}, {5, u"5 minutes"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetComboboxRepeatValue(c.minutes), c.text) << c.minutes;
        int minutes = 0;
        EXPECT_EQ(ReadComboboxRepeat(c.text, minutes), 0) << c.minutes;
        EXPECT_EQ(minutes, c.minutes);
    }
}

// The pattern repeats a group that may match nothing ("( ?)+"): the engine must
// neither loop nor blow up on it, whatever the text.
TEST_F(LeadTimeTest, TheLeadTimePatternCannotHangTheEngine) {
    const RegularExpression expression(u"([0-9])?[0-9]( ?)+(minutes|hours|days|weeks)");
    const auto started = std::chrono::steady_clock::now();
    // The blanks can be shared out among the repeats of the group in countless ways, which costs a
    // backtracking engine most when the match fails at the end: the second text stops without a
    // unit and the third meets an x. The match results are ignored, as only returning in time
    // matters.
    for (const std::u16string& text :
         {std::u16string(u"1") + std::u16string(20000, u' ') + u"minutes", std::u16string(u"1") + std::u16string(20000, u' '),
          std::u16string(u"12") + std::u16string(20000, u' ') + u"x", std::u16string(u"1 minutes")}) {
        const char16_t* cursor = text.c_str();
        expression.Match(&cursor);
    }
    int minutes = 0;
    EXPECT_EQ(ReadComboboxRepeat(u"3" + std::u16string(5000, u' ') + u"hours", minutes), 0);
    EXPECT_EQ(minutes, 180);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The 12-hour clock turns at 12: 12:15 AM is 00:15, 12:15 PM stays 12:15, and 01:00 PM adds 12 to
// give 13. One-digit hours, hours from 24 up and a suffix after hour 13 are refused.
TEST_F(LeadTimeTest, TimesOfDayWithTheirSuffix) {
    const struct {
        const char16_t* text;
        int result;
        int hour;
        int minute;
    } cases[] = {{u"12:15 AM", 0, 0, 15}, {u"12:15 PM", 0, 12, 15}, {u"01:00 PM", 0, 13, 0},
                 {u"1:00 PM", -1, -1, -1}, {u"23:30", 0, 23, 30},   {u"9:30", -1, -1, -1},
                 {u"25:00", -1, -1, -1},   {u"24:00", -1, -1, -1},  {u"13:00 PM", -1, -1, -1}};
    for (const auto& c : cases) {
        int hour = 0;
        int minute = 0;
        EXPECT_EQ(GetTimeSelection(hour, minute, c.text), c.result);
        // A refused text may still have written hour and minute, so they are compared for accepted
        // texts alone; the -1 hours and minutes in the table are fillers.
        if (c.result == 0) {
            EXPECT_EQ(hour, c.hour);
            EXPECT_EQ(minute, c.minute);
        }
    }
}

} // namespace
