/*
 * Builds the stored recurrence text byte by byte, decodes it with RecurrencePattern and checks the
 * fields and the text that Encode writes back. Most inputs come from a chain that must follow the
 * stored order: a rule (DailyRule or words written by hand), WriteRange for the common part, then
 * the exception count, the change records and the closing sizes. Other tests start from the
 * setters and read the result through a second pattern, or feed damaged texts to Decode. The
 * expected bytes come from Blob rather than from Encode, so a mistake made alike in Decode and
 * Encode still shows.
 */
#include "tessaro/items/recurrence_pattern.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the stored form field by field, independently of the encoder.
class Blob {
public:
    // Stores the low byte first and drops bits above 15, so 0x3004 becomes the digits 0430.
    Blob& U16(std::uint32_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    // Low word first, which makes the whole value little-endian: 1440 is 0x5A0 and is written as
    // A0050000.
    Blob& U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        return U16(value >> 16);
    }
    // Narrow strings carry two lengths, the size plus one and then the size, followed by the bytes
    // without a terminator. "Busy" gives 5, 4 and four bytes.
    Blob& Narrow(const std::string& text) {
        U16(static_cast<std::uint32_t>(text.size() + 1));
        U16(static_cast<std::uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // Wide strings have a single length, counted in UTF-16 units and not in bytes; the units
    // follow low byte first and no terminator is written.
    Blob& Wide(const std::u16string& text) {
        U16(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text)
            U16(unit);
        return *this;
    }
    // Gives two uppercase digits per byte, so byte n begins at character 2n; the tests that cut or
    // patch the text rely on this. The case matters because the result is compared with Encode's
    // output as a plain string.
    std::string Hex() const {
        static constexpr char Digits[] = "0123456789ABCDEF";
        std::string text;
        for (std::uint8_t byte : bytes_) {
            text.push_back(Digits[byte >> 4]);
            text.push_back(Digits[byte & 15]);
        }
        return text;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// With hour and minute left out the result is a midnight, which is the form the deleted and
// modified lists and the start date take in these texts.
std::uint32_t Minutes(int year, int month, int day, int hour = 0, int minute = 0) {
    return DateTimeValue(year, month, day, hour, minute, 0).ToMapiMinutes();
}

// The two version words and the every-day rule that most texts here start with.
Blob DailyRule(std::uint32_t firstDateTime = 0) {
    // The rule takes 22 bytes: five words, then FirstDateTime, the period and a zero. A daily
    // period is in minutes, so 1440 stands for one day, and no rule-specific value follows, which
    // puts the end type at byte 22.
    Blob blob;
    blob.U16(0x3004).U16(0x3004).U16(0x200A).U16(0).U16(0).U32(firstDateTime).U32(1440).U32(0);
    return blob;
}

// The part after the rule: end type to the time offsets.
struct Range {
    // The end types used here are 0x2021 for an end date, 0x2022 for a count and 0x2023 for a
    // series that never ends. The defaults describe an endless series from 9:00 to 10:30.
    std::uint32_t endType = 0x2023;
    std::uint32_t count = 10;
    std::uint32_t firstDOW = 0;
    // Holds midnights. A changed day has to be listed here as well as in the modified list, since
    // a change record for a day that is not deleted makes Decode return 11.
    std::vector<std::uint32_t> deleted;
    std::vector<std::uint32_t> modified;
    std::uint32_t startDate = 0;
    std::uint32_t endDate = MapiMinutesNoEnd;
    std::uint32_t writerVersion2 = 0x3008;
    // Both offsets are minutes counted from the midnight of the occurrence: 540 and 630.
    std::uint32_t startOffset = 9 * 60;
    std::uint32_t endOffset = 10 * 60 + 30;
};

// Both lists are written behind their own count, so an empty list still takes four bytes. Writing
// stops at the time offsets; the caller must append the exception count and whatever follows it.
void WriteRange(Blob& blob, const Range& range) {
    blob.U32(range.endType).U32(range.count).U32(range.firstDOW);
    blob.U32(static_cast<std::uint32_t>(range.deleted.size()));
    for (std::uint32_t key : range.deleted)
        blob.U32(key);
    blob.U32(static_cast<std::uint32_t>(range.modified.size()));
    for (std::uint32_t key : range.modified)
        blob.U32(key);
    blob.U32(range.startDate).U32(range.endDate).U32(0x3006).U32(range.writerVersion2);
    blob.U32(range.startOffset).U32(range.endOffset);
}

// A daily series from the start with the occurrence of changedDay moved to
// 10:00-11:00: the text up to the changed record's flags.
Blob DailyWithOneChange(std::uint32_t start, std::uint32_t changedDay) {
    Range range;
    range.startDate = start;
    // The day goes into both lists because a moved occurrence counts as deleted from its old place
    // and modified.
    range.deleted = {changedDay};
    range.modified = {changedDay};
    Blob blob = DailyRule(start % 1440);
    WriteRange(blob, range);
    // One record follows, with new start, new end and original start in that order: 10:00, 11:00
    // and the 9:00 at which the series would have put it. The caller continues with the override
    // flags.
    blob.U16(1).U32(changedDay + 600).U32(changedDay + 660).U32(changedDay + 540);
    return blob;
}

// Writes a complete weekly text with an interval of one week and no change records. The mask has
// Sunday as bit 0, so 0x03 means Sunday and Monday.
std::string WeeklyBlob(const Range& range, std::uint32_t mask) {
    Blob blob;
    blob.U16(0x3004).U16(0x3004).U16(0x200B).U16(1).U16(0);
    const std::uint32_t start = range.startDate;
    const int weekday = DateValue(start).GetDayOfWeek();
    // FirstDateTime of a weekly rule is the start of the week that holds the start date, taken
    // modulo 10080 minutes. MAPI minutes begin on a Monday, so Wednesday 10 March 2010 leaves
    // 2880; adding a week gives 12960, and three days less gives 8640.
    std::uint32_t first = start % 10080;
    // Without the added week the unsigned subtraction below would wrap for Monday to Saturday. A
    // Sunday already leaves 8640 and has nothing subtracted.
    if (first < 8640)
        first += 10080;
    blob.U32(first - static_cast<std::uint32_t>(weekday) * 1440).U32(1).U32(0).U32(mask);
    WriteRange(blob, range);
    // The empty tail: no change records and two zero block sizes.
    blob.U16(0).U32(0).U32(0);
    return blob.Hex();
}

class RecurrencePatternTest : public ::testing::Test {
protected:
    // Fixes the time zone so that conversions between MAPI minutes and Unix time give the same
    // numbers on any machine; tzset makes the C library take up the new value.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

// Covers a series on every second day with an end date. The five occurrences fall on 1, 3, 5, 7
// and 9 March, which is why the count of 5 and the end date of 9 March agree.
TEST_F(RecurrencePatternTest, DailyBlobDecodesAndReencodesIdentically) {
    const std::uint32_t start = Minutes(2010, 3, 1);
    Range range;
    range.endType = 0x2021;
    range.count = 5;
    range.startDate = start;
    range.endDate = Minutes(2010, 3, 9);
    Blob blob;
    // FirstDateTime is the start modulo the period. 1 March 2010 is 149443 days after 1 January
    // 1601, an odd number, so a period of 2880 minutes leaves 1440. The period itself reads back
    // as an interval of 2.
    blob.U16(0x3004).U16(0x3004).U16(0x200A).U16(0).U16(0).U32(start % 2880).U32(2880).U32(0);
    WriteRange(blob, range);
    blob.U16(0).U32(0).U32(0);

    RecurrencePattern pattern;
    ASSERT_EQ(pattern.Decode(blob.Hex()), 0);
    EXPECT_EQ(pattern.GetRecurrenceType(), RecurrencePattern::Daily);
    EXPECT_EQ(pattern.GetInterval(), 2u);
    EXPECT_EQ(pattern.GetEndKind(), RecurrencePattern::EndsOnDate);
    EXPECT_EQ(pattern.GetPatternStartDate().ToMapiMinutes(), start);
    EXPECT_EQ(pattern.GetPatternEndDate().GetDay(), 9);
    EXPECT_EQ(pattern.GetStartTime(), TimeValue(9, 0, 0));
    EXPECT_EQ(pattern.GetEndTime(), TimeValue(10, 30, 0));
    EXPECT_EQ(pattern.GetDuration(), 90);
    EXPECT_FALSE(pattern.HasNoEnd());
    // Decoding must leave the dirty word at zero, because the dirty bits stand for changes made
    // through the setters.
    EXPECT_EQ(pattern.GetDirtyWord(), 0u);
    std::string text;
    EXPECT_EQ(pattern.Encode(&text), 0);
    EXPECT_EQ(text, blob.Hex());
}

// Runs one text per recurrence kind through the same checks. The start is Wednesday 10 March 2010,
// and the FirstDateTime values below are derived from it.
TEST_F(RecurrencePatternTest, RuleKindsDecodeToTheirFieldsAndReencodeIdentically) {
    const std::uint32_t start = Minutes(2010, 3, 10);
    Range range;
    range.startDate = start;
    struct Case {
        const char* name;
        std::uint16_t frequency, patternType;
        std::uint32_t firstDateTime, period;
        std::vector<std::uint32_t> specific;
        int type;
        std::uint32_t interval, mask, day, instance, month;
    };
    // For monthly rules FirstDateTime is the length of the months left when the months since
    // January 1601 are divided by the period. March 2010 is 409 * 12 + 2 = 4910 months on, and
    // 4910 % 3 = 2, so two months are added up. The yearly rows divide by 12, which also leaves 2:
    // January and February 1601 have 59 days, or 84960 minutes.
    const std::uint32_t monthsSince1601 = (2010 - 1601) * 12 + 2;
    std::uint32_t monthlyFirst = 0;
    for (std::uint32_t i = 0; i < monthsSince1601 % 3; ++i)
        monthlyFirst += static_cast<std::uint32_t>(DaysInMonthOf(1601, static_cast<int>(i))) * 1440;
    // The same step as in WeeklyBlob: 2880 becomes 12960, and the rows take off three days for the
    // Wednesday, which gives 8640.
    const std::uint32_t weekStart = start % 10080 < 8640 ? start % 10080 + 10080 : start % 10080;
    // The first row has the daily frequency with the weekly pattern type and must come back as
    // Daily with its Monday-to-Friday mask kept. The yearly rows keep 12 as their interval and
    // have no month among their specific values, yet must report month 3. Instance 5 stands for
    // the last such weekday.
    const Case cases[] = {
        {"weekday daily", 0x200A, 1, weekStart - 3 * 1440, 1, {0x3E}, 1, 1, 0x3E, 0, 0, 0},
        {"weekly", 0x200B, 1, weekStart - 3 * 1440, 1, {0x2A}, 2, 1, 0x2A, 0, 0, 0},
        {"monthly on day", 0x200C, 2, monthlyFirst, 3, {10}, 3, 3, 0, 10, 0, 0},
        {"monthly last friday", 0x200C, 3, monthlyFirst, 3, {0x20, 5}, 4, 3, 0x20, 0, 5, 0},
        {"yearly on day", 0x200D, 2, 84960, 12, {10}, 5, 12, 0, 10, 0, 3},
        {"yearly nth", 0x200D, 3, 84960, 12, {0x02, 2}, 6, 12, 0x02, 0, 2, 3},
    };
    for (const Case& c : cases) {
        Blob blob;
        blob.U16(0x3004).U16(0x3004).U16(c.frequency).U16(c.patternType).U16(0);
        blob.U32(c.firstDateTime).U32(c.period).U32(0);
        // Pattern types 1 and 2 have one specific value, the day mask or the day of the month;
        // type 3 has two, the mask and then the instance.
        for (std::uint32_t value : c.specific)
            blob.U32(value);
        WriteRange(blob, range);
        blob.U16(0).U32(0).U32(0);

        // This constructor does not report the result of the decoding, so the field checks below
        // are what shows that the text was accepted.
        RecurrencePattern pattern(blob.Hex());
        EXPECT_EQ(pattern.GetRecurrenceType(), c.type) << c.name;
        EXPECT_EQ(pattern.GetInterval(), c.interval) << c.name;
        EXPECT_EQ(pattern.GetDayOfWeekMask(), c.mask) << c.name;
        EXPECT_EQ(pattern.GetDayOfMonth(), c.day) << c.name;
        EXPECT_EQ(pattern.GetInstance(), c.instance) << c.name;
        EXPECT_EQ(pattern.GetMonthOfYear(), c.month) << c.name;
        EXPECT_TRUE(pattern.HasNoEnd()) << c.name;
        std::string text;
        EXPECT_EQ(pattern.Encode(&text), 0) << c.name;
        EXPECT_EQ(text, blob.Hex()) << c.name;
    }
}

// Follows one deleted and one moved occurrence through Decode, the lookups, SplitExceptions and
// Encode.
TEST_F(RecurrencePatternTest, ChangedAndDeletedOccurrencesRoundTrip) {
    const std::uint32_t start = Minutes(2010, 3, 1);
    const std::uint32_t deletedDay = Minutes(2010, 3, 3);
    const std::uint32_t changedDay = Minutes(2010, 3, 8);
    const std::uint32_t movedStart = Minutes(2010, 3, 9, 14);
    const std::uint32_t movedEnd = Minutes(2010, 3, 9, 15, 30);
    const std::u16string wideSubject = u"Review \u4ECA\u6708";
    // Writer version 0x3009 adds a sized block to the extended part of a change record, so both
    // layouts are run.
    for (std::uint32_t writerVersion : {0x3008u, 0x3009u}) {
        Range range;
        range.startDate = start;
        range.deleted = {deletedDay, changedDay};
        range.modified = {changedDay};
        range.writerVersion2 = writerVersion;
        Blob blob = DailyRule(start % 1440);
        WriteRange(blob, range);
        blob.U16(1);
        // The flags add up to 0x9D, the set that RecurrenceException keeps itself.
        blob.U32(movedStart)
            .U32(movedEnd)
            .U32(changedDay + 9 * 60)
            .U16(0x01 | 0x04 | 0x08 | 0x10 | 0x80);
        // Override values follow in ascending order of their flag bits: subject, reminder delta,
        // reminder set, location, subtype. A value without its flag, or out of order, would shift
        // everything after it.
        blob.Narrow("Review ??").U32(15).U32(1).Narrow("Room caf\xE9").U32(1);
        blob.U32(0);
        // The extra block is its size, 4, and that many bytes.
        if (writerVersion > 0x3008)
            blob.U32(4).U32(0);
        // The extended part repeats the three times of the record. They must equal the first copy,
        // or Decode returns 11.
        blob.U32(0).U32(movedStart).U32(movedEnd).U32(changedDay + 9 * 60);
        blob.Wide(wideSubject).Wide(u"Room caf\u00E9").U32(0);
        blob.U32(0);

        RecurrencePattern pattern;
        ASSERT_EQ(pattern.Decode(blob.Hex()), 0) << writerVersion;
        EXPECT_EQ(pattern.GetWriterVersion(), writerVersion & 0xFF);
        EXPECT_EQ(pattern.GetExceptionMapSize(), 2u);
        // A deleted day has a key in the map but no object, so the map counts two entries while
        // this lookup gives null.
        EXPECT_EQ(pattern.FindException(deletedDay + 600), nullptr);
        // The lookup goes by day: 10:00 finds the record although its original start is 9:00.
        const RecurrenceException* changed = pattern.FindException(changedDay + 600);
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->GetSubject(), wideSubject);
        EXPECT_EQ(changed->GetLocation(), u"Room caf\u00E9");
        EXPECT_EQ(changed->GetReminderDelta(), 15u);
        EXPECT_TRUE(changed->GetReminderSet());
        EXPECT_TRUE(changed->GetSubType());
        EXPECT_EQ(changed->GetStartMinutes(), movedStart);
        EXPECT_EQ(changed->GetOriginalStartMinutes(), changedDay + 9 * 60);
        EXPECT_TRUE(pattern.GetOutOfRangeExceptions().empty());
        // The index-based getters read the lists that this call fills. Entries come in key order,
        // so 3 March has index 0 and 8 March index 1.
        ASSERT_EQ(pattern.SplitExceptions(), 2);
        EXPECT_EQ(pattern.GetExceptionAt(0), nullptr);
        EXPECT_EQ(pattern.GetExceptionAt(1), changed);
        // The text stores the midnight; the pattern returns it with the 9:00 start time added.
        EXPECT_EQ(pattern.GetDeletedInstanceAt(0), deletedDay + 9 * 60);

        std::string text;
        EXPECT_EQ(pattern.Encode(&text), 0);
        EXPECT_EQ(text, blob.Hex()) << writerVersion;
    }
}

// Override fields this model has no use for (meeting type, busy status,
// attachment, colour) are another program's data: a changed pattern writes
// them back as they were read.
TEST_F(RecurrencePatternTest, OverridesTheModelDoesNotUseSurviveAReencode) {
    const std::uint32_t start = Minutes(2010, 3, 1);
    const std::uint32_t changedDay = Minutes(2010, 3, 8);
    Blob blob = DailyWithOneChange(start, changedDay);
    // The sum is 0x163: the subject, which the model keeps, and four bits outside KeptOverrides.
    blob.U16(0x01 | 0x02 | 0x20 | 0x40 | 0x100);
    // Again in bit order: subject, meeting type 3, busy status 2, attachment 1 and colour 7.
    blob.Narrow("Busy").U32(3).U32(2).U32(1).U32(7);
    blob.U32(0).U32(0).U32(changedDay + 600).U32(changedDay + 660).U32(changedDay + 540);
    blob.Wide(u"Busy").U32(0).U32(0);

    RecurrencePattern pattern;
    ASSERT_EQ(pattern.Decode(blob.Hex()), 0);
    std::string text;
    pattern.Encode(&text);
    EXPECT_EQ(text, blob.Hex());

    // Editing the rule shows that the carried values also survive in a text that differs from the
    // one read.
    pattern.SetInterval(2);
    pattern.Encode(&text);
    RecurrencePattern reread;
    ASSERT_EQ(reread.Decode(text), 0);
    EXPECT_EQ(reread.GetInterval(), 2u);
    const RecurrenceException* changed = reread.FindException(changedDay);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->GetSubject(), u"Busy");
    const RecurrenceException::CarriedOverrides& carried = changed->GetCarriedOverrides();
    // 0x163 without the subject bit 0x01, which is held in the exception's own override flags.
    EXPECT_EQ(carried.flags, 0x162u);
    EXPECT_EQ(carried.meetingType, 3u);
    EXPECT_EQ(carried.busyStatus, 2u);
    EXPECT_EQ(carried.attachment, 1u);
    EXPECT_EQ(carried.appointmentColor, 7u);
}

// FirstDOW is kept, written back, and can be set (0 to 6).
TEST_F(RecurrencePatternTest, FirstDayOfWeekIsKeptAndWrittenBack) {
    Range range;
    // 7 March 2010 is a Sunday, and the mask 0x03 repeats on Sunday and Monday, the days on either
    // side of a Monday week start.
    range.startDate = Minutes(2010, 3, 7);
    range.firstDOW = 1;
    const std::string text = WeeklyBlob(range, 0x03);
    RecurrencePattern pattern;
    ASSERT_EQ(pattern.Decode(text), 0);
    EXPECT_EQ(pattern.GetFirstDOW(), 1u);
    std::string written;
    pattern.Encode(&written);
    EXPECT_EQ(written, text);

    // A value above 6 is refused and the earlier one stays.
    EXPECT_EQ(pattern.SetFirstDOW(7), RecurrencePattern::ResultMalformed);
    EXPECT_EQ(pattern.GetFirstDOW(), 1u);
    EXPECT_EQ(pattern.SetFirstDOW(6), 0);
    pattern.Encode(&written);
    EXPECT_EQ(RecurrencePattern(written).GetFirstDOW(), 6u);
}

// A text may end after the narrow records, with no extended part. Decode still succeeds, and the
// subject is converted from its single-byte form.
TEST_F(RecurrencePatternTest, NarrowOnlyTextKeepsTheConvertedSubject) {
    const std::uint32_t start = Minutes(2010, 3, 1);
    const std::uint32_t changedDay = Minutes(2010, 3, 8);
    Blob blob = DailyWithOneChange(start, changedDay);
    blob.U16(0x01);
    // Byte E9 must become U+00E9. The zero after it is the first block size, and no wide copy
    // follows.
    blob.Narrow("Caf\xE9").U32(0);
    RecurrencePattern pattern;
    ASSERT_EQ(pattern.Decode(blob.Hex()), 0);
    ASSERT_NE(pattern.FindException(changedDay), nullptr);
    EXPECT_EQ(pattern.FindException(changedDay)->GetSubject(), u"Caf\u00E9");
}

// Each case damages one part of an otherwise usable daily text. Faults in the header give 0x10004,
// faults in the body give 11.
TEST_F(RecurrencePatternTest, MalformedTextsGiveTheirErrors) {
    const std::uint32_t start = Minutes(2010, 3, 1);
    const std::uint32_t day = Minutes(2010, 3, 8);
    // Returns a fresh Blob per call, so a case can append its own tail without affecting the
    // others.
    const auto daily = [&](const Range& range) {
        Blob blob = DailyRule();
        WriteRange(blob, range);
        return blob;
    };
    Range good;
    good.startDate = start;
    Range badEnd = good;
    badEnd.endType = 0x2024;
    // Same as the good range, because WriteRange always writes 0x3006; the reader version is
    // replaced in the finished text further down.
    Range badReader = good;
    Range badWriter = good;
    // The low word is the usual 0x3008, so this is refused only if the upper half of the field is
    // checked too.
    badWriter.writerVersion2 = 0x013008;
    Range withDeleted = good;
    withDeleted.deleted = {day};
    Range startOffsetPastTheDay = good;
    // 1440 is the first value past the last minute of a day, 1439.
    startOffsetPastTheDay.startOffset = 1440;
    startOffsetPastTheDay.endOffset = 1500;
    Range hugeEndOffset = good;
    hugeEndOffset.endOffset = 0xFFFFFFF0;
    Range endOffsetBeyondAYear = good;
    // One minute more than 366 days after the start offset: 540 + 527040 + 1 = 527581.
    endOffsetBeyondAYear.endOffset = good.startOffset + 366 * 1440 + 1;

    // Claims 0xFFFFFFFF deleted days with eight bytes left. Four bytes per key would also exceed
    // 32 bits, so the count has to be checked against the remaining bytes without such a product
    // wrapping.
    std::string hugeCount =
        DailyRule().U32(0x2023).U32(10).U32(0).U32(0xFFFFFFFF).U32(0).U32(0).Hex();
    // The record is complete, but its day is missing from the deleted list.
    std::string notDeleted =
        daily(good).U16(1).U32(day + 600).U32(day + 660).U32(day + 540).U16(0).U32(0).U32(0).Hex();
    // The lengths 200 and 199 agree with each other, but just four bytes follow them.
    std::string longSubject = daily(withDeleted)
                                  .U16(1)
                                  .U32(day + 600)
                                  .U32(day + 660)
                                  .U32(day + 540)
                                  .U16(1)
                                  .U16(200)
                                  .U16(199)
                                  .U32(0)
                                  .Hex();
    // The extended part gives the new start as minute 601 of the day, against 600 in the first
    // copy.
    std::string datesDiffer = daily(withDeleted)
                                  .U16(1)
                                  .U32(day + 600)
                                  .U32(day + 660)
                                  .U32(day + 540)
                                  .U16(1)
                                  .Narrow("a")
                                  .U32(0)
                                  .U32(0)
                                  .U32(day + 601)
                                  .U32(day + 660)
                                  .U32(day + 540)
                                  .Wide(u"a")
                                  .U32(0)
                                  .U32(0)
                                  .Hex();
    // Both records have the same original start and so claim the same day, although their new
    // times differ.
    std::string duplicate = daily(withDeleted)
                                .U16(2)
                                .U32(day + 600)
                                .U32(day + 660)
                                .U32(day + 540)
                                .U16(0)
                                .U32(day + 700)
                                .U32(day + 760)
                                .U32(day + 540)
                                .U16(0)
                                .U32(0)
                                .Hex();
    std::string badReaderText = daily(badReader).Hex();
    // 06300000 is 0x3006 written low byte first; the replacement makes it 0x3007 and keeps the
    // length of the text.
    badReaderText.replace(badReaderText.find("06300000"), 8, "07300000");
    // Ends halfway through the first day of the week, after two of its four bytes.
    std::string shortCommon = DailyRule().U32(0x2023).U32(10).U16(0).Hex();

    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    // The replacements work on digit positions: characters 0 to 7 are the two version words, 8 to
    // 11 the frequency. "0A21" thus turns 0x200A into 0x210A.
    const Case cases[] = {
        {"empty", "", 0x10004},
        {"22 bytes", std::string(44, '0'), 0x10004},
        {"wrong versions", daily(good).Hex().replace(0, 8, "04300530"), 0x10004},
        {"frequency high byte", daily(good).Hex().replace(8, 4, "0A21"), 0x10004},
        {"unknown end type", daily(badEnd).Hex(), 11},
        {"reader version 2", badReaderText, 11},
        {"writer version 2", daily(badWriter).Hex(), 11},
        {"changed but not deleted", notDeleted, 11},
        {"subject past the end", longSubject, 11},
        {"extended dates differ", datesDiffer, 11},
        {"changed twice", duplicate, 11},
        {"deleted count past the end", hugeCount, 11},
        {"short common part", shortCommon, 11},
        {"start offset past the day", daily(startOffsetPastTheDay).Hex(), 11},
        {"huge end offset", daily(hugeEndOffset).Hex(), 11},
        {"end offset beyond a year", daily(endOffsetBeyondAYear).Hex(), 11},
    };
    for (const Case& c : cases) {
        RecurrencePattern pattern;
        EXPECT_EQ(pattern.Decode(c.text), c.result) << c.name;
        // A failed decoding must leave no half-read rule behind.
        EXPECT_EQ(pattern.GetRecurrenceType(), RecurrencePattern::None) << c.name;
    }
}

TEST_F(RecurrencePatternTest, DecodeFailureIsTraced) {
    // Has to exist before Decode runs, since it collects the trace written in the meantime.
    TraceCapture capture;
    Range range;
    range.endType = 0x1111;
    Blob blob = DailyRule();
    WriteRange(blob, range);
    RecurrencePattern pattern;
    EXPECT_EQ(pattern.Decode(blob.Hex()), 11);
    // The trace must name the decoding step that failed and contain the whole input, so that a bad
    // text can be reproduced from the log.
    EXPECT_NE(capture.Text().find("RecurrencePattern::DecodeCommonPart has failed on input: " +
                                  blob.Hex()),
              std::string::npos);
}

TEST_F(RecurrencePatternTest, UnknownKindsReadAsNoRecurrence) {
    // Each number packs a case: the low word is the frequency, and the high word picks which later
    // word is out of line. 2 gives the weekly frequency a pattern type of 2, 1 sets the word after
    // the pattern type, and 0 leaves both at zero with the frequency 0x20FF.
    for (std::uint32_t kind :
         {0x00020000u + 0x200Bu, 0x00010000u + 0x200Au, 0x00000000u + 0x20FFu}) {
        Range range;
        Blob blob;
        blob.U16(0x3004)
            .U16(0x3004)
            .U16(kind & 0xFFFF)
            .U16(kind >> 16 == 2 ? 2 : 0)
            .U16(kind >> 16 == 1 ? 1 : 0);
        blob.U32(0).U32(1).U32(0);
        WriteRange(blob, range);
        RecurrencePattern pattern;
        // An unknown kind is no error: the result is 0 and the type None, unlike the header faults
        // that give 0x10004.
        EXPECT_EQ(pattern.Decode(blob.Hex()), 0) << kind;
        EXPECT_EQ(pattern.GetRecurrenceType(), RecurrencePattern::None) << kind;
    }
}

TEST_F(RecurrencePatternTest, EndTypeAllOnesReadsAsNeverAndIsWrittenAsNever) {
    Range range;
    range.endType = 0xFFFFFFFF;
    range.startDate = Minutes(2010, 3, 1);
    Blob blob = DailyRule(range.startDate % 1440);
    WriteRange(blob, range);
    blob.U16(0).U32(0).U32(0);
    RecurrencePattern pattern(blob.Hex());
    EXPECT_EQ(pattern.GetEndKind(), RecurrencePattern::NeverEnds);
    // 0xFFFFFFFF is accepted when reading, but Encode writes the regular 0x2023, so here the new
    // text differs from the one read in this field.
    range.endType = 0x2023;
    Blob expected = DailyRule(range.startDate % 1440);
    WriteRange(expected, range);
    expected.U16(0).U32(0).U32(0);
    std::string text;
    pattern.Encode(&text);
    EXPECT_EQ(text, expected.Hex());
}

// Encode must return -1, the int form of 0xFFFFFFFF, for a value that the type needs, and still
// write a text that decodes.
TEST_F(RecurrencePatternTest, EncodeReportsMissingValuesButWritesThem) {
    struct Case {
        const char* name;
        int type;
        std::uint32_t interval, mask, day, instance;
        int result;
    };
    // Instances run from 1 to 5, so 0 and 6 both count as missing, while 5 is accepted. Day 0 is
    // reported for the monthly type but not for the yearly one.
    const Case cases[] = {
        {"daily interval 0", 1, 0, 0, 0, 0, -1},
        {"weekly without days", 2, 1, 0, 0, 0, -1},
        {"monthly day 0", 3, 1, 0, 0, 0, -1},
        {"monthly nth instance 6", 4, 1, 2, 0, 6, -1},
        {"yearly nth instance 0", 6, 12, 2, 0, 0, -1},
        {"monthly nth last", 4, 1, 2, 0, 5, 0},
        {"yearly on day", 5, 12, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RecurrencePattern pattern;
        pattern.Reset();
        pattern.SetPatternStartDate(DateValue(Minutes(2010, 3, 10)));
        // The type comes first because other setters check it and refuse values that do not belong
        // to it.
        ASSERT_EQ(pattern.SetRecurrenceType(c.type), 0) << c.name;
        pattern.SetInterval(c.interval);
        pattern.SetDayOfWeekMask(c.mask);
        pattern.SetDayOfMonth(c.day);
        pattern.SetInstance(c.instance);
        pattern.SetStartTime(9, 0);
        // There is no separate duration field, so the end time is worked out from the start time,
        // which has to be set before.
        pattern.SetDuration(60);
        pattern.SetNoEnd(true);
        std::string text;
        EXPECT_EQ(pattern.Encode(&text), c.result) << c.name;
        RecurrencePattern back(text);
        EXPECT_EQ(back.GetRecurrenceType(), c.type) << c.name;
        // The unusable instance is written as it is: 6 goes in and 6 comes back.
        EXPECT_EQ(back.GetInstance(), c.instance) << c.name;
    }
}

TEST_F(RecurrencePatternTest, SettersCheckTheTypeAndMarkTheirDirtyBit) {
    RecurrencePattern pattern;
    // The valid types run from 1 to 6. A refused type leaves the dirty word untouched.
    EXPECT_EQ(pattern.SetRecurrenceType(7), 160);
    EXPECT_EQ(pattern.SetRecurrenceType(0), 160);
    EXPECT_EQ(pattern.GetDirtyWord(), 0u);
    EXPECT_EQ(pattern.SetRecurrenceType(RecurrencePattern::Weekly), 0);
    // A weekly rule has no day of the month, instance or month. These calls return 1 and add no
    // dirty bit.
    EXPECT_EQ(pattern.SetDayOfMonth(3), 1);
    EXPECT_EQ(pattern.SetInstance(2), 1);
    EXPECT_EQ(pattern.SetMonthOfYear(2), 1);
    EXPECT_EQ(pattern.GetDirtyWord(), RecurrencePattern::DirtyType);
    EXPECT_EQ(pattern.SetDayOfWeekMask(0x02), 0);
    EXPECT_EQ(pattern.GetDirtyWord(), RecurrencePattern::DirtyType | RecurrencePattern::DirtyRule);
    pattern.SetStartTime(23, 0);
    pattern.SetDuration(120);
    // 23:00 plus 120 minutes is kept as 25:00 and not wrapped to 1:00, which keeps end minus start
    // at 120.
    EXPECT_EQ(pattern.GetEndTime(), TimeValue(25, 0, 0));
    EXPECT_EQ(pattern.GetDirtyWord() & RecurrencePattern::DirtyTimes,
              RecurrencePattern::DirtyTimes);

    RecurrencePattern same;
    same.Reset();
    // Setting the value that is already there succeeds without marking a change.
    EXPECT_EQ(same.SetPatternStartDate(DateValue(0u)), 0);
    EXPECT_EQ(same.GetDirtyWord(), 0u);
}

// No end time is set here, so it is still midnight when Encode runs. Taken literally it would give
// a duration of 0 - 555 = -555 minutes; using the start time gives an occurrence of zero length.
TEST_F(RecurrencePatternTest, EndTimeMidnightBecomesTheStartTime) {
    RecurrencePattern pattern;
    pattern.Reset();
    pattern.SetRecurrenceType(RecurrencePattern::Daily);
    pattern.SetPatternStartDate(DateValue(Minutes(2010, 3, 1)));
    pattern.SetStartTime(9, 15);
    std::string text;
    pattern.Encode(&text);
    RecurrencePattern back(text);
    EXPECT_EQ(back.GetEndTime(), TimeValue(9, 15, 0));
}

TEST_F(RecurrencePatternTest, EncodeCompletesTheRange) {
    RecurrencePattern afterFive;
    afterFive.Reset();
    afterFive.SetRecurrenceType(RecurrencePattern::Daily);
    afterFive.SetInterval(2);
    afterFive.SetPatternStartDate(DateValue(Minutes(2010, 3, 1)));
    // Ends the range after the first occurrence on purpose: the count set next must win, and the
    // end date be worked out anew as 1, 3, 5, 7, 9 March.
    afterFive.SetPatternEndDate(DateValue(Minutes(2010, 3, 2)));
    afterFive.SetOccurrences(5);
    std::string text;
    afterFive.Encode(&text);
    RecurrencePattern back(text);
    EXPECT_EQ(back.GetOccurrences(), 5);
    EXPECT_EQ(back.GetPatternEndDate().GetDay(), 9)
        << "the fifth occurrence, beyond the old end date";

    RecurrencePattern byDate;
    byDate.Reset();
    byDate.SetRecurrenceType(RecurrencePattern::Weekly);
    // 0x22 is Monday and Friday. Up to 15 March that gives 1, 5, 8, 12 and 15 March, hence the
    // count of 5 in the text.
    byDate.SetDayOfWeekMask(0x22);
    byDate.SetPatternStartDate(DateValue(Minutes(2010, 3, 1)));
    byDate.SetPatternEndDate(DateValue(Minutes(2010, 3, 15)));
    byDate.Encode(&text);
    RecurrencePattern backByDate(text);
    EXPECT_EQ(backByDate.GetEndKind(), RecurrencePattern::EndsOnDate);
    // The count is reported for after-N series and is 0 for this one, even though the text holds
    // 5.
    EXPECT_EQ(backByDate.GetOccurrences(), 0);
    // The weekly rule takes 22 bytes and its mask 4, so the end type begins at byte 26, and two
    // digits per byte make that character 52.
    EXPECT_EQ(text.substr(2 * 26, 16), "2120000005000000") << "end type and a count of 5";

    RecurrencePattern never;
    never.Reset();
    never.SetRecurrenceType(RecurrencePattern::Daily);
    never.SetPatternStartDate(DateValue(Minutes(2010, 3, 1)));
    never.SetNoEnd(false);
    never.SetNoEnd(true);
    never.Encode(&text);
    RecurrencePattern backNever(text);
    EXPECT_TRUE(backNever.HasNoEnd());
}

// Neither month nor day is set, so both must come from the start date of 14 March.
TEST_F(RecurrencePatternTest, YearlyPatternInMarchWritesTheMonthOffset) {
    RecurrencePattern pattern;
    pattern.Reset();
    pattern.SetRecurrenceType(RecurrencePattern::YearlyOnDay);
    pattern.SetPatternStartDate(DateValue(Minutes(2011, 3, 14)));
    pattern.SetNoEnd(true);
    std::string text;
    EXPECT_EQ(pattern.Encode(&text), 0);
    // Character 20 is byte 10, right after the five words. January and February 1601 have 59 days,
    // and 59 * 1440 = 84960 = 0x14BE0.
    EXPECT_EQ(text.substr(20, 8), "E04B0100") << "FirstDateTime 84960";
    RecurrencePattern back(text);
    EXPECT_EQ(back.GetMonthOfYear(), 3u);
    EXPECT_EQ(back.GetDayOfMonth(), 14u);
}

// All calls here concern one day, so they act on the same map entry. The pattern owns the
// exceptions, and a pointer such as first is valid until its entry is replaced.
TEST_F(RecurrencePatternTest, ReplacingAnExceptionDropsItFromTheLists) {
    RecurrencePattern pattern;
    pattern.Reset();
    pattern.SetPatternStartDate(DateValue(Minutes(2010, 3, 10)));
    const std::uint32_t day = Minutes(2010, 3, 12);
    RecurrenceException* first = pattern.AddException(day + 540);
    EXPECT_EQ(first->GetOriginalStartMinutes(), day + 540);
    EXPECT_EQ(pattern.FindException(day + 1000), first);
    // The split lists hold plain pointers into the map, so they have to be corrected when an entry
    // is replaced.
    pattern.SplitExceptions();
    EXPECT_EQ(pattern.GetExceptionAt(0), first);
    // Destroys the object behind first, which must not be used from here on.
    pattern.AddDeletedInstance(day);
    EXPECT_EQ(pattern.FindException(day), nullptr);
    EXPECT_EQ(pattern.GetExceptionAt(0), nullptr)
        << "split lists must not point at the dropped object";
    // Its original start is still 0; filing it under a key must fill that in, as the next check
    // shows.
    auto filed = std::make_unique<RecurrenceException>();
    pattern.PutException(day, std::move(filed));
    EXPECT_EQ(pattern.FindException(day)->GetOriginalStartMinutes(), day);
    EXPECT_EQ(pattern.GetExceptionMapSize(), 1u);
}

TEST_F(RecurrencePatternTest, ExceptionSettersKeepOnlyStoredOverrides) {
    RecurrenceException changed;
    EXPECT_FALSE(changed.HasOverride(0xFFFF));
    changed.SetSubject(u"s");
    changed.SetLocation(u"l");
    changed.SetIgnoredField(42);
    // 0x01 for the subject and 0x10 for the location; the ignored field leaves no trace.
    EXPECT_EQ(changed.GetOverrideFlags(), 0x11u);
    changed.SetOverrideFlags(0x1FF);
    // 0x1FF & 0x9D = 0x9D: bits 0x02, 0x20, 0x40 and 0x100 are dropped.
    EXPECT_EQ(changed.GetOverrideFlags(), 0x9Du);
    changed.SetStartDateTime(Minutes(2010, 3, 7, 8, 5));
    // 7 March 2010 is 14675 days after 1 January 1970: 14675 * 86400 + 29100 seconds for 8:05. The
    // number depends on the UTC zone set by the fixture.
    EXPECT_EQ(changed.GetStartTime().Get(), 1267949100);
}

// Random, truncated and mutated texts must never crash nor read past the end.
TEST_F(RecurrencePatternTest, RandomAndDamagedTextsNeverCrash) {
    std::vector<std::string> seeds;
    {
        const std::uint32_t start = Minutes(2010, 3, 1);
        const std::uint32_t day = Minutes(2010, 3, 8);
        Range range;
        range.startDate = start;
        range.deleted = {Minutes(2010, 3, 3), day};
        range.modified = {day};
        range.writerVersion2 = 0x3009;
        // A monthly rule with two specific values, writer version 0x3009 and a record with nine
        // override bits set, so that truncation and damage can strike within any of the optional
        // fields.
        Blob blob;
        blob.U16(0x3004).U16(0x3004).U16(0x200C).U16(3).U16(0).U32(0).U32(1).U32(0).U32(0x3E).U32(
            5);
        WriteRange(blob, range);
        blob.U16(1)
            .U32(day + 600)
            .U32(day + 660)
            .U32(day + 540)
            .U16(0x1FF)
            .Narrow("x")
            .U32(1)
            .U32(2)
            .U32(3)
            .Narrow("y")
            .U32(4)
            .U32(5)
            .U32(6)
            .U32(7);
        blob.U32(0)
            .U32(4)
            .U32(0)
            .U32(0)
            .U32(day + 600)
            .U32(day + 660)
            .U32(day + 540)
            .Wide(u"x")
            .Wide(u"y")
            .U32(0)
            .U32(0);
        seeds.push_back(blob.Hex());
        // The second seed has a weekly rule on seven days and the same day lists, but no change
        // record.
        seeds.push_back(WeeklyBlob(range, 0x7F));
    }
    // The fixed seed gives the same sequence in every run, so a failing text can be produced
    // again.
    std::mt19937 random(20101);
    const Time64Value windowStart(2010, 1, 1);
    const Time64Value windowStop(2011, 1, 1);
    // Takes an accepted text through expansion, splitting, encoding and a second decoding. The
    // results are not compared: the point is that damaged but accepted values do no harm in the
    // later steps.
    const auto exercise = [&](const std::string& text) {
        RecurrencePattern pattern;
        if (pattern.Decode(text) != 0)
            return;
        std::vector<OccurrenceSlot> slots;
        pattern.GetEventList(windowStart, windowStop, slots);
        pattern.SplitExceptions();
        std::string again;
        pattern.Encode(&again);
        RecurrencePattern back;
        back.Decode(again);
    };
    // Cuts each seed at every length, from the empty text to the full one, including odd numbers
    // of digits.
    for (const std::string& seed : seeds) {
        for (std::size_t length = 0; length <= seed.size(); ++length)
            exercise(seed.substr(0, length));
    }
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[static_cast<std::size_t>(round) % seeds.size()];
        // One to six digits are overwritten. The length stays the same, so these texts test wrong
        // values rather than missing ones.
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i)
            text[random() % text.size()] = Digits[random() % 16];
        exercise(text);
    }
    for (int round = 0; round < 500; ++round) {
        // Starts with the two valid version words; purely random digits would almost always fail
        // there and never reach the later fields.
        std::string text = "04300430";
        const std::size_t length = random() % 200;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(Digits[random() % 16]);
        exercise(text);
    }
    SUCCEED();
}

// Example texts of the appointment-recurrence structure as its published
// protocol documentation gives them, byte for byte.
TEST_F(RecurrencePatternTest, PublishedExampleTextsDecodeToTheirFieldsAndReencodeIdentically) {
    // Every three days from 4/7/2011 until 5/4/2011, 8:00 to 8:30, 4/19 and 4/22 deleted.
    const std::string everyThreeDays =
        "043004300A2000000000A0050000E010000000000000212000000A0000000000000002000000A0C1DC0C80D2"
        "DC0C00000000207EDC0C0016DD0C0630000009300000E0010000FE01000000000000000000000000";
    // Monday, Thursday and Friday 10:00 to 10:30, 12 occurrences; the 4/16/2007 occurrence
    // moved one hour later with its own subject and location.
    const std::string weeklyWithChangedOccurrence =
        "043004300B2001000000C0210000010000000000000032000000222000000C0000000000000001000000A096"
        "BC0C01000000A096BC0C8020BC0C20ADBC0C0630000009300000580200007602000001003499BC0C5299BC0C"
        "F898BC0C11002200210053696D706C6520526563757272656E6365207769746820657863657074696F6E7308"
        "00070033342F34313431000000000400000000000000000000003499BC0C5299BC0CF898BC0C2100530069006D"
        "0070006C006500200052006500630075007200720065006E006300650020007700690074006800200065007800"
        "63"
        "0065007000740069006F006E0073000700330034002F0034003100340031000000000000000000";

    RecurrencePattern daily;
    ASSERT_EQ(daily.Decode(everyThreeDays), 0);
    // The period E0100000 is 4320 minutes, or three days, and FirstDateTime is 1440 because 7
    // April 2011 lies 149845 days after 1 January 1601, one more than a multiple of three.
    EXPECT_EQ(daily.GetRecurrenceType(), RecurrencePattern::Daily);
    EXPECT_EQ(daily.GetInterval(), 3u);
    EXPECT_EQ(daily.GetEndKind(), RecurrencePattern::EndsOnDate);
    EXPECT_EQ(daily.GetPatternStartDate().GetDay(), 7);
    EXPECT_EQ(daily.GetPatternEndDate().GetDay(), 4);
    EXPECT_EQ(daily.GetStartTime(), TimeValue(8, 0, 0));
    EXPECT_EQ(daily.GetEndTime(), TimeValue(8, 30, 0));
    // Deleted occurrences are kept by their start: the stored midnight plus the start time.
    daily.SplitExceptions();
    // The text has this key as A0C1DC0C, low byte first.
    EXPECT_EQ(daily.GetDeletedInstanceAt(0), 0x0CDCC1A0u + 8 * 60);
    EXPECT_EQ(daily.GetDeletedInstanceAt(1), 0x0CDCD280u + 8 * 60);
    std::string text;
    EXPECT_EQ(daily.Encode(&text), 0);
    EXPECT_EQ(text, everyThreeDays);

    RecurrencePattern weekly;
    ASSERT_EQ(weekly.Decode(weeklyWithChangedOccurrence), 0);
    EXPECT_EQ(weekly.GetRecurrenceType(), RecurrencePattern::Weekly);
    EXPECT_EQ(weekly.GetInterval(), 1u);
    // Bits 1, 4 and 5: Monday, Thursday and Friday.
    EXPECT_EQ(weekly.GetDayOfWeekMask(), 0x32u);
    EXPECT_EQ(weekly.GetOccurrences(), 12);
    EXPECT_EQ(weekly.GetStartTime(), TimeValue(10, 0, 0));
    EXPECT_EQ(weekly.GetEndTime(), TimeValue(10, 30, 0));
    ASSERT_EQ(weekly.GetExceptionMapSize(), 1u);
    // The argument is the midnight of 16 April 2007, while the original start is 600 minutes
    // later; the day alone is enough to find it.
    const RecurrenceException* moved = weekly.FindException(0x0CBC96A0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetSubject(), u"Simple Recurrence with exceptions");
    EXPECT_EQ(moved->GetLocation(), u"34/4141");
    // 0x0CBC9934 is 660 minutes after that midnight, so 11:00 instead of 10:00; the end lies 30
    // minutes later.
    EXPECT_EQ(moved->GetStartMinutes(), 0x0CBC9934u);
    EXPECT_EQ(moved->GetEndMinutes(), 0x0CBC9952u);
    text.clear();
    EXPECT_EQ(weekly.Encode(&text), 0);
    EXPECT_EQ(text, weeklyWithChangedOccurrence);
}
