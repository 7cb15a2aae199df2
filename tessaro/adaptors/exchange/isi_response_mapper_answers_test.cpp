/*
 * Runs hand-written service answers through CItemResponse and CISIResponseMapper and checks the
 * items that come out. AnswerWith and ItemsMessage build the XML, MapAnswer parses it with a
 * mapper that appends to the list in a Mapped, and that Mapped deletes the items when the test or
 * loop pass ends. The tests cast each item to its expected kind and compare ids, fields and
 * expanded recurrences with values written in UTC, the zone the fixture sets. The last test
 * instead turns whole items into text through ItemDescription and compares it with a record kept
 * beside the sample answers.
 */
#include "tessaro/adaptors/exchange/isi_response_mapper.h"

#include "tessaro/adaptors/exchange/item_response.h"
#include "platform/text/encoding.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/items/task_item.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace tvnItem;

// An answer as the service sends it, with the envelope and types prefixes chosen.
std::string AnswerWith(const std::string& soap, const std::string& types, const std::string& operation,
                       const std::string& messages) {
    // Only the envelope and types prefixes vary; the messages prefix is fixed as m, so the text
    // passed in must use m for its messages and the chosen types prefix for its items. Otherwise
    // the elements carry a prefix that is not declared anywhere in the answer.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + soap + ":Envelope xmlns:" + soap +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + soap + ":Body><m:" + operation +
           "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" xmlns:" +
           types + "=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>" +
           messages + "</m:ResponseMessages></m:" + operation + "Response></" + soap + ":Body></" + soap +
           ":Envelope>";
}

// Builds one successful message, with the operation name in its element to match the one given to
// AnswerWith. An empty items string still leaves a message with an empty Items element, which the
// tests use for an answer without items.
std::string ItemsMessage(const std::string& operation, const std::string& items) {
    return "<m:" + operation + "ResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
           "</m:ResponseCode><m:Items>" + items + "</m:Items></m:" + operation + "ResponseMessage>";
}

// Owns the raw pointers the mapper appends, as the mapper leaves them to its caller. Pass it by
// reference only: a copy would hold the same pointers and both destructors would delete them.
struct Mapped {
    std::list<ISynchronizableItem*> items;
    bool result = false;
    ~Mapped() {
        for (ISynchronizableItem* item : items)
            delete item;
    }
};

// The response and the mapper live only for this call, while the items stay in the list of the
// caller's Mapped. The result kept there is what ParseResponse returned, so a test can tell an
// answer with no items from one that was not accepted.
void MapAnswer(std::string answer, Mapped& mapped, bool readChangeKey = false) {
    CItemResponse response;
    response.SetResponseXML(answer);
    CISIResponseMapper mapper(&mapped.items);
    // Must come before ParseResponse, since the mapping runs inside that call and the ids are
    // packed then.
    mapper.SetReadChangeKey(readChangeKey);
    mapped.result = response.ParseResponse(&mapper);
}

// Takes one named part out of a packed id. GetSpecialID returns 0 when the part is there; the
// marker text keeps an absent part distinct from one that is present but empty.
std::u16string IdPart(const std::u16string& id, const char16_t* name) {
    std::u16string value;
    return CPyxItem::GetSpecialID(id, name, value) == 0 ? value : u"<missing>";
}

class ResponseMapperAnswers : public ::testing::Test {
protected:
    // The expected times are written in UTC, for example 540 minutes for 09:00Z, so the zone of
    // the machine must not shift them. Setting TZ is not enough by itself: tzset makes the C
    // library read the variable again.
    void SetUp() override {
        environment_.Set("TZ", "UTC");
        tzset();
    }
    void TearDown() override { tzset(); }
    tvn::testfiles::ScopedEnvironment environment_;
};

// Uses the types prefix e, so it has to be wrapped with that same prefix. The mailbox has no
// address, IsRead is in capitals, and the text property mixes a bare LF with a CR LF, each to
// reach a case of its own in the mapper.
const std::string MailElement =
    "<e:Message><e:ItemId Id=\"AAMk1\" ChangeKey=\"CQA1\"/><e:ParentFolderId Id=\"F1\"/>"
    "<e:Subject>Hello</e:Subject><e:Importance>High</e:Importance><e:IsRead>TRUE</e:IsRead>"
    "<e:ToRecipients><e:Mailbox><e:Name>Bob</e:Name><e:RoutingType>EX</e:RoutingType></e:Mailbox>"
    "</e:ToRecipients><e:ExtendedProperty><e:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
    "<e:Value>AAEC</e:Value></e:ExtendedProperty><e:ExtendedProperty>"
    "<e:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/><e:Value>a\nb\r\nc</e:Value>"
    "</e:ExtendedProperty></e:Message>";

