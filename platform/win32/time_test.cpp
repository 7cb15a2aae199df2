#include "platform/win32/time.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvn::testfiles::ScopedEnvironment;

// Pins the clock and the time zone for one test.
class PinnedTime : public ::testing::Test {
protected:
    void TearDown() override { platform::SetTimeSourceForTests(nullptr); }
    static void StandAt(std::int64_t utcMilliseconds) {
        platform::SetTimeSourceForTests([utcMilliseconds] { return utcMilliseconds; });
    }
    void UseZone(const char* zone) { environment_.Set("TZ", zone); }

private:
    ScopedEnvironment environment_;
};

// 2024-02-29 23:59:59.987 UTC, a Thursday.
constexpr std::int64_t leapDayEvening = 1709251199987;

TEST_F(PinnedTime, SystemTimeSplitsTheSourceIntoCalendarFields) {
    StandAt(leapDayEvening);
    SYSTEMTIME time{};
    GetSystemTime(&time);
    EXPECT_EQ(time.wYear, 2024);
    EXPECT_EQ(time.wMonth, 2);
    EXPECT_EQ(time.wDay, 29);
    EXPECT_EQ(time.wDayOfWeek, 4);
    EXPECT_EQ(time.wHour, 23);
    EXPECT_EQ(time.wMinute, 59);
    EXPECT_EQ(time.wSecond, 59);
    EXPECT_EQ(time.wMilliseconds, 987);

    FILETIME fileTime{};
    GetSystemTimeAsFileTime(&fileTime);
    const std::uint64_t ticks =
        (std::uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
    EXPECT_EQ(ticks, 133537247999870000ull);
}

// Callers that keep a reading between ticks learn when a replaced source stands in.
TEST_F(PinnedTime, AReplacedSourceIsKnownAsSuchUntilTheRealClockIsBack) {
    EXPECT_FALSE(platform::TimeSourceReplaced());
    StandAt(leapDayEvening);
    EXPECT_TRUE(platform::TimeSourceReplaced());
    platform::SetTimeSourceForTests(nullptr);
    EXPECT_FALSE(platform::TimeSourceReplaced());
}

TEST_F(PinnedTime, LocalTimeFollowsTheTimeZoneSetAtRunTime) {
    StandAt(leapDayEvening);
    UseZone("UTC0");
    SYSTEMTIME time{};
    GetLocalTime(&time);
    EXPECT_EQ(time.wDay, 29);
    EXPECT_EQ(time.wHour, 23);

    // Two hours east of UTC the same instant is already the first of March.
    UseZone("EET-2");
    GetLocalTime(&time);
    EXPECT_EQ(time.wMonth, 3);
    EXPECT_EQ(time.wDay, 1);
    EXPECT_EQ(time.wHour, 1);
    EXPECT_EQ(time.wMilliseconds, 987);
}

TEST_F(PinnedTime, InstantsBefore1970KeepAPositiveMillisecondPart) {
    StandAt(-1);
    UseZone("UTC0");
    SYSTEMTIME time{};
    GetLocalTime(&time);
    EXPECT_EQ(time.wYear, 1969);
    EXPECT_EQ(time.wSecond, 59);
    EXPECT_EQ(time.wMilliseconds, 999);
}

// Starts lie in the past by whole seconds, so the answers hold however slowly
// the test runs (up to a second of slack).
TEST(MillisecondsLeft, WhatIsLeftOfAWait) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    EXPECT_EQ(platform::MillisecondsLeft(now - hours(1), INFINITE), INFINITE);
    EXPECT_EQ(platform::MillisecondsLeft(now - seconds(5), 1000), 0u);
    EXPECT_EQ(platform::MillisecondsLeft(now - seconds(5), 5000), 0u);
    EXPECT_EQ(platform::MillisecondsLeft(now, 0), 0u);
    const DWORD left = platform::MillisecondsLeft(now - seconds(2), 10000);
    EXPECT_LE(left, 8000u);
    EXPECT_GT(left, 7000u);
}

TEST(TickCount, NeverRunsBackwards) {
    const ULONGLONG first = GetTickCount64();
    Sleep(1);
    EXPECT_GE(GetTickCount64(), first);
}

} // namespace
