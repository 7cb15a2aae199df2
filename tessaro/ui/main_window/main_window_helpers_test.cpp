/*
 * Checks the functions behind the main window without opening one: which temporary folder may be
 * purged, whether a Firefox profile is in use, how dropped paths are grouped, how local days
 * become ranges of seconds, how secret text is wiped and how catalogue references become markup.
 * The folder and lock cases work on real directories and symbolic links. The calendar cases depend
 * on the process's time zone, so TimeZoneScope must be alive before Noon or a range function is
 * called. The catalogue cases change the language of a shared object and put language 1 back at
 * the end.
 */
#include "tessaro/ui/main_window/main_window_helpers.h"

#include "tessaro/app_services/localization.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(TempFolderTest, OnlyAFolderStrictlyInsideTheProfileIsPurged) {
    tvn::testfiles::TemporaryFolder root;
    const fs::path profile = root.path() / "TolvaneData" / "Home";
    fs::create_directories(profile / "Temp");
    fs::create_directories(root.path() / "elsewhere");
    // By its spelling this path lies under the profile, so only a check that resolves links can
    // refuse it.
    fs::create_symlink(root.path() / "elsewhere", profile / "Linked");
    struct Case {
        fs::path temp;
        bool purgeable;
    } cases[] = {
        {profile / "Temp", true},
        {profile, false},                              // the profile folder itself
        {profile / "Temp" / ".." / "..", false},       // climbs out
        {root.path() / "elsewhere", false},            // outside
        {profile / "Linked", false},                   // a link leading out
        {fs::path(), false},                           // no temporary path
        {root.path() / "TolvaneData" / "HomeX", false}, // a neighbour sharing the prefix
    };
    for (const Case& c : cases)
        EXPECT_EQ(TempFolderIsPurgeable(c.temp, profile), c.purgeable) << c.temp;
    // With no profile path nothing counts as inside it, not even the folder the table accepts.
    EXPECT_FALSE(TempFolderIsPurgeable(profile / "Temp", fs::path()));
}

TEST(FirefoxGuardTest, AProfileLockNamingALiveProcessCountsAsRunning) {
    tvn::testfiles::TemporaryFolder firefox;
    const fs::path profile = firefox.path() / "abcd.default-release";
    fs::create_directories(profile);
    EXPECT_FALSE(FirefoxProfileIsLocked(profile));
    // Firefox's own lock form on Linux: a link to "address:+pid".
    fs::create_symlink("127.0.1.1:+" + std::to_string(::getpid()), profile / "lock");
    // The pid in the link is the test's own, so the process is certain to be alive during the
    // check. The link's target is text to be parsed, not a file that exists.
    EXPECT_TRUE(FirefoxProfileIsLocked(profile));
    EXPECT_TRUE(FirefoxIsRunning(firefox.path()));

    // A lock left by a process that ended is stale.
    const pid_t child = ::fork();
    // The child leaves through _exit so that it runs none of the exit handlers copied from the
    // test program. The parent then reaps it: an unreaped child would still hold its pid and could
    // look alive.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Creating a link fails when the name is taken, so the first lock goes before the second is
    // made.
    fs::remove(profile / "lock");
    fs::create_symlink("127.0.1.1:+" + std::to_string(child), profile / "lock");
    EXPECT_FALSE(FirefoxProfileIsLocked(profile));
}

TEST(DroppedFilesTest, FilesFromSeveralFoldersKeepTheirFoldersAndLongPathsStayWhole) {
    std::u16string deep = u"C:\\home";
    // Each turn adds 26 characters, so the path grows to 7 + 40 * 26 = 1047, past the 1000
    // asserted below.
    for (int i = 0; i < 40; ++i)
        deep += u"\\folder with a long name " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    const std::vector<std::u16string> dropped = {
        u"C:\\home\\docs\\a.txt", deep + u"\\deep.txt", u"C:\\home\\docs\\b.txt", u"C:\\home\\pics\\c.png",
    };
    ASSERT_GT(deep.size(), 1000u);
    const auto selections = GroupDroppedFiles(dropped);
    ASSERT_EQ(selections.size(), 3u);
    // Groups come in the order their folders first appear, so b.txt joins the first group although
    // another path stood between. Several files give the folder followed by bare names; a single
    // file gives its full path alone.
    EXPECT_EQ(selections[0], (std::list<std::u16string>{u"C:\\home\\docs", u"a.txt", u"b.txt"}));
    EXPECT_EQ(selections[1], (std::list<std::u16string>{deep + u"\\deep.txt"}));
    EXPECT_EQ(selections[2], (std::list<std::u16string>{u"C:\\home\\pics\\c.png"}));
    EXPECT_TRUE(GroupDroppedFiles({u"", u"noseparator", u"C:\\ends\\"}).empty());
}