TEST_F(ResponseMapperAnswers, AMailUnderAnyPrefixesWithAndWithoutChangeKey) {
    // The envelope prefix changes from pass to pass while the items keep e, which differs from the
    // t used by the other tests; the mapper therefore has to take its prefixes from the answer.
    for (const std::string soap : {"soap", "s"}) {
        Mapped plain, keyed;
        // The same answer is mapped twice and only the change key switch differs, so a difference
        // between the two ids can come from nothing else.
        MapAnswer(AnswerWith(soap, "e", "GetItem", ItemsMessage("GetItem", MailElement)), plain);
        MapAnswer(AnswerWith(soap, "e", "GetItem", ItemsMessage("GetItem", MailElement)), keyed, true);
        ASSERT_TRUE(plain.result) << soap;
        ASSERT_EQ(plain.items.size(), 1U);
        auto* mail = dynamic_cast<CMailItem*>(plain.items.front());
        ASSERT_NE(mail, nullptr);
        EXPECT_EQ(IdPart(mail->GetcId(), u"EX2007"), u"AAMk1");
        EXPECT_EQ(IdPart(mail->GetcId(), u"CHKEY"), u"<missing>");
        // This part comes from the binary property, not from ItemId: the base64 text AAEC decodes
        // to the bytes 00 01 02, which are then written as hex digits.
        EXPECT_EQ(IdPart(mail->GetcId(), u"DEFAULT"), u"000102");
        EXPECT_EQ(IdPart(mail->GetcIdParent(), u"EX2007"), u"F1");
        EXPECT_EQ(mail->GetcSubject(), u"Hello");
        EXPECT_EQ(mail->GetcImportance(), 2);
        EXPECT_EQ(mail->GetcRead(), 1);
        EXPECT_EQ(mail->GetcBody(), u"a\r\nb\r\nc") << "never CR CR LF";
        ASSERT_EQ(mail->GetcTo().size(), 1U);
        EXPECT_EQ(mail->GetcTo()[0].GetcId(), u"BobEX1") << "no address: name, routing type, kind";
        EXPECT_EQ(IdPart(keyed.items.front()->GetcId(), u"CHKEY"), u"CQA1");
    }
}

TEST_F(ResponseMapperAnswers, AWeeklySeriesWithChangedAndDeletedOccurrences) {
    // 5 January 2026 is a Monday, so the weekly pattern on Monday and Wednesday falls on the 5th,
    // 7th, 12th and 14th. The 5th is left as it was, the 7th and 12th are changed and the 14th is
    // deleted.
    const std::string entry =
        "<t:CalendarItem><t:ItemId Id=\"C1\"/><t:Subject>Standup</t:Subject>"
        "<t:Start>2026-01-05T09:00:00Z</t:Start><t:End>2026-01-05T09:15:00Z</t:End>"
        "<t:IsRecurring>false</t:IsRecurring>"
        "<t:Recurrence><t:WeeklyRecurrence><t:Interval>1</t:Interval>"
        "<t:DaysOfWeek>Monday Wednesday</t:DaysOfWeek></t:WeeklyRecurrence>"
        "<t:NoEndRecurrence><t:StartDate>2026-01-05Z</t:StartDate></t:NoEndRecurrence></t:Recurrence>"
        "<t:FirstOccurrence><t:ItemId Id=\"O1\"/><t:Start>2026-01-05T09:00:00Z</t:Start>"
        "<t:End>2026-01-05T09:15:00Z</t:End><t:OriginalStart>2026-01-05T09:00:00Z</t:OriginalStart>"
        "</t:FirstOccurrence>"
        "<t:ModifiedOccurrences><t:Occurrence><t:ItemId Id=\"O2\"/><t:Start>2026-01-07T00:00:00Z</t:Start>"
        "<t:End>2026-01-08T00:00:00Z</t:End><t:OriginalStart>2026-01-07T09:00:00Z</t:OriginalStart>"
        "</t:Occurrence><t:Occurrence><t:ItemId Id=\"O3\"/><t:Start>2026-01-12T00:00:00Z</t:Start>"
        "<t:End>2026-01-12T23:59:00Z</t:End><t:OriginalStart>2026-01-12T09:00:00Z</t:OriginalStart>"
        "</t:Occurrence></t:ModifiedOccurrences>"
        "<t:DeletedOccurrences><t:DeletedOccurrence><t:Start>2026-01-14T09:00:00Z</t:Start>"
        "</t:DeletedOccurrence></t:DeletedOccurrences></t:CalendarItem>";
    Mapped mapped;
    MapAnswer(AnswerWith("s", "t", "GetItem", ItemsMessage("GetItem", entry)), mapped);
    ASSERT_TRUE(mapped.result);
    ASSERT_EQ(mapped.items.size(), 1U);
    auto* calendar = dynamic_cast<CCalendarItem*>(mapped.items.front());
    ASSERT_NE(calendar, nullptr);
    // The answer says IsRecurring false, yet the entry counts as recurring, because it carries a
    // Recurrence element.
    EXPECT_EQ(calendar->GetcIsRecurring(), 1);
    RecurrencePattern* pattern = calendar->GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetRecurrenceType(), 2);
    // One bit per weekday, counted from Sunday as bit 0: Monday is 2 and Wednesday is 8, together
    // 0x0A.
    EXPECT_EQ(pattern->GetDayOfWeekMask(), 0x0AU);
    EXPECT_TRUE(pattern->HasNoEnd());
    EXPECT_EQ(pattern->GetStartTime().ToMinutes(), 9 * 60);
    EXPECT_EQ(pattern->GetEndTime().ToMinutes(), 9 * 60 + 15);

    // Exceptions are looked up by the minute at which the occurrence originally started, so the
    // arguments below are the OriginalStart values at 09:00 and not the new midnight starts.
    const auto minutes = [](int day, int hour, int minute) {
        return DateTimeValue(2026, 1, day, hour, minute, 0).ToMapiMinutes();
    };
    // Changed to run from midnight to the next midnight, a full 1440 minutes, which makes it an
    // all-day exception.
    RecurrenceException* allDay = pattern->FindException(minutes(7, 9, 0));
    ASSERT_NE(allDay, nullptr);
    EXPECT_TRUE(allDay->GetSubType());
    // Starts at midnight too but ends at 23:59, which is 1439 minutes. One minute short is enough
    // for it not to be all-day, so a midnight start alone does not decide.
    RecurrenceException* almost = pattern->FindException(minutes(12, 9, 0));
    ASSERT_NE(almost, nullptr);
    EXPECT_FALSE(almost->GetSubType());
    // The deleted day holds an entry without an exception.
    EXPECT_EQ(pattern->GetExceptionMapSize(), 3U);
    // A null here cannot by itself tell a deleted occurrence from a day the map does not hold; the
    // size of three checked above, two changed days and one deleted, is what shows that the
    // deletion was kept.
    EXPECT_EQ(pattern->FindException(minutes(14, 9, 0)), nullptr);
}

