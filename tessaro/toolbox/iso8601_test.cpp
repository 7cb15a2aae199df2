/*
 * Tests reading and writing of ISO 8601 texts against fixed numbers of seconds. The fixture sets
 * TZ before each test, so the expected local values do not depend on the machine's zone. Tables
 * pair a text with its value, and some tests switch the zone midway to separate what is read as
 * UTC from what is read as local time.
 */
#include "tessaro/toolbox/iso8601.h"

#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string_view>

namespace {

// 2021-06-15 08:00:00 UTC, and local 08:00 in a zone two hours east in summer.
constexpr std::int64_t juneUtc = 1623744000;
// 1623744000 - 7200 = 1623736800, which is 06:00 UTC.
constexpr std::int64_t juneLocal = juneUtc - 2 * 3600;
// Eight hours back is midnight UTC, and two more reach midnight in the zone: 1623708000.
constexpr std::int64_t juneMidnightLocal = juneUtc - 8 * 3600 - 2 * 3600;

class Iso8601 : public ::testing::Test {
protected:
    // A POSIX rule: one hour east of UTC, with summer time from the last Sunday of March to the
    // last Sunday of October. Spelling the rule out avoids the need for an installed zone
    // database.
    void SetUp() override { Use("CET-1CEST,M3.5.0,M10.5.0/3"); }
    void TearDown() override { ::tzset(); }
    void Use(const char* zone) {
        // The variable has to be set before tzset, which is the call that makes the C library read
        // it.
        environment_.Set("TZ", std::string(zone));
        ::tzset();
    }

private:
    tvn::testfiles::ScopedEnvironment environment_;
};

TEST_F(Iso8601, ParsesEachFormInItsZone) {
    // A text that fails one form falls through to the next. Seconds of "nan" or "inf" are refused
    // by the forms with a time, so only the date is left and the result is local midnight.
    const struct {
        std::string_view text;
        std::int64_t expected;
    } cases[] = {
        {"2021-06-15T10:00:00+02:00", juneUtc},
        {"2021-06-15T05:30:00-02:30", juneUtc},
        {"2021-06-15T08:00:00Z", juneUtc},
        {"2021-06-15T08:00:00", juneUtc},          // extended without zone: UTC
        {"2021-06-15T08:00:00.987Z", juneUtc},     // fractions dropped
        {"20210615T080000Z", juneUtc},             // basic with "Z": UTC
        {"20210615T080000", juneLocal},            // basic without: local
        {"20210615T0800", juneMidnightLocal},      // no seconds: the date alone
        {"2021-06-15", juneMidnightLocal},
        {"20210615", juneMidnightLocal},
        {"2021-06-15T08:00", juneMidnightLocal},
        {"2021-06-15T08:00:61Z", juneUtc + 61},    // a leap second normalised
        {"2021-06-15T08:00:nanZ", juneMidnightLocal},
        {"2021-06-15T08:00:infZ", juneMidnightLocal},
        {"", 0},
        {"June 15", 0},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ParseIsoDateTime(std::string(each.text)), each.expected) << each.text;
}

TEST_F(Iso8601, ExtendedFormsAloneForOtherReaders) {
    EXPECT_EQ(ParseIsoExtendedUtc("2021-06-15T10:00:00+02:00"), juneUtc);
    EXPECT_EQ(ParseIsoExtendedUtc("2021-06-15T08:00:00Z"), juneUtc);
    // This entry point has no fallback to the basic form or to a bare date, and it reports failure
    // as nullopt, not as 0.
    EXPECT_EQ(ParseIsoExtendedUtc("20210615T080000Z"), std::nullopt);
    EXPECT_EQ(ParseIsoExtendedUtc("2021-06-15"), std::nullopt);
}

TEST_F(Iso8601, WritesTheFiveLayouts) {
    EXPECT_EQ(TimeISO8601ToStr(juneUtc), "20210615T100000Z"); // local time, "Z" kept
    EXPECT_EQ(TimeISO8601ToStrExtended(juneUtc), "2021-06-15T10:00:00Z");
    EXPECT_EQ(TimeISO8601ToStrUTC(juneUtc), "2021-06-15T08:00:00Z");
    EXPECT_EQ(TimeISO8601ToStrLocal(juneUtc), "20210615T100000");
    EXPECT_EQ(TimeISO8601ToStrExtendedLocal(juneUtc), "2021-06-15T10:00:00");
    EXPECT_EQ(TimeISO8601ToStrUTC(-5), "1970-01-01T00:00:00Z");
    // The -5 becomes 0 before the zone's winter hour is added, hence 01:00:00 and not 00:59:55.
    EXPECT_EQ(TimeISO8601ToStrLocal(-5), "19700101T010000");
}

TEST_F(Iso8601, WrittenTextsReadBack) {
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        Use(zone);
        // The last value is 2023-12-31 23:59:59 UTC, already 2024 in the Central European zone; 0
        // is still 1969 in the American one. The year thus differs between UTC and local time.
        for (const std::int64_t time : {std::int64_t{0}, juneUtc, std::int64_t{1704067199}}) {
            EXPECT_EQ(ParseIsoDateTime(TimeISO8601ToStrUTC(time)), time) << zone;
            // The basic layout without "Z" is used because the parser reads it as local; an
            // extended text without a zone would be read as UTC.
            EXPECT_EQ(ParseIsoDateTime(TimeISO8601ToStrLocal(time)), time) << zone;
        }
    }
}

} // namespace
namespace {

// The answers' own form is read by hand; every text near it, well formed or
// not, reads as it did through the C library's scanner (values taken from it).
TEST_F(Iso8601, TheServiceFormAndItsNeighboursReadAsTheScannerReadThem) {
    // Equal columns mean the text was read as UTC or with its own offset. They differ where only a
    // date was read: seconds of 62 are refused, which leaves midnight, 1709164800 in UTC and 3600
    // less in the winter zone. In "+2024-05-01..." the sign uses up one of the year's four
    // characters, so the compact date reads year 202, month 4 and day "-0", that is March 31 of
    // 202.
    const struct {
        std::string_view text;
        long long utc;    // in UTC
        long long paris;  // in Central European time
    } cases[] = {
        {"2024-05-01T09:30:00Z", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00.5Z", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00.123456", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:59+05:30", 1714536059LL, 1714536059LL},
        {"2024-05-01T09:30:00-11:00", 1714595400LL, 1714595400LL},
        {"2024-02-29T23:59:61Z", 1709251201LL, 1709251201LL},
        {"2024-02-29T23:59:62Z", 1709164800LL, 1709161200LL},
        {"2024-04-31T10:00:00Z", 1714557600LL, 1714557600LL},
        {"2024-13-01T10:00:00Z", 1735725600LL, 1735725600LL},
        {"2024-05-01T24:00:00Z", 1714608000LL, 1714608000LL},
        {"2024-05-01T09:60:00Z", 1714557600LL, 1714557600LL},
        {"0000-01-01T00:00:00Z", -62167219200LL, -62167219200LL},
        {"9999-12-31T23:59:59Z", 253402300799LL, 253402300799LL},
        {"1969-12-31T23:59:59Z", -1LL, -1LL},
        {"2024-05-01T09:30:00Zjunk", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00+0530", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00+05:30x", 1714536000LL, 1714536000LL},
        {"2024-05-01T09:30:00.Z", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00 Z", 1714555800LL, 1714555800LL},
        {" 2024-05-01T09:30:00Z", 1714555800LL, 1714555800LL},
        {"+2024-05-01T09:30:00Z", -55785024000LL, -55785031200LL},
        {"2024-5-01T09:30:00Z", 1714555800LL, 1714555800LL},
        {"2024-05-01t09:30:00Z", 1714521600LL, 1714514400LL},
        {"2024-05-01T09:30:00z", 1714555800LL, 1714555800LL},
        {"2024-05-01T9:30:00Z", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:0Z", 1714555800LL, 1714555800LL},
        {"2024-05-01T09:30:00.5e3Z", 1714521600LL, 1714514400LL},
        {"2024-05-01T09:30:00+24:00", 1714469400LL, 1714469400LL},
        {"2024-05-01T09:30:00-00:99", 1714561740LL, 1714561740LL},
        {"2024-05-01T09:30:00+5:30", 1714536000LL, 1714536000LL},
    };
    for (const auto& each : cases) {
        // Each text is read under both zones in turn, so a local result must follow the change of
        // TZ within one process.
        Use("UTC0");
        EXPECT_EQ(ParseIsoDateTime(std::string(each.text)), each.utc) << each.text;
        Use("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(ParseIsoDateTime(std::string(each.text)), each.paris) << each.text;
    }
}

} // namespace
