/*
 * Checks the time conversions against fixed numbers: file times around 1970, the bounds of the
 * valid range, local midnights and a table of mail dates. Tests that depend on the process's zone
 * run in the PinnedTimeZone fixture, which sets TZ before the test body and puts the old value
 * back after it. Mail dates go through ExpectMailDates, which presets the output so that a result
 * of 0 with nothing written can be told from a date that was read.
 */
#include "tessaro/toolbox/time_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// 11,644,473,600 seconds from 1601 to 1970, times 10,000,000 intervals a second.
constexpr std::uint64_t fileTimeOf1970 = 116'444'736'000'000'000;

// The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
// undefined.
std::uint64_t Join(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Runs the test in a fixed time zone and restores the process's zone after.
class PinnedTimeZone : public ::testing::Test {
protected:
    // The rule is spelled out in TZ itself, so the expected numbers do not depend on a zone
    // database being installed.
    void SetUp() override {
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* zone = std::getenv("TZ"))
            savedZone_ = zone;
        // Central European time: UTC+1, summer time from the last Sunday of
        // March 02:00 to the last Sunday of October 03:00.
        Use("CET-1CEST,M3.5.0,M10.5.0/3");
    }
    // A zone that was unset must be unset again and not set to "": the C library treats an empty
    // TZ differently from a missing one.
    void TearDown() override {
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own copy of the zone; without this call later tests could still
        // see the pinned one.
        tzset();
    }
    // Tests may call this again in their body to switch zones, since TearDown restores the value
    // saved in SetUp whatever was set in between.
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> savedZone_;
};

TEST(TimeConversions, FileTimesAroundTheEpoch) {
    EXPECT_EQ(Join(UnixTimeToFileTime(0, 0)), fileTimeOf1970);
    // One second is 10,000,000 intervals, and 250 nanoseconds are 2 whole intervals, the remaining
    // 50 being dropped.
    EXPECT_EQ(Join(UnixTimeToFileTime(1, 250)), fileTimeOf1970 + 10'000'000 + 2);
    EXPECT_EQ(Join(UnixTimeToFileTime(-1, 0)), fileTimeOf1970 - 10'000'000);

    // Preset to a value that cannot be the answer, so the zero expected below proves that the
    // function wrote it.
    LONG nanoseconds = 12345;
    EXPECT_EQ(FileTimeToUnixTime(static_cast<DWORD>(fileTimeOf1970),
                                 static_cast<DWORD>(fileTimeOf1970 >> 32), &nanoseconds),
              0);
    EXPECT_EQ(nanoseconds, 0);
    // One interval before 1970 is -100 nanoseconds: the seconds truncate to 0 and the sign
    // survives in the rest alone.
    const std::uint64_t justBefore = fileTimeOf1970 - 1;
    EXPECT_EQ(FileTimeToUnixTime(static_cast<DWORD>(justBefore),
                                 static_cast<DWORD>(justBefore >> 32), &nanoseconds),
              0);
    EXPECT_EQ(nanoseconds, -100) << "the rest keeps the sign of the time";
    // 15,000,000,000 intervals make 1500 seconds; the other 1,234,567 intervals are 123,456,700
    // nanoseconds.
    const std::uint64_t later = fileTimeOf1970 + 15'000'000'000 + 1234567;
    EXPECT_EQ(FileTimeToUnixTime(static_cast<DWORD>(later), static_cast<DWORD>(later >> 32),
                                 &nanoseconds),
              1500);
    EXPECT_EQ(nanoseconds, 123456700);
    EXPECT_EQ(FileTimeToUnixTime(static_cast<DWORD>(later), static_cast<DWORD>(later >> 32)), 1500)
        << "the nanoseconds are optional";
}