// The series' first occurrence as the answer lists it may be moved, or the
// second one when the first was deleted: the pattern keeps its own first day
// and times either way, and a deleted occurrence is not expanded.
TEST_F(ResponseMapperAnswers, ASeriesWhoseFirstOccurrenceMovedOrWentKeepsItsStartAndTimes) {
    struct Case {
        const char* what;
        std::string occurrences;
        std::vector<int> days; // of January 2026, at 09:00
    };
    // Start and End give the new time of 13:00 to 14:30, while OriginalStart still names the 09:00
    // slot. A mapper that took the series times from here would get 780 and 870 minutes instead of
    // 540 and 555.
    const std::string moved = "<t:Start>2026-01-05T13:00:00Z</t:Start><t:End>2026-01-05T14:30:00Z</t:End>"
                              "<t:OriginalStart>2026-01-05T09:00:00Z</t:OriginalStart>";
    // Both series are daily from the 5th with three occurrences, so the slots are the 5th, 6th and
    // 7th. A moved or deleted 5th still uses up one of the three, which is why the expected days
    // end at the 7th and do not run on to the 8th.
    const Case cases[] = {
        {"first moved",
         "<t:FirstOccurrence>" + moved + "</t:FirstOccurrence><t:ModifiedOccurrences><t:Occurrence>" + moved +
             "</t:Occurrence></t:ModifiedOccurrences>",
         {6, 7}},
        {"first deleted",
         "<t:FirstOccurrence><t:Start>2026-01-06T09:00:00Z</t:Start><t:End>2026-01-06T09:15:00Z</t:End>"
         "<t:OriginalStart>2026-01-06T09:00:00Z</t:OriginalStart></t:FirstOccurrence><t:DeletedOccurrences>"
         "<t:DeletedOccurrence><t:Start>2026-01-05T09:00:00Z</t:Start></t:DeletedOccurrence></t:DeletedOccurrences>",
         {6, 7}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string entry =
            "<t:CalendarItem><t:ItemId Id=\"C9\"/><t:Start>2026-01-05T09:00:00Z</t:Start>"
            "<t:End>2026-01-05T09:15:00Z</t:End><t:Recurrence><t:DailyRecurrence><t:Interval>1</t:Interval>"
            "</t:DailyRecurrence><t:NumberedRecurrence><t:StartDate>2026-01-05Z</t:StartDate>"
            "<t:NumberOfOccurrences>3</t:NumberOfOccurrences></t:NumberedRecurrence></t:Recurrence>" +
            test.occurrences + "</t:CalendarItem>";
        Mapped mapped;
        MapAnswer(AnswerWith("s", "t", "GetItem", ItemsMessage("GetItem", entry)), mapped);
        ASSERT_EQ(mapped.items.size(), 1U);
        auto* calendar = dynamic_cast<CCalendarItem*>(mapped.items.front());
        ASSERT_NE(calendar, nullptr);
        RecurrencePattern* pattern = calendar->GetRecurrencePattern(false);
        ASSERT_NE(pattern, nullptr);
        // In the second case the first occurrence listed is the 6th, so the 5th can only come from
        // the start date of the range or the entry's own Start.
        EXPECT_EQ(pattern->GetPatternStartDate().GetDay(), 5);
        EXPECT_EQ(pattern->GetStartTime().ToMinutes(), 9 * 60);
        EXPECT_EQ(pattern->GetEndTime().ToMinutes(), 9 * 60 + 15);
        std::vector<OccurrenceSlot> slots;
        // With -1 for both bounds the test expects the whole series back, not the part within some
        // window.
        pattern->GetEventList(Time64Value(std::int64_t{-1}), Time64Value(std::int64_t{-1}), slots);
        std::vector<std::uint32_t> unchanged;
        for (const OccurrenceSlot& slot : slots) {
            // A slot with an exception is left out, which drops the moved occurrence. A deleted
            // day that was wrongly expanded as a normal one would have no exception, so it would
            // stay in the list and fail the comparison.
            if (slot.exception == nullptr)
                unchanged.push_back(slot.start);
        }
        std::vector<std::uint32_t> expected;
        for (const int day : test.days)
            expected.push_back(DateTimeValue(2026, 1, day, 9, 0, 0).ToMapiMinutes());
        EXPECT_EQ(unchanged, expected);
    }
}

// Servers answer many series with an end date and no last occurrence: the
// range's own EndDate ends the series, whatever its kind, with or without its
// first occurrence listed.
TEST_F(ResponseMapperAnswers, AnEndDateRangeWithoutLastOccurrenceEndsTheSeriesOnItsDate) {
    struct Case {
        const char* what;
        std::string kind;
        std::string first; // the FirstOccurrence element, or none
        std::vector<std::pair<int, int>> days; // month and day of 2026, at 09:00
    };
    const std::string first = "<t:FirstOccurrence><t:ItemId Id=\"O1\"/><t:Start>2026-01-05T09:00:00Z</t:Start>"
                              "<t:End>2026-01-05T09:30:00Z</t:End><t:OriginalStart>2026-01-05T09:00:00Z"
                              "</t:OriginalStart></t:FirstOccurrence>";
    // The range runs from 5 January to 20 February. Every second Monday gives 5 and 19 January,
    // then 2 and 16 February, the next being 2 March; the 5th of each month gives two dates; the
    // yearly series has one, as its next falls in 2027.
    const Case cases[] = {
        {"weekly", "<t:WeeklyRecurrence><t:Interval>2</t:Interval><t:DaysOfWeek>Monday</t:DaysOfWeek>"
                   "</t:WeeklyRecurrence>", first, {{1, 5}, {1, 19}, {2, 2}, {2, 16}}},
        {"weekly, no first occurrence listed", "<t:WeeklyRecurrence><t:Interval>2</t:Interval>"
         "<t:DaysOfWeek>Monday</t:DaysOfWeek></t:WeeklyRecurrence>", "", {{1, 5}, {1, 19}, {2, 2}, {2, 16}}},
        {"monthly", "<t:AbsoluteMonthlyRecurrence><t:Interval>1</t:Interval><t:DayOfMonth>5</t:DayOfMonth>"
                    "</t:AbsoluteMonthlyRecurrence>", first, {{1, 5}, {2, 5}}},
        {"yearly", "<t:AbsoluteYearlyRecurrence><t:DayOfMonth>5</t:DayOfMonth><t:Month>January</t:Month>"
                   "</t:AbsoluteYearlyRecurrence>", first, {{1, 5}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string entry =
            "<t:CalendarItem><t:ItemId Id=\"C2\"/><t:Subject>Review</t:Subject>"
            "<t:Start>2026-01-05T09:00:00Z</t:Start><t:End>2026-01-05T09:30:00Z</t:End>"
            "<t:IsRecurring>false</t:IsRecurring><t:Recurrence>" + test.kind +
            "<t:EndDateRecurrence><t:StartDate>2026-01-05Z</t:StartDate><t:EndDate>2026-02-20Z</t:EndDate>"
            "</t:EndDateRecurrence></t:Recurrence>" + test.first + "</t:CalendarItem>";
        Mapped mapped;
        MapAnswer(AnswerWith("soap", "t", "GetItem", ItemsMessage("GetItem", entry)), mapped);
        ASSERT_EQ(mapped.items.size(), 1U);
        auto* calendar = dynamic_cast<CCalendarItem*>(mapped.items.front());
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->GetcIsRecurring(), 1);
        RecurrencePattern* pattern = calendar->GetRecurrencePattern(false);
        ASSERT_NE(pattern, nullptr);
        EXPECT_FALSE(pattern->HasNoEnd());
        // 20 February is a Friday, so no case has an occurrence on it. The pattern must keep the
        // date of the range as given and not pull it back to the last occurrence, such as 16
        // February for the weekly series.
        EXPECT_EQ(pattern->GetPatternEndDate().GetDay(), 20);
        EXPECT_EQ(pattern->GetPatternEndDate().GetMonth(), 2);
        // Where no first occurrence is listed, these times can come only from the entry's own
        // Start and End.
        EXPECT_EQ(pattern->GetStartTime().ToMinutes(), 9 * 60);
        EXPECT_EQ(pattern->GetEndTime().ToMinutes(), 9 * 60 + 30);
        std::vector<OccurrenceSlot> slots;
        pattern->GetEventList(Time64Value(std::int64_t{-1}), Time64Value(std::int64_t{-1}), slots);
        std::vector<std::uint32_t> starts, expected;
        for (const OccurrenceSlot& slot : slots)
            starts.push_back(slot.start);
        // The expected starts are built in calendar order and the vectors are compared element by
        // element, so the expansion must give the right days in ascending order and without
        // repeats.
        for (const auto& [month, day] : test.days)
            expected.push_back(DateTimeValue(2026, month, day, 9, 0, 0).ToMapiMinutes());
        EXPECT_EQ(starts, expected);
    }
}

// Counts past 32 bits or below zero, from a server, saturate: they never
// wrap into other numbers nor overflow the sum of a folder's entries.
TEST_F(ResponseMapperAnswers, CountsOutOfRangeSaturate) {
    struct Case {
        const char* total;
        const char* children;
        int subFolders;
        int subItems;
    };
    // Each count is first brought into the range 0 to 2147483647 and the item total is then their
    // sum, held to the same maximum. So 2147483647 and 1 stay at the maximum, and -5 and 3 give 0
    // + 3 = 3. Cut to its low 32 bits, 99999999999 would become 1215752191, which looks like a
    // real count.
    const Case cases[] = {
        {"2147483647", "1", 1, 2147483647},
        {"99999999999", "99999999999", 2147483647, 2147483647},
        {"-5", "3", 3, 3},
        {"12", "-40", 0, 12},
    };
    for (const Case& c : cases) {
        const std::string folder =
            std::string("<m:GetFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                        "</m:ResponseCode><m:Folders><t:Folder><t:FolderId Id=\"F1\"/><t:TotalCount>") +
            c.total + "</t:TotalCount><t:ChildFolderCount>" + c.children +
            "</t:ChildFolderCount></t:Folder></m:Folders></m:GetFolderResponseMessage>";
        Mapped folders;
        MapAnswer(AnswerWith("soap", "t", "GetFolder", folder), folders);
        ASSERT_EQ(folders.items.size(), 1U) << c.total;
        auto* read = dynamic_cast<CFolder*>(folders.items.front());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetcSubFolders(), c.subFolders) << c.total << " " << c.children;
        EXPECT_EQ(read->GetcNbSubItems(), c.subItems) << c.total << " " << c.children;
    }

    // The same limits apply to the numbers of a recurrence. This test reads the pattern's fields
    // only and does not expand it, as an interval of this size and a day of 0 describe no useful
    // series.
    const std::string entry =
        "<t:CalendarItem><t:ItemId Id=\"C3\"/><t:IsRecurring>true</t:IsRecurring>"
        "<t:Start>2026-01-05T09:00:00Z</t:Start><t:End>2026-01-05T10:00:00Z</t:End>"
        "<t:Recurrence><t:AbsoluteMonthlyRecurrence><t:Interval>99999999999</t:Interval>"
        "<t:DayOfMonth>-7</t:DayOfMonth></t:AbsoluteMonthlyRecurrence>"
        "<t:NumberedRecurrence><t:StartDate>2026-01-05Z</t:StartDate>"
        "<t:NumberOfOccurrences>-3</t:NumberOfOccurrences></t:NumberedRecurrence>"
        "</t:Recurrence></t:CalendarItem>";
    Mapped mapped;
    MapAnswer(AnswerWith("soap", "t", "GetItem", ItemsMessage("GetItem", entry)), mapped);
    ASSERT_EQ(mapped.items.size(), 1U);
    auto* calendar = dynamic_cast<CCalendarItem*>(mapped.items.front());
    ASSERT_NE(calendar, nullptr);
    const ::RecurrencePattern* pattern = calendar->GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    // The getter is unsigned, but the limit is still the largest signed 32-bit value and not
    // 4294967295.
    EXPECT_EQ(pattern->GetInterval(), 2147483647U);
    EXPECT_EQ(pattern->GetDayOfMonth(), 0U);
    EXPECT_EQ(pattern->GetOccurrences(), 0);
}

TEST_F(ResponseMapperAnswers, FoldersAttachmentsListsAndPlainItems) {
    const std::string folder =
        "<m:GetFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:Folders><t:ContactsFolder><t:FolderId Id=\"F9\"/><t:FolderClass>IPF.Contact</t:FolderClass>"
        "<t:DisplayName>Contacts</t:DisplayName><t:TotalCount>5</t:TotalCount>"
        "<t:ChildFolderCount>2</t:ChildFolderCount></t:ContactsFolder></m:Folders>"
        "</m:GetFolderResponseMessage>";
    Mapped folders;
    MapAnswer(AnswerWith("soap", "t", "GetFolder", folder), folders);
    ASSERT_EQ(folders.items.size(), 1U);
    auto* read = dynamic_cast<CFolder*>(folders.items.front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(IdPart(read->GetcId(), u"EX2007"), u"F9");
    EXPECT_EQ(read->GetcItemType(), kKindContact);
    // Counts entries and child folders together: 5 + 2 = 7.
    EXPECT_EQ(read->GetcNbSubItems(), 7);

    // The content is base64: YWJj stands for the three bytes of abc, so the size expected below is
    // that of the decoded data and not the four characters sent.
    const std::string attachment =
        "<m:GetAttachmentResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:Attachments><t:FileAttachment><t:AttachmentId Id=\"A1\" RootItemId=\"M1\"/>"
        "<t:Name>x.bin</t:Name><t:Content>YWJj</t:Content></t:FileAttachment></m:Attachments>"
        "</m:GetAttachmentResponseMessage>";
    Mapped attachments;
    MapAnswer(AnswerWith("soap", "t", "GetAttachment", attachment), attachments);
    ASSERT_EQ(attachments.items.size(), 1U);
    auto* file = dynamic_cast<CAttachedItem*>(attachments.items.front());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetcSize(), 3U);
    // The read below is given no capacity, so the buffer must be at least as large as the
    // attachment; 8 bytes are enough for the 3 expected. The length comes back through the second
    // argument, and the data has no terminating zero to rely on.
    unsigned char bytes[8] = {};
    std::int64_t length = 0;
    file->GetcRawData(bytes, length);
    EXPECT_EQ(std::string(bytes, bytes + length), "abc");
    // An attachment has no ParentFolderId; its parent is the mail named by RootItemId on the
    // attachment's own id element.
    EXPECT_EQ(IdPart(file->GetcIdParent(), u"EX2007"), u"M1");

    // The element name decides the kind, not the class text: an Item element stays a base item
    // even though its ItemClass is IPM.Note.
    Mapped plain;
    MapAnswer(AnswerWith("soap", "t", "GetItem",
                         ItemsMessage("GetItem", "<t:Item><t:ItemId Id=\"I1\"/><t:ItemClass>IPM.Note"
                                                 "</t:ItemClass><t:Subject>x</t:Subject></t:Item>")),
              plain);
    ASSERT_EQ(plain.items.size(), 1U);
    EXPECT_EQ(plain.items.front()->GetcObjectType(), kKindBase);

    // A message without items is still a message, so mapping succeeds with an empty list. A caller
    // must not take an empty list for a failure.
    Mapped empty;
    MapAnswer(AnswerWith("soap", "t", "GetItem", ItemsMessage("GetItem", "")), empty);
    EXPECT_TRUE(empty.result);
    EXPECT_TRUE(empty.items.empty());
}

TEST_F(ResponseMapperAnswers, ContactEntriesByKey) {
    // Each list holds entries told apart by their Key attribute. The only mail address has the key
    // EmailAddress2, so it is first by position but second by key.
    const std::string contact =
        "<t:Contact><t:ItemId Id=\"K1\"/><t:GivenName>Ada</t:GivenName>"
        "<t:EmailAddresses><t:Entry Key=\"EmailAddress2\">ada@x.org</t:Entry></t:EmailAddresses>"
        "<t:PhysicalAddresses><t:Entry Key=\"Home\"><t:City>London</t:City></t:Entry></t:PhysicalAddresses>"
        "<t:PhoneNumbers><t:Entry Key=\"MobilePhone\">+44 1</t:Entry><t:Entry Key=\"Pager\">9</t:Entry>"
        "</t:PhoneNumbers></t:Contact>";
    Mapped mapped;
    MapAnswer(AnswerWith("soap", "t", "GetItem", ItemsMessage("GetItem", contact)), mapped);
    ASSERT_EQ(mapped.items.size(), 1U);
    auto* read = dynamic_cast<CContactItem*>(mapped.items.front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetcFirstName(), u"Ada");
    // Stays empty because the entry was placed by its key; filling the addresses by position would
    // have put it here.
    EXPECT_EQ(read->GetcEmail1(), u"");
    EXPECT_EQ(read->GetcEmail2(), u"ada@x.org");
    EXPECT_EQ(read->GetcHomeCity(), u"London");
    EXPECT_EQ(read->GetcCellularPhone(), u"+44 1");
    EXPECT_EQ(read->GetcPager(), u"9");
}

// Every field an item of the program keeps, one line each, so that two
// mappings of the same answer compare field by field.
class ItemDescription {
public:
    // Gives the text of every item described so far, as the stream is not cleared between items.
    std::string Text() const { return out_.str(); }

    // The casts are separate tests and not an else chain, since an item matches its base class as
    // well as its own: a mail prints the common fields first and then those of a mail. The order
    // of the sections and lines is part of the recorded text, so moving or renaming one means
    // recording again.
    void Describe(const ISynchronizableItem& item) {
        out_ << "item kind " << item.GetcObjectType() << "\n";
        if (const auto* base = dynamic_cast<const CPyxItem*>(&item))
            Pyx(*base, "  ");
        if (const auto* mail = dynamic_cast<const CMailItem*>(&item))
            Mail(*mail);
        if (const auto* contact = dynamic_cast<const CContactItem*>(&item))
            Contact(*contact);
        if (const auto* entry = dynamic_cast<const CCalendarItem*>(&item))
            Calendar(*entry);
        // The comma operator joins both calls into the single statement that the if governs; with
        // a semicolon between them the second would run outside it, where task is null for other
        // kinds.
        if (const auto* task = dynamic_cast<const CTaskItem*>(&item))
            Line("  status", task->cStatus), Line("  advance", task->cAdvance);
        if (const auto* note = dynamic_cast<const CNotesItem*>(&item)) {
            Line("  data", note->cData);
            Line("  note subject", note->cSubject);
            Line("  created", note->cDateCreation.Get());
        }
        if (const auto* folder = dynamic_cast<const CFolder*>(&item)) {
            Line("  name", folder->cNom);
            Line("  sync", folder->cSyncProps);
            Line("  item type", folder->cItemType);
            Line("  subfolders", folder->cSubFolders);
            // The qualified name starts the lookup at CFolder, while Pyx names the cSize of
            // CPyxItem, so the two are recorded under separate labels. Attachment does the same
            // for its own size.
            Line("  folder size", folder->CFolder::cSize);
            Line("  subitems", folder->cNbSubItems);
        }
        if (const auto* attachment = dynamic_cast<const CAttachedItem*>(&item))
            Attachment(*attachment, "  ");
        if (const auto* list = dynamic_cast<const CDistributionList*>(&item)) {
            Line("  list name", list->cName);
            for (const CDestItem& member : list->cDestList)
                Dest(member, "  member ");
        }
    }

private:
    // Takes whatever the stream can print, such as numbers and plain strings. UTF-16 text goes to
    // the overload below, which is preferred over the template for an exact match.
    template <class T> void Line(const char* name, const T& value) { out_ << name << " = " << value << "\n"; }
    // Converts to UTF-8, as a narrow stream cannot print UTF-16 strings. The quotes make an empty
    // value and spaces at either end visible, and line breaks are written as escapes so that each
    // field stays on one line of the record.
    void Line(const char* name, const std::u16string& value) {
        out_ << name << " = \"";
        for (const char byte : platform::Utf16ToUtf8(value)) {
            if (byte == '\r')
                out_ << "\\r";
            else if (byte == '\n')
                out_ << "\\n";
            else
                out_ << byte;
        }
        out_ << "\"\n";
    }
    void Bytes(const char* name, const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // The byte must be unsigned: with a signed char a value of 0x80 or more would shift to a
        // negative index. For example 0xA5 gives digits 10 and 5, written as a5.
        for (const unsigned char byte : bytes)
            hex += std::string{digits[byte >> 4], digits[byte & 15]};
        out_ << name << " = " << hex << "\n";
    }

    // The indent goes in front of the field names, so the same code serves an item by itself and
    // one nested in another, such as a recipient. The temporary strings behind c_str last until
    // each call returns.
    void Pyx(const CPyxItem& item, const std::string& indent) {
        Line((indent + "id").c_str(), item.cId);
        Line((indent + "parent").c_str(), item.cIdParent);
        out_ << indent << "modified = " << item.cDateModif.Get() << " state = " << item.cState
             << " size = " << item.CPyxItem::cSize << " full = " << item.isfull << "\n";
    }
    // Prints the common fields itself, as a recipient or list member is reached only through its
    // owner and never passes through Describe.
    void Dest(const CDestItem& dest, const std::string& indent) {
        Pyx(dest, indent);
        Line((indent + "address").c_str(), dest.cAdress);
        Line((indent + "phone").c_str(), dest.cPhoneNumber);
        Line((indent + "smtp").c_str(), dest.cSMTPAdress);
        Line((indent + "display").c_str(), dest.cDisplayName);
        Line((indent + "type").c_str(), dest.cAdressType);
        Line((indent + "flag").c_str(), dest.cFlag);
    }
    // Leaves the common fields to the caller, unlike Dest: Describe has already printed them for a
    // separate attachment, and Mail prints them just before calling this. Printing them here would
    // record them twice.
    void Attachment(const CAttachedItem& attachment, const std::string& indent) {
        Line((indent + "photo").c_str(), attachment.cIsPhoto);
        Line((indent + "display name").c_str(), attachment.cDisplayName);
        Line((indent + "file name").c_str(), attachment.cName);
        // Written as hex because file data can hold any byte, including line breaks and bytes that
        // are not text.
        Bytes((indent + "data").c_str(), attachment.cData);
        Line((indent + "attachment size").c_str(), attachment.CAttachedItem::cSize);
        Line((indent + "data size").c_str(), attachment.cDataSize);
    }
    void Mail(const CMailItem& mail) {
        Line("  internet id", mail.cInternetId);
        Line("  body", mail.cBody);
        Line("  html body", mail.cHTMLBody);
        // Recipients carry no index, so their order in the record is the order of the list, and a
        // swap of two shows up as a difference.
        for (const CDestItem& recipient : mail.cTo)
            Dest(recipient, "  to ");
        for (const CAttachedItem& attachment : mail.cAttachedFiles) {
            Pyx(attachment, "  attached ");
            Attachment(attachment, "  attached ");
        }
        Line("  received", mail.cDateReciep.Get());
        Line("  sent", mail.cDateSend.Get());
        Line("  importance", mail.cImportance);
        Line("  relay", mail.cRelayState);
        Line("  subject", mail.cSubject);
        Line("  from", mail.cFrom);
        Line("  from address", mail.cFromAdress);
        Line("  read", mail.cRead);
        Line("  has attached", mail.cHasAttached);
    }
    void Contact(const CContactItem& contact) {
        // Holds pointers to the fields, so no text is copied; the table must not outlive the
        // contact, which it cannot as it is local.
        const std::pair<const char*, const std::u16string*> texts[] = {
            {"  first name", &contact.cFirstName}, {"  last name", &contact.cLastName},
            {"  company", &contact.cCompany},      {"  email 1", &contact.cEmail1},
            {"  email 2", &contact.cEmail2},       {"  email 3", &contact.cEmail3},
            {"  email 1 type", &contact.cEmail1Type}, {"  email 2 type", &contact.cEmail2Type},
            {"  email 3 type", &contact.cEmail3Type}, {"  title", &contact.cTitle},
            {"  web page", &contact.cWebpage},     {"  category", &contact.cCategory}};
        for (const auto& [name, text] : texts)
            Line(name, *text);
        const std::pair<const char*, const TypedValueList*> lists[] = {{"  phone", &contact.cPhoneList},
                                                                       {"  home", &contact.cAddressHome},
                                                                       {"  office", &contact.cAddressOffice},
                                                                       {"  other", &contact.cAddressOther}};
        for (const auto& [name, list] : lists) {
            for (const TypedValue& value : *list)
                Line((name + (" " + std::to_string(value.first))).c_str(), value.second);
        }
    }
    void Calendar(const CCalendarItem& entry) {
        Line("  date 1", entry.cDate1.Get());
        Line("  date 2", entry.cDate2.Get());
        Line("  date r1", entry.cDateR1.Get());
        Line("  date r2", entry.cDateR2.Get());
        Line("  reminder", entry.cDateReminder.Get());
        Line("  reminder minutes", entry.cReminderMinutesBeforeStart);
        Line("  reminder set", entry.cReminderSet);
        Line("  all day", entry.cIsAllDayEvent);
        Line("  recurring", entry.cIsRecurring);
        Line("  location", entry.cLocation);
        Line("  exception", entry.cIsRecurringException);
        // Being a std::string, it goes to the template and is printed without quotes, unlike the
        // UTF-16 fields.
        std::string recurrence; // already hexadecimal
        entry.GetcRecurrencyData(recurrence);
        Line("  recurrence", recurrence);
    }

    std::ostringstream out_;
};

// Opened as binary so that line endings are compared byte for byte. A file that cannot be opened
// reads as an empty string, so a missing record shows up as a mismatch with the description.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Real-shaped answers of every item kind, mapped with and without change
// keys: every field of every item is what it was recorded as. Set
// EWS_RECORD_ITEMS to write the record again.
TEST_F(ResponseMapperAnswers, EveryFieldOfEveryKindIsMappedAsRecorded) {
    const std::filesystem::path folder = tvn::testfiles::SourcePath("tessaro/adaptors/exchange/testdata");
    // One description gathers all four mappings, each answer without and then with change keys.
    // The record holds them in that order, so changing either loop means recording again.
    ItemDescription description;
    for (const char* answer : {"get_item_every_kind.xml", "find_folder_answer.xml"}) {
        for (const bool readChangeKey : {false, true}) {
            Mapped mapped;
            MapAnswer(ReadFile(folder / answer), mapped, readChangeKey);
            // Leaves the test at once when a mapping fails, which is before the record is written,
            // so a recording run cannot replace it with a partial one.
            ASSERT_TRUE(mapped.result) << answer;
            for (const ISynchronizableItem* item : mapped.items)
                description.Describe(*item);
        }
    }
    const std::filesystem::path record = folder / "every_kind_items.txt";
    // Any value turns recording on, even an empty one, as only the presence of the variable is
    // tested. The temporary stream is closed at the end of the statement, so the text is on file
    // before it is read back. In such a run the comparison meets the text just written, so it says
    // nothing about whether the mapping changed; compare the new record with the old one for that.
    if (std::getenv("EWS_RECORD_ITEMS") != nullptr)
        std::ofstream(record, std::ios::binary) << description.Text();
    EXPECT_EQ(description.Text(), ReadFile(record));
}

} // namespace
