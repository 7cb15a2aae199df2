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

namespace {

namespace fs = std::filesystem;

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

TEST(OnlineAccountTest, AnAccountMadeThroughThePlugInIsStoredAndItsPasswordNeverTraced) {
    tvn::testfiles::TemporaryFolder root;
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", root.Narrow("config"));
    fs::create_directories(root.path() / "profiles");
    tvnSync::RecordingStoreRules rules;
    tvnSync::CProfileManager::CreateInstance(root.Wide("profiles"), u"", rules);
    tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
    ASSERT_NE(profile, nullptr);

    // The fake plug-in answers the account dialog with "newuser" and "s3cret-pw".
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    IApplication application;
    application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    SetApplication(&application);
    SetUpdateOnlineProviderForTests(0);
    const fs::path trace = root.path() / "trace";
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
        SetUpdateOnlineProviderForTests(2);
        controller.KessaroMigration();
        ASSERT_FALSE(controller.IsKessaroMigrationPending());
        WindowsManager manager;
        manager.Initialize(nullptr, nullptr, profile->GetDB());
        CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnOnlineCreateAccount();
        EXPECT_TRUE(driver.UnexpectedDialogs().empty());
        std::u16string login, password;
        bool loggedIn = false, onRequestOnly = false;
        int provider = -1;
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
    TraceDestroy();
    const std::string traced = ReadAll(trace);
    EXPECT_NE(traced.find("OnOnlineCreateAccount"), std::string::npos);
    EXPECT_EQ(traced.find("s3cret-pw"), std::string::npos);
    SetUpdateOnlineProviderForTests(std::nullopt);
    SetApplication(nullptr);
    tvnSync::CProfileManager::DeleteInstance();
}

} // namespace
