#include "tessaro/toolbox/time_zone.h"

#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The C library's conversions in the process's zone are the reference: the
// zone's own file read by two readers must agree on every instant.
TEST(TimeZone, InstantsAgreeWithTheCLibraryOverTwoCenturies) {
    tvn::testfiles::ScopedEnvironment environment;
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                             "America/Sao_Paulo", "Pacific/Chatham", "UTC"}) {
        SCOPED_TRACE(zone);
        environment.Set("TZ", zone);
        tzset();
        int differences = 0;
        for (std::int64_t time = -2208988800; time < 4102444800; time += 86400 * 3 + 3607) {
            const std::time_t seconds = static_cast<std::time_t>(time);
            std::tm local{};
            localtime_r(&seconds, &local);
            const std::int64_t expected = time + local.tm_gmtoff;
            if (UtcToLocalTime(time, zone) != expected && ++differences < 5)
                ADD_FAILURE() << time << ": " << UtcToLocalTime(time, zone) - time << " against "
                              << local.tm_gmtoff;
            // In a repeated hour the wall-clock time names the earlier instant.
            const std::int64_t back = LocalTimeToUtc(expected, zone);
            if ((back != time && UtcToLocalTime(back, zone) != expected) && ++differences < 5)
                ADD_FAILURE() << "back from " << expected << ": " << LocalTimeToUtc(expected, zone);
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST(TimeZone, SkippedAndRepeatedHoursAndUnknownZones) {
    const struct {
        const char* text;
        const char* zone;
        const char* utc;
    } cases[] = {
        {"20240310T023000", "America/New_York", "20240310T073000"}, // skipped: moved forward
        {"20241103T013000", "America/New_York", "20241103T053000"}, // repeated: the first
        {"20240704T120000", "America/New_York", "20240704T160000"},
        {"20990704T120000", "Europe/Berlin", "20990704T100000"},    // past the file's table
        {"20240115T090000", "Not/A_Zone", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsKnownTimeZone(c.zone), *c.utc != '\0');
        if (*c.utc == '\0')
            continue;
        const std::int64_t time = ParseDateTimeInZone(c.text, c.zone);
        EXPECT_EQ(FormatDateTimeInZone(time, "UTC"), c.utc);
    }
    EXPECT_FALSE(IsKnownTimeZone("../../etc/passwd"));
    EXPECT_EQ(ParseDateTimeInZone("2024x", "UTC"), 0);
}

// Another thread's local-time conversions must never see a conversion in a
// named zone.
TEST(TimeZone, ConversionsLeaveOtherThreadsLocalTimeAlone) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TZ", "Europe/Berlin");
    tzset();
    std::atomic<bool> stop{false};
    std::thread converter([&] {
        while (!stop)
            FormatDateTimeInZone(1720000000, "America/Los_Angeles");
    });
    int wrong = 0;
    const std::time_t summer = 1720000000;
    for (int i = 0; i < 200000; ++i) {
        std::tm local{};
        localtime_r(&summer, &local);
        wrong += local.tm_gmtoff == 7200 ? 0 : 1;
    }
    stop = true;
    converter.join();
    EXPECT_EQ(wrong, 0);
}

// The machine's zone as the C library finds it from TZ, in each form TZ
// takes; a changed TZ counts from the next conversion on.
TEST(TimeZone, TheMachinesZoneIsFoundAsTheCLibraryFindsIt) {
    tvn::testfiles::ScopedEnvironment environment;
    for (const char* tz : {"", ":Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo", "America/New_York",
                           "CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30", "Nowhere/Land", "EST5EDT", "UTC",
                           static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(tz ? tz : "(unset)");
        if (tz)
            environment.Set("TZ", tz);
        else
            environment.Set("TZ", std::nullopt);
        tzset();
        int differences = 0;
        for (std::int64_t time = 0; time < 4102444800; time += 86400 * 5 + 3607) {
            const std::time_t seconds = static_cast<std::time_t>(time);
            std::tm local{};
            localtime_r(&seconds, &local);
            const std::int64_t expected = time + local.tm_gmtoff;
            if (UtcToLocalWallClock(time) != expected && ++differences < 5)
                ADD_FAILURE() << time << ": " << UtcToLocalWallClock(time) - time << " against " << local.tm_gmtoff;
            const std::int64_t back = LocalWallClockToUtc(expected);
            if (back != time && UtcToLocalWallClock(back) != expected && ++differences < 5)
                ADD_FAILURE() << "back from " << expected << ": " << back;
        }
        EXPECT_EQ(differences, 0);
    }
}

// A zone set for one thread's conversions is that thread's alone, and ends with its scope.
TEST(TimeZone, AThreadsOwnLocalZoneLeavesOtherThreadsAlone) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TZ", "Europe/Berlin");
    const std::int64_t summer = 1720000000;
    std::atomic<bool> stop{false};
    std::atomic<int> wrongInside{0};
    std::thread other([&] {
        const ScopedLocalTimeZone tokyo(TimeZoneNamed("Asia/Tokyo"));
        while (!stop)
            wrongInside += UtcToLocalWallClock(summer) == summer + 9 * 3600 ? 0 : 1;
    });
    int wrong = 0;
    for (int i = 0; i < 200000; ++i)
        wrong += UtcToLocalWallClock(summer) == summer + 7200 ? 0 : 1;
    stop = true;
    other.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongInside, 0);
    {
        const ScopedLocalTimeZone utc(UtcTimeZone());
        const ScopedLocalTimeZone none(nullptr);
        EXPECT_EQ(UtcToLocalWallClock(summer), summer);
    }
    EXPECT_EQ(UtcToLocalWallClock(summer), summer + 7200);
}

