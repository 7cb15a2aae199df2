/*
 * Drives the online options page in a test world and checks what it stored, through a fresh
 * COptionsOnline record and as raw bytes on disk. The fixture creates a profile and points the
 * controller at its store and online settings folder. The tests then create the page, put folders
 * straight into its working options and call StoreOptions without going through OK. The page is
 * destroyed before anything is read back, so the checks see what reached the files and not what
 * the page still holds.
 */
#include "tessaro/ui/setup/online_options_page.h"

#include "platform/places/places.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class OnlineFolderListTest : public ::testing::Test {
protected:
    // The order matters: the profile is created before it is asked for, and the controller has its
    // stores and settings folder before a test creates a page.
    OnlineFolderListTest() {
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"secret", u"4.0", u"", 0, 1);
        profile_ = world_.Profile();
        world_.controller->SetDB(profile_->GetDB(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        world_.controller->SetOnlineSettingsFolder(profile_->GetOnlineDataPath());
        fs::create_directories(platform::ToLinuxPath(profile_->GetOnlineDataPath()));
    }
    // A folder chosen on the page, in the program's path form.
    std::u16string Chosen(const std::u16string& name) {
        return platform::ToWindowsPath(world_.root.path() / "home") + u"\\" + name;
    }
    static void Choose(COptionsOnlineDlg& page, const std::u16string& id) {
        tvnItem::CFolder folder;
        folder.SetcItemType(512);
        folder.SetcId(id);
        folder.SetcSync(tvnSync::FolderSelectedForSync);
        page.GetWorkingOptions().AddFolder(&folder);
    }

    // Declared first, so it is built before the driver and destroyed after it.
    setup_testing::SetUpWorld world_;
    platform::testing::TestDriver driver_;
    tvnSync::IProfile* profile_ = nullptr;
};

// If a name were split at ";", "notes;2024" would come back as two folders and "trailing;" as
// "trailing". Both are expected to be left out of the stored list, while "plain" is kept.
TEST_F(OnlineFolderListTest, AFolderWhoseNameHoldsTheListSeparatorNeverComesBackAsOtherFolders) {
    COptionsOnlineDlg page;
    ASSERT_TRUE(page.Create(COptionsOnlineDlg::IDD));
    for (const char16_t* name : {u"notes;2024", u"trailing;", u"plain"})
        Choose(page, Chosen(name));
    page.StoreOptions();
    page.DestroyWindow();

    // The stored list names only folders that were chosen: "notes" and "2024" were not.
    COptionsOnline record(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    EXPECT_EQ(record.GetFolderList(), (std::list<std::u16string>{Chosen(u"plain")}));
}

TEST_F(OnlineFolderListTest, TheAccountAndTheChosenFoldersReachNeitherTheTraceNorTheFilesInClear) {
    ASSERT_FALSE(world_.controller->WriteOnlineSettings(u"login-Secret1", u"pw-Secret2", true, true, 2));
    const fs::path trace = world_.root.path() / "trace.log";
    TraceCreate(platform::ToWindowsPath(trace));
    TraceSetLevel(100);
    {
        COptionsOnlineDlg page;
        ASSERT_TRUE(page.Create(COptionsOnlineDlg::IDD));
        Choose(page, Chosen(u"Secret3"));
        page.SetDlgItemText(1021, u".Secret4");
        // The automatic start changes too, so the account's file is written back.
        page.CheckDlgButton(1013, BST_CHECKED);
        page.StoreOptions();
        page.DestroyWindow();
    }
    TraceDestroy();
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    // Texts on disk are UTF-16: a name's first letters in either width are looked for.
    std::vector<std::string> written{read(trace)};
    EXPECT_NE(written.front().find("HasChanges"), std::string::npos) << "the page was traced";
    for (const auto& entry : fs::recursive_directory_iterator(world_.root.path()))
        if (entry.is_regular_file() && entry.path() != trace)
            written.push_back(read(entry.path()));
    for (const std::string& text : written) {
        for (const char* secret : {"Secret1", "Secret2", "Secret3", "Secret4"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
            // The length 12 is given because the text holds zero bytes, at which a plain C string
            // would end after "S". Six letters take two bytes each, and secret[6] adds the digit
            // that tells the four apart.
            EXPECT_EQ(text.find(std::string("S\0e\0c\0r\0e\0t\0", 12) + secret[6]), std::string::npos) << secret;
        }
    }
    // All still read back.
    COptionsOnline record(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    EXPECT_EQ(record.GetFolderList(), (std::list<std::u16string>{Chosen(u"Secret3")}));
    EXPECT_TRUE(record.GetCustomExtensionText() == u"Secret4");
    std::u16string login, password;
    // requestOnly starts as true, the value written above, so false at the end can come only from
    // the page's changed automatic start.
    bool loggedIn = false, requestOnly = true;
    int provider = 0;
    ASSERT_FALSE(world_.controller->ReadOnlineSettings(login, password, loggedIn, requestOnly, provider));
    EXPECT_TRUE(login == u"login-Secret1" && password == u"pw-Secret2");
    EXPECT_FALSE(requestOnly);
}

} // namespace
