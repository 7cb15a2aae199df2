/*
 * Runs the shell helpers against a made-up home in a temporary folder, a scripted opener and real
 * child processes. ShellHelpersTest redirects the environment before each test and resets the
 * process-wide overrides afterwards; ShellOpenTest adds an opener that logs what it was given.
 * Expected folders are built as Linux paths and passed through WindowsForm, so they are compared
 * in the form the helpers return.
 */
#include "tessaro/toolbox/shell_helpers.h"

#include "platform/places/places.h"
#include "platform/win32/system_info.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

std::u16string WindowsForm(const fs::path& path) {
    return platform::ToWindowsPath(path);
}

// Pointing the home and XDG variables at the temporary folder keeps the real user's folders out of
// the results.
class ShellHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Set("HOME", (temp.path() / "home").string());
        environment.Set("XDG_CONFIG_HOME", (temp.path() / "config").string());
        environment.Set("XDG_DATA_HOME", (temp.path() / "data").string());
        // Cleared so that values from the session running the tests cannot decide the outcome.
        for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_PICTURES_DIR",
                                 "XDG_MUSIC_DIR", "XDG_VIDEOS_DIR"}) {
            environment.Set(name, std::nullopt);
        }
        // Music has no entry here, so its expected folder, home/Music, exercises the default;
        // Pictures is an absolute path outside the home folder.
        temp.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                                            "XDG_VIDEOS_DIR=\"$HOME/Films\"\n"
                                            "XDG_PICTURES_DIR=\"/srv/pictures\"\n");
    }
    // The version and opener overrides are global and would leak into later tests in the same
    // process.
    void TearDown() override {
        platform::SetWindowsVersionForTests();
        SetShellOpenerForTests({});
    }

    // Declared before environment and so destroyed after it: the variables are restored before the
    // folder they point to disappears.
    TemporaryFolder temp;
    ScopedEnvironment environment;
};

// --- Special folders ------------------------------------------------------------

TEST_F(ShellHelpersTest, SpecialFoldersAreTheDesktopsFolders) {
    const fs::path home = temp.path() / "home";
    const std::pair<int, fs::path> cases[] = {
        {CSIDL_PERSONAL, home / "Papers"},
        {CSIDL_MYVIDEO, home / "Films"},
        {CSIDL_MYPICTURES, "/srv/pictures"},
        {CSIDL_MYMUSIC, home / "Music"},
        {CSIDL_PROFILE, home},
        {CSIDL_APPDATA, temp.path() / "config"},
        {CSIDL_LOCAL_APPDATA, temp.path() / "data"},
        {CSIDL_FAVORITES, temp.path() / "data" / platform::ProgramName() / "Favorites"},
    };
    for (const auto& [id, folder] : cases) {
        std::u16string path;
        EXPECT_EQ(GetSpecialFolderPath(path, id), TRUE) << id;
        EXPECT_EQ(path, WindowsForm(folder)) << id;
    }
    std::u16string untouched = u"before";
    EXPECT_EQ(GetSpecialFolderPath(untouched, 0x7F), FALSE);
    EXPECT_EQ(untouched, u"before");
}

