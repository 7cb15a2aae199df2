/*
 * Checks the value rules with plain data and default-built items, so no MAPI session or store is
 * needed. Most of the cases sit at the edges of a rule: times before 1970, blank category pieces,
 * missing address fields, line ends of both kinds. Where two rules are used one after the other,
 * as with joining and cleaning categories, the test chains them and checks the end result.
 */
#include "tessaro/adaptors/outlook/outlook_item_values.h"

#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/task_item.h"

#include <gtest/gtest.h>

namespace outlook {
namespace {

// File times count 100-nanosecond steps from 1601, so 1970 is 11644473600 s * 10^7 =
// 116444736000000000 and one day more adds 864000000000. The year 2100 case lies beyond signed
// 32-bit seconds, and the 1601 case is file time zero, the lowest value.
TEST(OutlookItemValues, StoreTimesConvertInSixtyFourBitsBothWays) {
    struct Case {
        std::int64_t seconds;
        std::uint64_t fileTime;
    };
    const Case cases[] = {
        {0, 116444736000000000ULL},
        {86400, 116445600000000000ULL},
        {-86400 * 365LL * 10, 116444736000000000ULL - 3153600000000000ULL}, // 1960
        {4102444800LL, 116444736000000000ULL + 41024448000000000ULL},       // 2100
        {-11644473600LL, 0},                                                // 1601
    };
    for (const Case& c : cases) {
        const FILETIME time = SecondsToStoreTime(c.seconds);
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        const std::uint64_t joined =
            (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        EXPECT_EQ(joined, c.fileTime) << c.seconds;
        EXPECT_EQ(StoreTimeToSeconds(time), c.seconds);
    }
}

TEST(OutlookItemValues, CategoriesSplitIntoTrimmedNonEmptyPieces) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> values;
    };
    // The case with three blanks between semicolons expects an empty string in the middle, while
    // ";,;" expects no value, since only pieces without any character are dropped. The tab case
    // fixes that trimming takes spaces alone.
    const Case cases[] = {
        {u"", {}},
        {u";,;", {}},
        {u"Work", {u"Work"}},
        {u"  Work ; Family,,Friends ;", {u"Work", u"Family", u"Friends"}},
        {u"a;   ;b", {u"a", u"", u"b"}},
        {u"\tTab", {u"\tTab"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCategories(c.text), c.values);
}

// The two lengths differ, so a limit on the size of one piece or a mix-up of the pieces would
// show.
TEST(OutlookItemValues, CategoriesOfAnyLengthSurviveTheSplit) {
    const std::u16string longValue(5000, u'x');
    const std::u16string text = longValue + u";" + std::u16string(1200, u'y');
    const std::vector<std::u16string> values = SplitCategories(text);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], longValue);
    EXPECT_EQ(values[1].size(), 1200u);
}

TEST(OutlookItemValues, MultiValuedTextsJoinByTheirForm) {
    EXPECT_EQ(JoinMultiValuedText({u"a", u"b"}, false), u"a; b");
    EXPECT_EQ(JoinMultiValuedText({u"a", u"b"}, true), u"a; b; ");
    EXPECT_EQ(JoinMultiValuedText({}, true), u"");
    // One empty value in the Unicode form becomes "; ", which the category rule turns into no
    // text. The next line shows that a separator after a real value is kept.
    EXPECT_EQ(CategoryTextFromStore(JoinMultiValuedText({u""}, true)), u"");
    EXPECT_EQ(CategoryTextFromStore(u"a; "), u"a; ");
}

TEST(OutlookItemValues, AddressTextsKeepEmptyLinesInPlace) {
    tvnItem::CContactItem contact;
    contact.SetcHomeCity(u"Lyon");
    // City is the third of six lines: two line feeds stand before it and three after it, for the
    // empty state, country and fax. The work address has no fax line, so its five lines need four
    // line feeds.
    EXPECT_EQ(HomeAddressText(contact), u"\n\nLyon\n\n\n");
    contact.SetcOfficeStreet(u"1 Rue");
    contact.SetcOfficeCountry(u"France");
    EXPECT_EQ(WorkAddressText(contact), u"1 Rue\n\n\n\nFrance");
}

TEST(OutlookItemValues, NoteSubjectIsTheFirstLineWithoutItsEnd) {
    struct Case {
        std::u16string text;
        std::u16string subject;
    };
    // The two "First" cases differ only in the carriage return, and neither may lose the "t". A
    // text that begins with a line feed comes back whole.
    const Case cases[] = {
        {u"Single line", u"Single line"},
        {u"First\r\nSecond", u"First"},
        {u"First\nSecond", u"First"},
        {u"\nStarts with a break", u"\nStarts with a break"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteSubjectFromText(c.text), c.subject);
}

TEST(OutlookItemValues, HtmlFromTextEscapesMarkupAndKeepsBreaks) {
    // The carriage return and line feed together must give one break, not two. The escaped script
    // tag next to a real BR shows that escaping touches the text but not the added markup.
    EXPECT_EQ(HtmlBodyFromText(u"a < b & \"c\"\r\n<script>"),
              u"<HTML><BODY>a &lt; b &amp; &quot;c&quot;<BR>&lt;script&gt;</BODY></HTML>");
    EXPECT_EQ(HtmlBodyFromText(u"plain"), u"<HTML><BODY>plain</BODY></HTML>");
}

TEST(OutlookItemValues, ImportanceAndReadFlags) {
    EXPECT_EQ(ImportanceFromStore(-1), 1);
    EXPECT_EQ(ImportanceFromStore(0), 0);
    EXPECT_EQ(ImportanceFromStore(2), 2);
    EXPECT_EQ(ReadFlagsForReadState(1), 0x1); // SUPPRESS_RECEIPT
    EXPECT_EQ(ReadFlagsForReadState(2), 0x4); // CLEAR_READ_FLAG
    EXPECT_EQ(ReadFlagsForReadState(0), -1);
}

// A mail item has no case of its own in the switch and gets its class from the default.
TEST(OutlookItemValues, EveryKindIsWrittenWithItsFinalClass) {
    EXPECT_EQ(MessageClassForItem(tvnItem::CMailItem()), "IPM.Note");
    EXPECT_EQ(MessageClassForItem(tvnItem::CPostItem()), "IPM.Post");
    EXPECT_EQ(MessageClassForItem(tvnItem::CContactItem()), "IPM.Contact");
    EXPECT_EQ(MessageClassForItem(tvnItem::CCalendarItem()), "IPM.Appointment");
    EXPECT_EQ(MessageClassForItem(tvnItem::CTaskItem()), "IPM.Task");
    EXPECT_EQ(MessageClassForItem(tvnItem::CNotesItem()), "IPM.StickyNote");
    EXPECT_EQ(MessageClassForItem(tvnItem::CDistributionList()), "IPM.DistList");
}

TEST(OutlookItemValues, ClassTests) {
    EXPECT_TRUE(IsContactClass("IPM.Contact"));
    EXPECT_TRUE(IsContactClass("IPM.Contact.Custom"));
    EXPECT_FALSE(IsContactClass("IPM.DistList"));
    EXPECT_TRUE(IsAppointmentClass("IPM.Appointment"));
    EXPECT_TRUE(IsAppointmentClass("IPM.OLE.CLASS.IPM.Appointment"));
    // Request and cancellation share the prefix "IPM.Schedule.Meeting", so this pair fails if the
    // exact comparison is loosened to a prefix test.
    EXPECT_TRUE(IsAppointmentClass("IPM.Schedule.Meeting.Request"));
    EXPECT_FALSE(IsAppointmentClass("IPM.Schedule.Meeting.Canceled"));
}

} // namespace
} // namespace outlook