// Keeps TZ changed for its lifetime. The C library is told through tzset, since localtime_r need
// not reread the variable itself.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) : environment_(std::make_unique<tvn::testfiles::ScopedEnvironment>()) {
        environment_->Set("TZ", std::string(zone));
        ::tzset();
    }
    ~TimeZoneScope() {
        // The environment change must end before tzset reads TZ again; a plain member would be
        // destroyed only after this body.
        environment_.reset();
        ::tzset();
    }

private:
    std::unique_ptr<tvn::testfiles::ScopedEnvironment> environment_;
};

// Local noon of a day, by the zone's rule.
long long Noon(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    // Minus one lets the zone's rule decide about summer time. A fixed 0 would turn a June noon in
    // Paris into 13:00 on the clock.
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

TEST(CalendarRangeTest, DaysAroundTheClockChangesFollowTheZonesRule) {
    TimeZoneScope zone("Europe/Paris");
    struct Case {
        int month, day;
        long long length; // seconds from midnight to the last second, plus one
    } cases[] = {
        {3, 29, 23 * 3600}, // 2026-03-29: the clocks go forward
        {10, 25, 25 * 3600}, // 2026-10-25: the clocks go back
        {6, 15, 24 * 3600},
        {1, 10, 24 * 3600},
    };
    for (const Case& c : cases) {
        const long long noon = Noon(2026, c.month, c.day);
        // The same noon at both ends asks for one whole day. The last second belongs to the range,
        // hence the plus one in the length: 23 * 3600 = 82800 for the spring change.
        const LocalPeriod period = LocalDayRange(noon, noon);
        EXPECT_EQ(period.last - period.first + 1, c.length) << c.month << "/" << c.day;
        std::time_t first = static_cast<std::time_t>(period.first);
        std::tm local{};
        localtime_r(&first, &local);
        EXPECT_EQ(local.tm_hour, 0);
        EXPECT_EQ(local.tm_mday, c.day);
        EXPECT_EQ(LocalMidnight(noon), period.first);
    }
    // A week across the spring change: 7 days less one hour.
    const LocalPeriod week = LocalDayRange(Noon(2026, 3, 26), Noon(2026, 4, 1));
    EXPECT_EQ(week.last - week.first + 1, 7 * 86400 - 3600);
}

TEST(SecretBufferTest, TheBufferIsZeroedWhenWipedAndNeverOverruns) {
    WipedBuffer buffer(8);
    buffer.Assign(u"secret-password-longer-than-eight");
    // Eight units hold seven characters and the terminator, so the text is cut after "secret-".
    EXPECT_EQ(buffer.Text(), u"secret-");
    EXPECT_EQ(buffer.data()[7], u'\0');
    buffer.Wipe();
    for (std::size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer.data()[i], u'\0');
    std::u16string text = u"hunter2";
    WipeText(text);
    EXPECT_TRUE(text.empty());
}

// Catalogue texts go into a page as text: markup characters escaped, line breaks
// kept; what is no catalogue reference stays as written.
TEST(CatalogueTextsTest, EachReferenceBecomesItsTextEscapedAndOthersStayAsWritten) {
    GetLocalization().SetLanguage(1);
    const struct {
        std::string markup;
        std::string expected;
    } cases[] = {
        {"<p>{{361}}</p>", "<p>Time  &amp; Expenses</p>"},
        {"{{903}}", "Please provide a valid profile name.<br><br>A profile name cannot be empty nor contain any of "
                    "the following characters:<br>   \\ / : * ? &quot; &lt; &gt; \\."},
        {"{{name}} {{}} {{12345678}} {{1619", "{{name}} {{}} {{12345678}} {{1619"},
        {"a{{1619}}b{{1619}}", "aWelcomebWelcome"},
    };
    // Named, empty, eight-digit and unclosed references must come back unchanged, and two
    // references in one string are both replaced.
    for (const auto& c : cases)
        EXPECT_EQ(WithCatalogueTexts(c.markup), c.expected) << c.markup;
    // The Japanese text ends with a blank, which a link would underline.
    GetLocalization().SetLanguage(6);
    EXPECT_EQ(WithCatalogueTexts("<a>{{1558}}</a>"), "<a>\u4eca\u3059\u3050\u540c\u671f</a>");
    GetLocalization().SetLanguage(1);
}

} // namespace