std::string BigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A version 1 zone file: its changes (time, type index) and its types' offsets.
std::string ZoneFile(const std::vector<std::pair<std::int32_t, unsigned char>>& changes,
                     const std::vector<std::int32_t>& offsets, std::uint32_t claimedChanges) {
    std::string file = "TZif" + std::string(16, '\0');
    for (const std::uint32_t count : {0u, 0u, 0u, claimedChanges, static_cast<std::uint32_t>(offsets.size()), 4u})
        file += BigEndian(count);
    for (const auto& change : changes)
        file += BigEndian(static_cast<std::uint32_t>(change.first));
    for (const auto& change : changes)
        file += static_cast<char>(change.second);
    for (const std::int32_t offset : offsets)
        file += BigEndian(static_cast<std::uint32_t>(offset)) + std::string(2, '\0');
    return file + "ABC" + std::string(1, '\0');
}

// Zone files that lie (cut short, counts beyond their data, changes out of
// order, types that do not exist) and TZ naming what is no file: each is
// refused as the C library refuses it, to UTC, and nothing waits on a pipe.
TEST(TimeZone, LyingZoneFilesAreRefused) {
    tvn::testfiles::TemporaryFolder folder;
    const std::int64_t summer = 1720000000;
    const struct {
        const char* name;
        std::string file;
        std::int64_t offset;
    } cases[] = {
        {"sound", ZoneFile({}, {3600}, 0), 3600},
        {"sound with a change", ZoneFile({{1700000000, 1}}, {3600, 7200}, 1), 7200},
        {"empty", "", 0},
        {"a header alone", "TZif2", 0},
        {"more changes than data", ZoneFile({{1700000000, 0}}, {3600}, 1000000), 0},
        {"changes out of order", ZoneFile({{1710000000, 1}, {1700000000, 0}}, {3600, 7200}, 2), 0},
        {"a type that does not exist", ZoneFile({{1700000000, 9}}, {3600}, 1), 0},
        {"a second block that is cut", [] {
             std::string file = ZoneFile({}, {3600}, 0);
             file[4] = '2';
             return file + "TZif2";
         }(), 0},
    };
    tvn::testfiles::ScopedEnvironment environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment.Set("TZ", folder.Write(std::string(c.name) + ".tzif", c.file).string());
        EXPECT_EQ(UtcToLocalWallClock(summer) - summer, c.offset);
        EXPECT_EQ(LocalWallClockToUtc(summer + c.offset), summer);
    }
    const std::string pipe = folder.Narrow("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& tz : {pipe, std::string("/dev/zero"), folder.Narrow()}) {
        SCOPED_TRACE(tz);
        environment.Set("TZ", tz);
        EXPECT_EQ(UtcToLocalWallClock(summer), summer);
    }
}

} // namespace
