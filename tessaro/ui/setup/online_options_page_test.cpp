#include "tessaro/ui/setup/online_options_page.h"

#include "platform/places/places.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/items/folder.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class OnlineFolderListTest : public ::testing::Test {
protected:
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

    setup_testing::SetUpWorld world_;
    platform::testing::TestDriver driver_;
    tvnSync::IProfile* profile_ = nullptr;
};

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

} // namespace
