#include "tessaro/toolbox/iso8601.h"

#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string_view>

namespace {

// 2021-06-15 08:00:00 UTC, and local 08:00 in a zone two hours east in summer.
constexpr std::int64_t juneUtc = 1623744000;
constexpr std::int64_t juneLocal = juneUtc - 2 * 3600;
constexpr std::int64_t juneMidnightLocal = juneUtc - 8 * 3600 - 2 * 3600;

class Iso8601 : public ::testing::Test {
protected:
    void SetUp() override { Use("CET-1CEST,M3.5.0,M10.5.0/3"); }
    void TearDown() override { ::tzset(); }
    void Use(const char* zone) {
        environment_.Set("TZ", std::string(zone));
        ::tzset();
    }

private:
    tvn::testfiles::ScopedEnvironment environment_;
};

TEST_F(Iso8601, ParsesEachFormInItsZone) {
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
    EXPECT_EQ(TimeISO8601ToStrLocal(-5), "19700101T010000");
}

TEST_F(Iso8601, WrittenTextsReadBack) {
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        Use(zone);
        for (const std::int64_t time : {std::int64_t{0}, juneUtc, std::int64_t{1704067199}}) {
            EXPECT_EQ(ParseIsoDateTime(TimeISO8601ToStrUTC(time)), time) << zone;
            EXPECT_EQ(ParseIsoDateTime(TimeISO8601ToStrLocal(time)), time) << zone;
        }
    }
}

} // namespace
