/*
 * Drives the main window through an online account's creation, login and logout, on a profile made
 * in a temporary folder. The first test lets a plug-in library answer the account dialog, then
 * reads the stored settings, the menu and the trace files; the second sends the window login and
 * logout notices and counts the items of its bar. Much of what they set is process-wide: the
 * profile manager, the window's static queries, the action manager, the application and the
 * provider override. Each is put back at the end, after the window that uses it is gone.
 */
#include "tessaro/ui/main_window/ihm_dlg.h"

#include "platform/places/places.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Joins the contents of all regular files below the folder, in no particular order, which is
// enough for searching. Errors go into the error code instead of being thrown: a missing folder
// gives an empty string, and a failing step ends the walk with what was read so far.
std::string ReadAll(const fs::path& folder) {
    std::string all;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_regular_file(error))
            continue;
        std::ifstream in(entry->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// A profile of its own in a temporary folder, current for the test.
class OnlineTest : public ::testing::Test {
protected:
    // The environment is redirected before the profile manager exists, so configuration looked up
    // from then on falls inside the temporary folder.
    OnlineTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        // No campaign, and no query to the update service.
        CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
    }
    // Members are destroyed after this body, so the profile manager goes while the rules it was
    // given and its folder still exist.
    ~OnlineTest() override {
        CIHMDlg::SetMarketingQuery(nullptr);
        tvnSync::CProfileManager::DeleteInstance();
    }

    // Declared first, so the folder is there before the other members and is the last of them to
    // go.
    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
};

TEST_F(OnlineTest, AnAccountMadeThroughThePlugInIsStoredAndItsPasswordNeverTraced) {
    tvnSync::IProfile* profile = profile_;
    const fs::path& rootPath = root_.path();
    ASSERT_NE(profile, nullptr);

    // The fake plug-in answers the account dialog with "newuser" and "s3cret-pw".
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    // Loading one library file twice gives the same copy, so a reset through this handle also
    // holds for a later load of that file.
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    // Lives outside the inner block, since SetApplication keeps pointing at it until the last line
    // of the test.
    IApplication application;
    application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    SetApplication(&application);
    SetUpdateOnlineProviderForTests(0);
    const fs::path trace = rootPath / "trace";
    fs::create_directories(trace);
    TraceCreate((trace / "tessaro.log").u16string());
    TraceSetLevel(100);
    {
        tessaro::testing::EnglishTexts texts;
        platform::testing::TestDriver driver;
        ActionManager controller;
        gActionManager = &controller;
        controller.SetOnlineSettingsFolder(profile->GetOnlineDataPath());
        // An account of the current provider: nothing to migrate.
        ASSERT_FALSE(controller.WriteOnlineSettings(u"me", u"old", true, true, 2));
        // The override moves from 0 to 2, the same number as the last argument of
        // WriteOnlineSettings above, which makes the stored account one of the current provider.
        SetUpdateOnlineProviderForTests(2);
        controller.KessaroMigration();
        ASSERT_FALSE(controller.IsKessaroMigrationPending());
        WindowsManager manager;
        manager.Initialize(nullptr, nullptr, profile->GetDB());
        CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        // Then the online options are asked for.
        driver.WhenDialogAppears(565, IDCANCEL);
        // Dialog 565 appears during this call, so its answer had to be scripted beforehand. It is
        // cancelled, yet the account must be stored all the same, as the checks below show.
        dialog.OnOnlineCreateAccount();
        EXPECT_TRUE(driver.UnexpectedDialogs().empty());
        EXPECT_EQ(driver.DialogsShown(), std::vector<int>{565});
        std::u16string login, password;
        bool loggedIn = false, onRequestOnly = false;
        int provider = -1;
        // False is the answer for success; the strings and flags checked next are filled by this
        // call.
        ASSERT_FALSE(controller.ReadOnlineSettings(login, password, loggedIn, onRequestOnly, provider));
        EXPECT_TRUE(login == u"newuser");
        EXPECT_TRUE(password == u"s3cret-pw");
        EXPECT_TRUE(loggedIn);
        // Logged in on the home page: the online entries are offered.
        EXPECT_EQ(dialog.MainMenu().GetMenuState(32865, MF_BYCOMMAND) & MF_GRAYED, 0u);
        dialog.DestroyWindow();
        CIHMDlg::SetHomePageQuery(nullptr);
        gActionManager = nullptr;
    }
    // The trace is ended before its files are read, so that nothing is still being written to
    // them.
    TraceDestroy();
    const std::string traced = ReadAll(trace);
    // Proves that the trace really recorded the command; with an empty log the search for the
    // password would pass without meaning anything.
    EXPECT_NE(traced.find("OnOnlineCreateAccount"), std::string::npos);
    EXPECT_EQ(traced.find("s3cret-pw"), std::string::npos);
    SetUpdateOnlineProviderForTests(std::nullopt);
    SetApplication(nullptr);
}

TEST_F(OnlineTest, TheLoggedInItemsComeOnceAndGoWithTheLogout) {
    tvnSync::IProfile* profile = profile_;
    {
        tessaro::testing::EnglishTexts texts;
        platform::testing::TestDriver driver;
        WindowsManager manager;
        manager.Initialize(nullptr, nullptr, profile->GetDB());
        // Set before the window is created and cleared after it is destroyed, so the window has
        // this query for its whole life.
        CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        ASSERT_NE(dialog.Bar().GetSafeHwnd(), nullptr);
        // The home page shows the online folder: no account yet.
        ASSERT_EQ(dialog.Bar().ItemCount(), 1);
        EXPECT_EQ(dialog.Bar().ItemValue(0), 1001u);
        // The notice comes twice on purpose: the bar must hold four items, 1002 to 1005, after
        // both, with 1001 replaced and no second set appended.
        for (int round = 0; round < 2; ++round)
            dialog.SendMessage(WM_OB_LOGIN_SUCCESS, 0, 1);
        ASSERT_EQ(dialog.Bar().ItemCount(), 4);
        EXPECT_EQ(dialog.Bar().ItemValue(0), 1002u);
        EXPECT_EQ(dialog.Bar().ItemValue(3), 1005u);
        dialog.SendMessage(WM_OB_LOGOUT_SUCCESS, 0, 0);
        ASSERT_EQ(dialog.Bar().ItemCount(), 1);
        EXPECT_EQ(dialog.Bar().ItemValue(0), 1001u);
        // In another view the notices change nothing.
        dialog.OnMydocuments(1);
        dialog.SendMessage(WM_OB_LOGIN_SUCCESS, 0, 1);
        // The same login notice that offers this entry on the home page leaves it greyed here.
        EXPECT_EQ(dialog.MainMenu().GetMenuState(32865, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        dialog.DestroyWindow();
        CIHMDlg::SetHomePageQuery(nullptr);
    }
}

} // namespace
