/*
 * Checks the launchers and the facade by replacing the browsers with small shell scripts that
 * record their arguments in a file. The fixture registers the scripts through SetBrowserProgram
 * and makes launches wait, so a test can launch, read the record and compare it at once. Because
 * the program map, the wait flag and the facade's slots are process-wide, the fixture puts them
 * back after each test.
 */
#include "tessaro/adaptors/browsers/browser_launch.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/browsers/private_browsing.h"

#include "platform/places/places.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;
namespace fs = std::filesystem;

// An address that a shell would split, expand or run.
const std::u16string kAddress = u"https://example.org/a b?x=1&y='2' \"$HOME\" `id`; echo owned";
// The expected text goes through the standard path conversion, so it does not depend on the
// conversion that the launcher uses.
const std::string kAddressUtf8 = fs::path(kAddress).string();

// Fake browsers that write how many arguments they got and each one on a line.
class FakeBrowsers : public ::testing::Test {
protected:
    // Each script writes its argument count and then each argument on a line to its own path plus
    // ".args". One address therefore gives "1", a line break, the address and a line break; an
    // address split in two would begin with "2".
    void SetUp() override {
        for (const char* name : {"ie", "firefox", "chosen"}) {
            const fs::path script = folder.Write(name, std::string("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n"));
            // The scripts are started directly, so they need the execute permission.
            fs::permissions(script, fs::perms::owner_all);
        }
        SetBrowserProgram(u"IEXPLORE.EXE", folder.path() / "ie");
        SetBrowserProgram(u"firefox.exe", folder.path() / "firefox");
        WaitForBrowsersForTests(true);
    }
    // The slots are emptied as well, so no browser object made by one test is still there in the
    // next.
    void TearDown() override {
        CDefaultBrowser::ClearBrowsers();
        SetBrowserProgram(u"IEXPLORE.EXE", {});
        SetBrowserProgram(u"firefox.exe", {});
        WaitForBrowsersForTests(false);
    }
    // What the fake browser received; empty when it was not started.
    std::string Received(const char* name) { return ReadWholeFile(folder.path() / (std::string(name) + ".args")); }
    // Given in Windows form, so the launch also passes through the path conversion in ProgramFor.
    std::u16string ChosenBrowser() { return platform::ToWindowsPath(folder.path() / "chosen"); }

    TemporaryFolder folder;
};

TEST_F(FakeBrowsers, EveryLauncherPassesTheAddressAsOneArgument) {
    CCommandLineBrowser commandLine(ChosenBrowser(), u"--private-window");
    commandLine.LaunchBrowser(kAddress);
    // The leading 1 also shows that "--private-window" was not passed on; with it the count would
    // be 2.
    EXPECT_EQ(Received("chosen"), "1\n" + kAddressUtf8 + "\n");
    CLocalInternetExplorerBrowser internetExplorer(u"");
    internetExplorer.LaunchBrowser(kAddress);
    EXPECT_EQ(Received("ie"), "1\n" + kAddressUtf8 + "\n");
    CFireFoxBrowser firefox(u"", u"");
    firefox.LaunchBrowser(kAddress);
    EXPECT_EQ(Received("firefox"), "1\n" + kAddressUtf8 + "\n");
}

TEST_F(FakeBrowsers, WithoutABrowserPathBothSlotsHoldInternetExplorer) {
    IBrowser* browser = CDefaultBrowser::GetBrowser(u"", u"");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(CDefaultBrowser::GetBrowserType(), kBrowserInternetExplorer);
    EXPECT_EQ(CDefaultBrowser::GetSystemBrowserType(), kBrowserInternetExplorer);
    CDefaultBrowser::LaunchBrowser(u"https://one.example/");
    EXPECT_EQ(Received("ie"), "1\nhttps://one.example/\n");
    CDefaultBrowser::LaunchSystemBrowser(u"https://two.example/");
    // The script overwrites its record on each start, so only the second address is left, still
    // with a count of 1.
    EXPECT_EQ(Received("ie"), "1\nhttps://two.example/\n");
    // The shared object goes once (a second delete would show under the sanitizers).
    CDefaultBrowser::ClearBrowsers();
    EXPECT_EQ(CDefaultBrowser::GetBrowserType(), 0);
}

TEST_F(FakeBrowsers, ABrowserPathOpensLinksWhileTheSystemBrowserStaysInternetExplorer) {
    CDefaultBrowser::GetBrowser(ChosenBrowser(), u"-new-tab");
    EXPECT_EQ(CDefaultBrowser::GetBrowserType(), kBrowserCommandLine);
    EXPECT_EQ(CDefaultBrowser::GetSystemBrowserType(), kBrowserInternetExplorer);
    CDefaultBrowser::LaunchBrowser(kAddress);
    EXPECT_EQ(Received("chosen"), "1\n" + kAddressUtf8 + "\n");
    // The check comes before the system browser is launched: the first link must have reached the
    // chosen program alone.
    EXPECT_EQ(Received("ie"), "");
    CDefaultBrowser::LaunchSystemBrowser(u"https://system.example/");
    EXPECT_EQ(Received("ie"), "1\nhttps://system.example/\n");
}

TEST_F(FakeBrowsers, BeforeAnyBrowserEveryOperationAnswersNeutrallyAndLaunchesNothing) {
    // Cleared explicitly, so the test holds whatever ran before it and also shows that clearing
    // empty slots does no harm.
    CDefaultBrowser::ClearBrowsers();
    CDefaultBrowser::LaunchBrowser(kAddress);
    CDefaultBrowser::LaunchSystemBrowser(kAddress);
    CDefaultBrowser::SetTempPath(u"E:\\temp");
    EXPECT_EQ(CDefaultBrowser::EnableSecureState(), 0);
    EXPECT_EQ(CDefaultBrowser::DisableSecureState(), 0);
    EXPECT_EQ(CDefaultBrowser::GetFavoritesPath(), u"");
    EXPECT_FALSE(CDefaultBrowser::IsSecured());
    EXPECT_FALSE(CDefaultBrowser::IsBrowserRunning());
    EXPECT_FALSE(CDefaultBrowser::IsSystemBrowserRunning());
    EXPECT_EQ(CDefaultBrowser::GetBrowserType(), 0);
    EXPECT_EQ(CDefaultBrowser::GetSystemBrowserType(), 0);
    EXPECT_EQ(Received("ie"), "");
    EXPECT_EQ(Received("chosen"), "");
}

// Needs no fixture, since nothing is launched here.
TEST(BrowserLaunchers, OnlyInternetExplorerHasASecureState) {
    CCommandLineBrowser commandLine(u"browser", u"");
    CFireFoxBrowser firefox(u"", u"");
    // The casts give both pointers one type, which the braced list needs to deduce its element
    // type.
    for (IBrowser* browser : {static_cast<IBrowser*>(&commandLine), static_cast<IBrowser*>(&firefox)}) {
        browser->SetTempPath(u"E:\\temp");
        EXPECT_EQ(browser->EnableSecureState(), 0);
        EXPECT_FALSE(browser->IsSecured());
        EXPECT_EQ(browser->GetFavoritesPath(), u"");
        EXPECT_EQ(browser->DisableSecureState(), 0);
    }
}

} // namespace