TEST_F(ShellHelpersTest, UserHomeFolderDependsOnTheWindowsVersion) {
    std::u16string path;
    EXPECT_EQ(GetUserHomeFolder(path), TRUE);
    EXPECT_EQ(path, WindowsForm(temp.path() / "home"));

    // Major version 5 takes the documents branch, which fills path and still answers FALSE.
    platform::SetWindowsVersionForTests({5, 1, 2600, VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(GetUserHomeFolder(path), FALSE);
    EXPECT_EQ(path, WindowsForm(temp.path() / "home/Papers"));
}

// --- Firefox bookmarks ------------------------------------------------------------

TEST_F(ShellHelpersTest, FirefoxBookmarksAreTakenFromTheFirstDefaultProfileThatHasThem) {
    const fs::path profiles = temp.path() / "home/.mozilla/firefox";
    // A matching profile without the file must be passed over, while "other" has the file but
    // lacks "default" in its name; one answer is right whatever order the folders are listed in.
    fs::create_directories(profiles / "abc123.default");
    temp.Write("home/.mozilla/firefox/xyz789.default-release/bookmarks.html", "<DL>");
    temp.Write("home/.mozilla/firefox/other/bookmarks.html", "<DL>");
    std::u16string path;
    EXPECT_EQ(GetFirefoxBookmarksPath(path), 0);
    EXPECT_EQ(path, WindowsForm(profiles / "xyz789.default-release/bookmarks.html"));
}

TEST_F(ShellHelpersTest, FirefoxBookmarksMissingLeavesTheLastCandidate) {
    // The profile folder does not exist yet, so nothing is tried and path stays as it was.
    std::u16string path = u"before";
    EXPECT_EQ(GetFirefoxBookmarksPath(path), CodeFirefoxBookmarksNotFound);
    EXPECT_EQ(path, u"before");

    const fs::path profiles = temp.path() / "home/.mozilla/firefox";
    fs::create_directories(profiles / "abc123.default");
    EXPECT_EQ(GetFirefoxBookmarksPath(path), CodeFirefoxBookmarksNotFound);
    EXPECT_EQ(path, WindowsForm(profiles / "abc123.default/bookmarks.html"));
}

// --- Opening documents ----------------------------------------------------------------

class ShellOpenTest : public ShellHelpersTest {
protected:
    // The script appends its first argument as a line to the log, then exits with 3 for .noapp and
    // 0 otherwise, so a test steers success by the file name.
    void SetUp() override {
        ShellHelpersTest::SetUp();
        // Records each argument; documents of the ".noapp" kind have no program.
        const fs::path opener =
            temp.Write("bin/opener", "#!/bin/sh\n"
                                     "printf '%s\\n' \"$1\" >> \"" +
                                         Log().string() +
                                         "\"\n"
                                         "case \"$1\" in *.noapp) exit 3;; esac\n"
                                         "exit 0\n");
        fs::permissions(opener, fs::perms::owner_all);
        SetShellOpenerForTests(opener);
    }
    fs::path Log() const { return temp.path() / "opened.log"; }
};

// The log shows the calls in order: the letter opens at once, data.noapp fails with 3, and its
// folder docs follows.
TEST_F(ShellOpenTest, OpensTheDocumentOrElseItsFolder) {
    const fs::path document = temp.Write("docs/letter.txt", "x");
    const fs::path orphan = temp.Write("docs/data.noapp", "x");
    EXPECT_EQ(ShellOpenOrExplore(WindowsForm(document)), -1);
    EXPECT_EQ(ShellOpenOrExplore(WindowsForm(orphan)), 1);
    EXPECT_EQ(ReadWholeFile(Log()), document.string() + "\n" + orphan.string() + "\n" +
                                        (temp.path() / "docs").string() + "\n");
}

TEST_F(ShellOpenTest, PassesThePathAsOneArgumentWithoutAShell) {
    const fs::path document = temp.Write("docs/a;touch pwned $(touch pwned2) `x`.txt", "x");
    EXPECT_EQ(ShellOpenOrExplore(WindowsForm(document)), -1);
    EXPECT_EQ(ReadWholeFile(Log()), document.string() + "\n");
    // Had a shell parsed the name, touch would have left one of these files behind.
    EXPECT_FALSE(fs::exists(temp.path() / "docs/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(ShellOpenTest, ARelativeNameThatStartsWithADashIsNoOption) {
    EXPECT_EQ(ShellOpenOrExplore(u"--help.txt"), -1);
    EXPECT_EQ(ReadWholeFile(Log()), "./--help.txt\n");
}

// Neither launch can succeed here, so the checked variant would give 0; ShellOpenOrExplore turns
// that into 1.
TEST_F(ShellOpenTest, AMissingOpenerFallsBackToTheFolder) {
    SetShellOpenerForTests(temp.path() / "bin/no-such-opener");
    EXPECT_EQ(ShellOpenOrExplore(WindowsForm(temp.path() / "docs/letter.txt")), 1);
}

// --- Processes -----------------------------------------------------------------------

// Copies of a program under a name of the test's own, running until the end
// of the test.
class RunningCopies {
public:
    RunningCopies(const fs::path& program, int count) {
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
        const std::string path = program.string();
        // Each copy sleeps for 300 seconds, enough to outlast the test; failed spawns are left
        // out, so size tells how many were started.
        for (int i = 0; i < count; ++i) {
            char* arguments[] = {const_cast<char*>(path.c_str()), const_cast<char*>("300"),
                                 nullptr};
            pid_t child = 0;
            if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environ) == 0)
                children_.push_back(child);
        }
    }
    // waitpid reaps each killed child, so no zombie lingers in the process list for a later count.
    ~RunningCopies() {
        for (pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    std::size_t size() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

TEST_F(ShellHelpersTest, ProcessCountMatchesNamesWhateverTheirCase) {
    // The process id keeps parallel runs of this test from counting each other's copies.
    const std::string name = "TessaroProbe" + std::to_string(::getpid());
    RunningCopies copies(temp.path() / name, 2);
    ASSERT_EQ(copies.size(), 2u);
    const std::u16string asWritten(name.begin(), name.end());
    std::u16string upper = asWritten;
    for (char16_t& c : upper)
        c = static_cast<char16_t>(std::toupper(c));
    EXPECT_EQ(GetProcessCount(asWritten), 2);
    EXPECT_EQ(GetProcessCount(upper), 2);
    // Dropping four characters leaves AROPROBE and the id, which still matches inside the lowered
    // name.
    EXPECT_EQ(GetProcessCount(upper.substr(4)), 2);
    EXPECT_EQ(GetProcessCount(asWritten + u"-not-running"), 0);
}

} // namespace
