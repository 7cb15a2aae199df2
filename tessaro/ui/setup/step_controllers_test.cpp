#include "tessaro/ui/setup/step_controllers.h"

#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/sync/policies.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/setup_notification.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using setup_testing::SetUpWorld;
using N = CSetUpControllerNotification;

class Listener : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CSyncNotification*>(notification))
            syncEvents.push_back(notification->GetEvent());
        if (auto* n = dynamic_cast<N*>(notification))
            buttons.push_back({n->GetBackState(), n->GetNextState()});
        if (onSync)
            onSync();
    }
    std::vector<int> syncEvents;
    std::vector<std::pair<int, int>> buttons;
    std::function<void()> onSync;
};

class StepControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"secret", u"4.0", u"", 0, 1), 0);
        profile_ = world_.Profile();
        ASSERT_NE(profile_, nullptr);
        world_.controller->SetDB(profile_->GetDB(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        // No browser's favourites, as the options step starts: the home has no favourites
        // folder, and a run that fails on it is not the first synchronisation done.
        profile_->GetSyncOption()->GetDesktopPolicy().SetBookmarkBrowser(10);
        // The files source over the home, as the program builds it at start.
        auto* files = new tvnDB::CFileDB(true);
        files->SetFilePath(world_.root.Wide("home"));
        world_.controller->SetFileDB(files);
        ASSERT_FALSE(profile_->GetSyncOption()->GetFirstSyncDone());
    }
    SetUpWorld world_;
    platform::testing::TestDriver driver_;
    tvnSync::IProfile* profile_ = nullptr;
};

TEST_F(StepControllersTest, AFirstSynchronisationIsRecordedAndSavedOnlyWhenEveryStepWentThrough) {
    struct Case {
        const char* what;
        bool mailWithoutStore; // Windows Mail chosen, but the home holds no mail store of it
    };
    // The failing run first: the flag, once set, stays.
    for (const Case& c : {Case{"the mail step fails", true}, Case{"every step goes through", false}}) {
        SCOPED_TRACE(c.what);
        profile_->GetSyncOption()->SetSyncOutlook(c.mailWithoutStore ? 3 : 0);
        profile_->GetSyncOption()->SetSyncMail(c.mailWithoutStore);
        ScriptedProgress progress;
        CSyncController controller(progress);
        Listener wizard;
        controller.AddObserver(&wizard);
        controller.StartFirstSync();
        EXPECT_EQ(controller.GetResult() == 0, !c.mailWithoutStore);
        EXPECT_EQ(profile_->GetSyncOption()->GetFirstSyncDone(), !c.mailWithoutStore);
        EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"FIRSTSYNCDONE"), c.mailWithoutStore ? 0 : 1);
        // Over either way: the wizard can be left.
        EXPECT_EQ(wizard.syncEvents, std::vector<int>{EVENT_SYNC_FINISHED});
    }
}

TEST_F(StepControllersTest, TheProgressWindowThatTheWizardClosesAtOnceStillGetsTheRunRecorded) {
    RegisterSetUpSyncController();
    CProgress window(1, 1, 0, 0, nullptr);
    ASSERT_TRUE(window.Create(165));
    window.ShowWindow(SW_SHOW);
    Listener wizard;
    std::u16string status;
    // The wizard's Open closes the window as soon as it hears the end.
    wizard.onSync = [&] {
        status = window.GetDlgItem(ProgressText)->GetWindowText();
        window.CloseWithoutAsking();
    };
    window.AttachContainer(&wizard);
    window.OnActivate();
    EXPECT_EQ(wizard.syncEvents, std::vector<int>{EVENT_SYNC_FINISHED});
    EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"FIRSTSYNCDONE"), 1);
    EXPECT_EQ(status, u"Synchronization completed.");
    RegisterSyncStepControllerMaker(nullptr);
}

