/*
 * Checks the conversions between service texts and model values, mainly through tables of inputs
 * with their expected results. Besides the normal texts, the cases fix what happens to wrong case,
 * empty text, broken input and values at the edge of a range. Output variables often start with a
 * value that no case expects, so a conversion that fails without writing its output is caught.
 */
#include "tessaro/adaptors/exchange/ews_conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvnEws {
namespace {

// Holds the plain function pointer that all the enumeration readers share, so one table can cover
// them together.
struct TextToNumberCase {
    int (*convert)(const std::string&);
    std::string text;
    int expected;
};

// Wrong case shows the exact matching: "low" falls back to 1 like any unknown text. In the day
// lists, " Monday" gives 0 because its first part is empty, and "Monday  Friday" stops at the
// empty part between the two blanks, keeping 0x02.
TEST(EwsConversions, EnumerationsMatchTheServiceTextsExactly) {
    const std::vector<TextToNumberCase> cases = {
        {ImportanceFromText, "Low", 0},
        {ImportanceFromText, "High", 2},
        {ImportanceFromText, "normal", 1},
        {ImportanceFromText, "Normal", 1},
        {ImportanceFromText, "", 1},
        {ImportanceFromText, "low", 1},
        {TaskStatusFromText, "NotStarted", 0},
        {TaskStatusFromText, "Deferred", 4},
        {TaskStatusFromText, "WaitingOnOthers", 3},
        {TaskStatusFromText, "completed", 0},
        {ItemTypeFromFolderClass, "IPF.Note", 2},
        {ItemTypeFromFolderClass, "IPF.StickyNote", 0x4020},
        {ItemTypeFromFolderClass, "IPF.Appointment", 64},
        {ItemTypeFromFolderClass, "IPF.Contact.Custom", 2},
        {ItemTypeFromFolderClass, "", 2},
        {ReadStateFromText, "TRUE", 1},
        {ReadStateFromText, "false", 2},
        {ReadStateFromText, "True", 0},
        {FlagFromText, "true", 1},
        {FlagFromText, "True", 0},
        {EditableFromDraftText, "true", 0x1000},
        {EditableFromDraftText, "FALSE", 0x2000},
        {EditableFromDraftText, "", 0x2000},
        {DaysOfWeekMaskFromText, "Monday Wednesday", 0x0A},
        {DaysOfWeekMaskFromText, "Weekday", 0x3E},
        {DaysOfWeekMaskFromText, "Saturday", 0x40},
        {DaysOfWeekMaskFromText, "Day", 0x7F},
        {DaysOfWeekMaskFromText, " Monday", 0},
        {DaysOfWeekMaskFromText, "Monday  Friday", 0x02},
        {WeekIndexFromText, "Last", 5},
        {WeekIndexFromText, "last", 0},
        {MonthFromText, "January", 1},
        {MonthFromText, "December", 12},
        {MonthFromText, "Dec", 0},
    };
    // The text is printed on failure because the table rows carry no name of their own.
    for (const TextToNumberCase& test : cases)
        EXPECT_EQ(test.convert(test.text), test.expected) << "text: '" << test.text << "'";
}

TEST(EwsConversions, TextToBoolAcceptsOnlyTheTwoSpellings) {
    unsigned char value = 7;
    EXPECT_TRUE(TextToBool("TRUE", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(TextToBool("false", value));
    EXPECT_EQ(value, 0);
    // Set to 7 again, so that the 0 expected below can only come from the refused call.
    value = 7;
    EXPECT_FALSE(TextToBool("True", value));
    EXPECT_EQ(value, 0);
}

// "12." passes with an empty fraction, while a leading plus, an exponent or a second point is
// refused. Each refusal must also replace the 99 with 0.
TEST(EwsConversions, TextToDoubleReadsPointOrCommaAndRefusesOtherForms) {
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    const std::vector<Case> cases = {{"12.5", true, 12.5}, {"12,5", true, 12.5}, {"12.", true, 12},
                                     {"-3", true, -3},     {"+3", false, 0},     {"1e3", false, 0},
                                     {"1.2.3", false, 0},  {"", false, 0}};
    for (const Case& test : cases) {
        double value = 99;
        EXPECT_EQ(TextToDouble(test.text, value), test.ok) << test.text;
        EXPECT_DOUBLE_EQ(value, test.value) << test.text;
    }
    EXPECT_DOUBLE_EQ(PercentFromText("50"), 0.5);
}

// 5000000000 needs more than 32 bits, and "-1" must become 0 rather than wrap to a huge unsigned
// size. TextToInt is shown to skip leading blanks and to stop at the first letter.
TEST(EwsConversions, SizesAboveTwoGibibytesKeepAllTheirBits) {
    std::uint64_t size = 0;
    EXPECT_TRUE(TextToSize("5000000000", size));
    EXPECT_EQ(size, 5000000000ULL);
    EXPECT_TRUE(TextToSize("-1", size));
    EXPECT_EQ(size, 0U);
    std::int32_t number = 0;
    EXPECT_TRUE(TextToInt("  42abc", number));
    EXPECT_EQ(number, 42);
}

TEST(EwsConversions, DateTimesAreReadInAnyIsoFormAndWrittenInUtc) {
    std::int64_t time = -5;
    EXPECT_TRUE(TextToTime("2006-10-26T21:32:52Z", time));
    EXPECT_EQ(time, 1161898372);
    EXPECT_FALSE(TextToTime("yesterday", time));
    EXPECT_EQ(time, 0);

    // The two accepted values are the exact ends of the writable range, the two refused ones lie
    // one second outside it. Zero is writable here although TextToTime does not accept a parsed 0.
    const std::int64_t epoch = 0, latest = 32535201598, before = -1, after = 32535201599;
    EXPECT_EQ(TimeToText(&epoch), u"1970-01-01T00:00:00Z");
    EXPECT_EQ(TimeToText(&latest), u"3000-12-31T19:59:58Z");
    EXPECT_EQ(TimeToText(&before), u"");
    EXPECT_EQ(TimeToText(&after), u"");
}

TEST(EwsConversions, Utf8TextToWideRefusesBrokenSequences) {
    std::u16string text = u"old";
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and "\x9Fe" would be read as one number. The four-byte sequence at the end has to become a
    // surrogate pair.
    EXPECT_TRUE(Utf8TextToWide("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", text));
    EXPECT_EQ(text, u"Grüße \U0001F600");
    // A lead byte without its continuation must be refused, and the text from the call before must
    // be gone.
    EXPECT_FALSE(Utf8TextToWide("bad \xC3", text));
    EXPECT_EQ(text, u"");
}

// The same constants stand for different things in turn: high is 2, which is also the position of
// "Completed". The type of the pointer picks the BoolToText overload, unsigned char for yes and
// int32 for low.
TEST(EwsConversions, RequestTextsFollowTheirTables) {
    const std::int32_t low = 0, normal = 1, high = 2, seven = 7, attachment = 16;
    EXPECT_EQ(ImportanceToText(&low), u"Low");
    EXPECT_EQ(ImportanceToText(&normal), u"Normal");
    EXPECT_EQ(ImportanceToText(&high), u"High");
    EXPECT_EQ(TaskStatusToText(&high), u"Completed");
    EXPECT_EQ(TaskStatusToText(&seven), u"");
    EXPECT_EQ(FolderClassFromItemType(&attachment), u"");
    const std::int32_t contactList = 2048, notes = 32;
    EXPECT_EQ(FolderClassFromItemType(&contactList), u"IPF.Contact");
    EXPECT_EQ(FolderClassFromItemType(&notes), u"IPF.StickyNote");
    const unsigned char yes = 1;
    EXPECT_EQ(BoolToText(&yes), u"true");
    EXPECT_EQ(BoolToText(&low), u"false");
    const double half = 0.5, quarter = 0.25;
    EXPECT_EQ(PercentToText(&half), u"50.000000");
    EXPECT_EQ(PercentToText(&quarter), u"25.000000");
    const std::int32_t negative = -12;
    EXPECT_EQ(IntToText(&negative), u"-12");
}

// The value 2 means unread, so it must give "false"; an unstated 0 is written as read.
TEST(EwsConversions, AnUnreadMailIsWrittenAsUnread) {
    const std::int32_t unread = 2, read = 1, unstated = 0;
    EXPECT_EQ(ReadStateToText(&unread), u"false");
    EXPECT_EQ(ReadStateToText(&read), u"true");
    EXPECT_EQ(ReadStateToText(&unstated), u"true");
}

} // namespace
} // namespace tvnEws