// The two functions differ just before 1970 and off a whole second: 10,000,001 intervals before it
// is -1.0000001 seconds, which truncates to -1 and rounds down to -2. File time 0 is a whole
// number of seconds, so both agree there.
TEST(TimeConversions, Time64FormsTruncateOrRoundDownBefore1970) {
    const struct {
        std::uint64_t fileTime;
        std::int64_t truncated; // FileTimeToTime64
        std::int64_t floored;   // FileTimePartsToTime64
    } cases[] = {
        {fileTimeOf1970, 0, 0},
        {fileTimeOf1970 + 19'999'999, 1, 1},
        {fileTimeOf1970 - 1, 0, -1},
        {fileTimeOf1970 - 10'000'001, -1, -2},
        {0, -11'644'473'600, -11'644'473'600},
    };
    for (const auto& item : cases) {
        std::int64_t time64 = 42;
        FileTimeToTime64(item.fileTime, time64);
        EXPECT_EQ(time64, item.truncated) << item.fileTime;
        FileTimePartsToTime64(static_cast<DWORD>(item.fileTime),
                              static_cast<DWORD>(item.fileTime >> 32), time64);
        EXPECT_EQ(time64, item.floored) << item.fileTime;
    }

    FILETIME fileTime{};
    TimeToFileTime(1, &fileTime);
    EXPECT_EQ(Join(fileTime), fileTimeOf1970 + 10'000'000);
    // A negative time has to borrow across the two 32-bit halves: one day is 86,400 * 10,000,000 =
    // 864,000,000,000 intervals.
    TimeToFileTime(-86400, &fileTime);
    EXPECT_EQ(Join(fileTime), fileTimeOf1970 - 864'000'000'000);
}

TEST(TimeConversions, ValidRangeEndsBeforeTheYear3000Ends) {
    EXPECT_TRUE(IsValidTime64(0));
    EXPECT_TRUE(IsValidTime64(32'535'201'598));
    EXPECT_FALSE(IsValidTime64(-1));
    EXPECT_FALSE(IsValidTime64(32'535'201'599));
}

// Expected values are UTC instants: midnight on 31 March 2024 is 23:00 UTC the day before,
// midnight on 27 October is 22:00 UTC the day before.
TEST_F(PinnedTimeZone, LocalMidnightAndTimeOfDay) {
    // 2024-03-31, the day summer time begins: midnight is still UTC+1.
    EXPECT_EQ(MakeLocalMidnight(2024, 3, 31), 1'711'839'600);
    EXPECT_EQ(FormatTimeOfDay(1'711'839'600), "00:00:00");
    // 2024-10-27, the day it ends: midnight is UTC+2.
    EXPECT_EQ(MakeLocalMidnight(2024, 10, 27), 1'729'980'000);
    // 1,199,188,800 is 2008-01-01 12:00 UTC; 3,723 seconds more give 13:02:03 UTC, an hour later
    // on the winter clock.
    EXPECT_EQ(FormatTimeOfDay(1'199'188'800 + 3'723), "14:02:03");

    EXPECT_EQ(MakeLocalMidnight(1970, 1, 1), -1) << "before 1970 UTC in a zone east of it";
    EXPECT_EQ(MakeLocalMidnight(1969, 12, 31), -1);
    // 2 January and not 1 January: an hour east of UTC, midnight on 1 January 3001 is still 23:00
    // UTC on 31 December 3000, inside the range.
    EXPECT_EQ(MakeLocalMidnight(3001, 1, 2), -1);
    // In UTC the same date lands exactly on the lower bound, which belongs to the range.
    Use("UTC0");
    EXPECT_EQ(MakeLocalMidnight(1970, 1, 1), 0);
}

// What time64 holds before each parse; no date in the tables has this value.
constexpr std::int64_t unchanged = 777;

// A result of 0 together with `unchanged` is a valid pair: the text had too few fields for a date
// but nothing wrong in them.
struct MailDateCase {
    const char* text;
    int result;
    std::int64_t time64;
};

// The text is streamed into both checks, so a failure names its case, and EXPECT lets the
// remaining cases run.
template <std::size_t Count> void ExpectMailDates(const MailDateCase (&cases)[Count]) {
    for (const MailDateCase& item : cases) {
        std::int64_t time64 = unchanged;
        EXPECT_EQ(strToDate(item.text, time64), item.result) << item.text;
        EXPECT_EQ(time64, item.time64) << item.text;
    }
}

// The pinned zone is an hour off UTC, so reading a zoneless noon as local time would give
// 1,199,185,200 instead of 1,199,188,800. Offsets are subtracted: 12:00 +0100 is 11:00 UTC, 12:00
// -0500 is 17:00 UTC.
TEST_F(PinnedTimeZone, MailDatesReadTheirZoneAndNotTheLocalOne) {
    const MailDateCase cases[] = {
        {"Tue, 01 Jan 2008 12:00:00 +0100", 0, 1'199'185'200},
        {"Tue, 01 Jan 2008 12:00:00 -0500", 0, 1'199'206'800},
        {"Tue, 01 Jan 2008 12:00:00 GMT", 0, 1'199'188'800},
        {"tue, 1 jAn 2008 12:00:00 +0000", 0, 1'199'188'800}, // any case
        {"Sat, 21 Nov 1998 09:55:06 -0600 (CST)", 0, 911'663'706},
        {"Received: from host; Tue, 01 Jan 2008 12:00:00 +0000", 0, 1'199'188'800},
        {"Tue,01 Jan 2008 12:00:00", 0, 1'199'188'800},      // no zone: UTC
        {"Tue, 01 Jan 2008 12:00", 0, 1'199'188'800},        // no seconds, no zone
        {"Tue, 01 Jan 2008 12:00 +0100", 0, 1'199'185'200},  // no seconds: the zone still counts
        {"Tue, 01 Jan 08 12:00:00 +0000", 0, 1'199'188'800}, // obsolete two-digit years
        {"Sat, 21 Nov 98 09:55:06 -0600", 0, 911'663'706},
        {"01 Jan 2008 12:00:00 +0000", 0, 1'199'188'800}, // no day name
        {"Tuesday, 01 Jan 2008 12:00:00 +0000", 0, 1'199'188'800},
        {"Tue, 01 Foo 2008 12:00:00 +0000", 1, unchanged}, // unknown month
        {"Tue, 01 Jan 2008", 0, unchanged},                // too few fields
        {"Tue, 01 Jan 2008 12", 0, unchanged},
        {"", 0, unchanged},
        {"Tue, Tue, Tue, +", 1, unchanged},
        {"Tue, 01 Jan 2008 12:00:00 +", 0, 1'199'188'800}, // a cut zone reads as zeros
    };
    ExpectMailDates(cases);
}

// Some cases cross a day or use half hours: 24 March 21:23:03 EDT is 25 March 01:23:03 UTC, and
// 12:00 at +05:30 is 06:30 UTC. Refused dates must leave the preset value alone.
TEST_F(PinnedTimeZone, MailDatesAsRealMailWritesThem) {
    const MailDateCase cases[] = {
        // A folded header keeps its line break and tab.
        {"Tue, 01 Jan 2008\r\n\t12:00:00 +0100", 0, 1'199'185'200},
        {"Tue,\t01\tJan\t2008\t12:00:00\t-0500", 0, 1'199'206'800},
        // Obsolete zone names and their offsets.
        {"Tue, 01 Jan 2008 12:00:00 EST", 0, 1'199'206'800},
        {"Tue, 01 Jan 2008 12:00:00 EDT", 0, 1'199'203'200},
        {"Tue, 01 Jan 2008 12:00:00 CST", 0, 1'199'210'400},
        {"Tue, 01 Jan 2008 12:00:00 CDT", 0, 1'199'206'800},
        {"Tue, 01 Jan 2008 12:00:00 MST", 0, 1'199'214'000},
        {"Tue, 01 Jan 2008 12:00:00 MDT", 0, 1'199'210'400},
        {"Tue, 01 Jan 2008 12:00:00 PST", 0, 1'199'217'600},
        {"Tue, 01 Jan 2008 12:00:00 PDT", 0, 1'199'214'000},
        {"Tue, 01 Jan 2008 12:00:00 UT", 0, 1'199'188'800},
        {"Tue, 01 Jan 2008 12:00:00 ut", 0, 1'199'188'800},
        {"Tue, 01 Jan 2008 12:00:00 Q", 0, 1'199'188'800}, // military letters: unknown
        // Full names, the asctime order, month before day, RFC 850.
        {"Tuesday, 1 January 2008 12:00:00 +0000", 0, 1'199'188'800},
        {"Sat Mar 24 21:23:03 EDT 2007", 0, 1'174'785'783},
        {"Sat, Dec 21 2024 09:12:42 -0500", 0, 1'734'790'362},
        {"Friday, 19-Nov-82 16:14:55 EST", 0, 406'588'495},
        {"29 Feb 2008 23:59:59 +0000", 0, 1'204'329'599},
        // An offset written as ISO 8601 does; a year of one digit.
        {"Tue, 01 Jan 2008 12:00:00 +05:30", 0, 1'199'169'000},
        {"Tue, 01 Jan 2008 12:00:00 -03:30", 0, 1'199'201'400},
        {"Tue, 1 Jan 8 12:00:00 +0000", 0, 1'199'188'800},
        {"Friday, 19-Nov- 16:14:55 EST", 1, unchanged}, // no year at all
        // Out of range: refused, not rolled over into another date.
        {"Tue, 01 Jan 2008 27:00:00 +0000", 1, unchanged},
        {"Tue, 01 Jan 2008 24:00:00 +0000", 1, unchanged},
        {"Tue, 01 Jan 2008 12:60:00 +0000", 1, unchanged},
        {"Tue, 01 Jan 2008 12:00:60 +0000", 1, unchanged},
        {"Tue, 00 Jan 2008 12:00:00 +0000", 1, unchanged},
        {"Tue, 32 Jan 2008 12:00:00 +0000", 1, unchanged},
        {"Fri, 29 Feb 2007 12:00:00 +0000", 1, unchanged},
        {"Tue, 01 Jan 2008000000 12:00:00 +0000", 1, unchanged},
        {"Tue, 06 Jun 2017 07:39:33 +2600", 1, unchanged},
        {"Tue, 01 Jan 2008 1x:00:00 +0000", 1, unchanged},
        // Not a date: day-less text without a month.
        {"no date in here at all", 0, unchanged},
    };
    ExpectMailDates(cases);
}

} // namespace