TEST_F(StepControllersTest, TheWizardsActionListNamesTheFailedSourceByItsPath) {
    // Internet Explorer's favourites chosen, but the home holds no favourites folder.
    profile_->GetSyncOption()->GetDesktopPolicy().SetBookmarkBrowser(tvnSync::BrowserInternetExplorer);
    std::u16string favourites;
    ASSERT_TRUE(GetFavoritesFolder(favourites));
    RegisterSetUpSyncController();
    CProgress window(1, 1, 0, 0, nullptr);
    ASSERT_TRUE(window.Create(165));
    window.ShowWindow(SW_SHOW);
    Listener wizard;
    std::vector<std::u16string> lines;
    std::u16string status;
    wizard.onSync = [&] {
        status = window.GetDlgItem(ProgressText)->GetWindowText();
        if (auto* list = dynamic_cast<CListCtrl*>(window.GetDlgItem(ProgressLogList)))
            for (int row = 0; row < list->GetItemCount(); ++row)
                lines.push_back(list->GetItemText(row, 1));
        window.CloseWithoutAsking();
    };
    window.AttachContainer(&wizard);
    window.OnActivate();
    RegisterSyncStepControllerMaker(nullptr);
    EXPECT_EQ(wizard.syncEvents, std::vector<int>{EVENT_SYNC_FINISHED});
    EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"FIRSTSYNCDONE"), 0);
    EXPECT_TRUE(window.GetLog().HasError());
    // A line too long for the list keeps its start and its end around " ... ": the
    // temporary folder, and so the path, may be of any length.
    const auto namesThePath = [&](const std::u16string& line) {
        if (line.find(favourites) != std::u16string::npos)
            return true;
        const std::size_t cut = line.find(u" ... ");
        const std::size_t label = line.find(u" - ");
        if (cut == std::u16string::npos || label == std::u16string::npos || label > cut)
            return false;
        const std::u16string_view head =
            std::u16string_view(line).substr(label + 3, cut - label - 3);
        const std::u16string_view tail = std::u16string_view(line).substr(cut + 5);
        return !head.empty() && tail.size() >= 20 && favourites.starts_with(head) &&
               favourites.ends_with(tail);
    };
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), namesThePath))
        << platform::Utf16ToUtf8(favourites);
    // The step says the data could not be synchronised, not that it was.
    EXPECT_EQ(status, CDialogFather::MessageText(105)) << platform::Utf16ToUtf8(status);
    EXPECT_NE(status.find(u"could not synchronize your data"), std::u16string::npos);
}

// The player runs on a thread of its own: looked at for at most two seconds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    for (int tries = 0; tries < 2000 && !condition(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST_F(StepControllersTest, TheStepsBusyPictureStopsWhenTheRunEndsEitherWay) {
    struct Case {
        const char* what;
        int browser;
        int status;
    };
    // Internet Explorer's favourites fail: the home holds no favourites folder.
    for (const Case& c : {Case{"the run goes through", 10, 1576},
                          Case{"a step of it fails", tvnSync::BrowserInternetExplorer, 105}}) {
        SCOPED_TRACE(c.what);
        profile_->GetSyncOption()->GetDesktopPolicy().SetBookmarkBrowser(c.browser);
        RegisterSetUpSyncController();
        CProgress window(1, 1, 0, 0, nullptr);
        ASSERT_TRUE(window.Create(165));
        window.ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitUntil([&] { return window.Picture().IsPlaying(); }));
        Listener wizard;
        std::u16string status;
        bool playingAtTheEnd = true;
        // The wizard hears the end while the step still shows, before anyone closes it.
        wizard.onSync = [&] {
            status = window.GetDlgItem(ProgressText)->GetWindowText();
            playingAtTheEnd = window.Picture().IsPlaying();
            window.CloseWithoutAsking();
        };
        window.AttachContainer(&wizard);
        window.OnActivate();
        RegisterSyncStepControllerMaker(nullptr);
        EXPECT_EQ(status, CDialogFather::MessageText(c.status)) << platform::Utf16ToUtf8(status);
        EXPECT_FALSE(playingAtTheEnd);
    }
}

TEST_F(StepControllersTest, AFailedSynchronisationRecordsNothingAndTellsNothing) {
    world_.controller->SetCurrentDB(nullptr);
    ScriptedProgress progress;
    CSyncController controller(progress);
    Listener wizard;
    controller.AddObserver(&wizard);
    controller.StartFirstSync();
    EXPECT_NE(controller.GetResult(), 0);
    EXPECT_FALSE(profile_->GetSyncOption()->GetFirstSyncDone());
    EXPECT_TRUE(wizard.syncEvents.empty());
}

TEST_F(StepControllersTest, TheOptionsStepEnablesOrDisablesNextAndKeepsBack) {
    COptionsController controller;
    Listener wizard;
    controller.AddObserver(&wizard);
    controller.SetNextEnabled(false);
    controller.SetNextEnabled(true);
    EXPECT_EQ(wizard.buttons, (std::vector<std::pair<int, int>>{{N::BUTTON_KEEP, N::BUTTON_DISABLE},
                                                                  {N::BUTTON_KEEP, N::BUTTON_SHOW}}));
}

} // namespace
