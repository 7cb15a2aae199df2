/*
 * Tests the idle-time sources and GetLastInputInfo apart from any real user's input. Terminals are
 * plain files in temporary folders whose access times are set relative to a fixed instant, and the
 * login manager's answers are given as text. The last test replaces the whole source by functions;
 * since that source is shared by the process, the test restores the system's at its end.
 */
#include "platform/win32/user_input.h"

#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

namespace fs = std::filesystem;

// Passed in as the current time, so the expected idle times depend neither on the real clock nor
// on the speed of the test.
constexpr std::int64_t inputNowMs = 1'800'000'000'000;

void SetAccessTime(const fs::path& file, std::int64_t utcMs) {
    // The access time comes first, the modification time second, and UTIME_OMIT leaves that one
    // alone. For 1799999998500 the first entry is 1799999998 s and 500000000 ns.
    const timespec times[2] = {
        {static_cast<time_t>(utcMs / 1000), static_cast<long>(utcMs % 1000) * 1'000'000},
        {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(UserInput, TheNewestOfTheUsersTerminalsCounts) {
    tvn::testfiles::TemporaryFolder devices;
    struct Terminal {
        const char* name;
        std::int64_t accessedAgoMs;
    };
    // Only "pts/N" and "ttyN" are terminals; the others are not input of a user.
    const Terminal terminals[] = {{"pts/0", 600'000}, {"pts/7", 90'000},      {"tty2", 300'000},
                                  {"ttyS0", 1'000},   {"pts/ptmx", 2'000},    {"console", 3'000},
                                  {"tty", 4'000},     {"input/event3", 5'000}};
    for (const Terminal& terminal : terminals) {
        SetAccessTime(devices.Write(terminal.name, ""), inputNowMs - terminal.accessedAgoMs);
    }
    // Of the valid names, pts/7 is the newest with 90 s. The other names all carry later access
    // times, so counting any one of them would make the result smaller.
    EXPECT_EQ(platform::TerminalIdleMilliseconds(devices.path(), ::getuid(), inputNowMs), 90'000u);
    // Another user's terminals say nothing of this one.
    EXPECT_EQ(platform::TerminalIdleMilliseconds(devices.path(), ::getuid() + 1, inputNowMs),
              std::nullopt);

    // A console alone, and input stamped a little ahead of the clock.
    tvn::testfiles::TemporaryFolder console;
    SetAccessTime(console.Write("tty1", ""), inputNowMs + 500);
    EXPECT_EQ(platform::TerminalIdleMilliseconds(console.path(), ::getuid(), inputNowMs), 0u);
    tvn::testfiles::TemporaryFolder pseudoOnly;
    SetAccessTime(pseudoOnly.Write("pts/2", ""), inputNowMs - 1'500);
    EXPECT_EQ(platform::TerminalIdleMilliseconds(pseudoOnly.path(), ::getuid(), inputNowMs),
              1'500u);
    // With neither a "pts" folder nor a console the idle time is unknown, which is not the same as
    // 0.
    tvn::testfiles::TemporaryFolder empty;
    EXPECT_EQ(platform::TerminalIdleMilliseconds(empty.path(), ::getuid(), inputNowMs),
              std::nullopt);
}

TEST(UserInput, SessionIdleHintsAreReadFromTheLoginManagersAnswer) {
    struct Case {
        const char* answer;
        std::optional<std::uint64_t> idleMs;
    };
    // The hint is in microseconds, hence the factor 1000 on an instant 420 s before now.
    const std::string since = std::to_string((inputNowMs - 420'000) * 1000);
    const std::string idleSince = "IdleHint=yes\nIdleSinceHint=" + since + "\n";
    const std::string activeSince = "IdleHint=no\nIdleSinceHint=" + since + "\n";
    // In the second case the time is ignored because the session is not idle; the third has the
    // lines in the other order and no final newline.
    const Case cases[] = {
        {idleSince.c_str(), 420'000},
        {activeSince.c_str(), 0},
        {"IdleSinceHint=123\nIdleHint=no", 0},
        {"IdleHint=yes\nIdleSinceHint=0\n", std::nullopt}, // a user without sessions
        {"IdleHint=yes\nIdleSinceHint=12ab\n", std::nullopt},
        {"IdleHint=maybe\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& item : cases)
        EXPECT_EQ(platform::ParseSessionIdleHint(item.answer, inputNowMs), item.idleMs)
            << item.answer;
}

TEST(UserInput, LastInputInfoIsTheTickCountOfTheLastInput) {
    platform::SetInputIdleSourceForTests([] { return std::optional<std::uint64_t>(65'000); });
    LASTINPUTINFO info{sizeof(LASTINPUTINFO), 0};
    // Readings before and after the call enclose the one it takes itself, so dwTime must lie
    // between the two, each less 65 s.
    const ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(GetLastInputInfo(&info));
    const ULONGLONG after = GetTickCount64();
    EXPECT_GE(info.dwTime, static_cast<DWORD>(before - 65'000));
    EXPECT_LE(info.dwTime, static_cast<DWORD>(after - 65'000));

    platform::SetInputIdleSourceForTests([] { return std::optional<std::uint64_t>(); });
    EXPECT_FALSE(GetLastInputInfo(&info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // The size is checked before the source is asked, so the error changes although the source
    // still knows of no input.
    info.cbSize = 4;
    EXPECT_FALSE(GetLastInputInfo(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    platform::SetInputIdleSourceForTests(nullptr);
}

} // namespace
