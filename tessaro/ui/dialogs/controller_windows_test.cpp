#include "tessaro/ui/dialogs/controller_windows.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/shell/file_dialog.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"
#include "tessaro/ui/dialogs/splash_screen.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class ControllerWindowsTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

TEST_F(ControllerWindowsTest, EachRegistersItselfForItsLife) {
    {
        ControllerDialogs dialogs;
        CopyWindows windows;
        EXPECT_EQ(RegisteredControllerDialogs(), &dialogs);
        EXPECT_EQ(RegisteredCopyWindows(), &windows);
    }
    EXPECT_EQ(RegisteredControllerDialogs(), nullptr);
    EXPECT_EQ(RegisteredCopyWindows(), nullptr);
}

TEST_F(ControllerWindowsTest, TheQuestionOffersDoNotAskAgainAndTellsItsState) {
    ControllerDialogs dialogs;
    for (bool tick : {false, true}) {
        bool boxShown = false;
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            HWND check = GetDlgItem(box, MessageCheckBox);
            boxShown = IsWindowVisible(check) != FALSE;
            if (tick)
                driver_.ClickItem(box, MessageCheckBox);
            for (int button : {MessageLeftButton, MessageMiddleButton, MessageRightButton})
                if (CDisplayMessage::ResultOf(4, button) == 6 && driver_.ClickItem(box, button))
                    return;
        });
        bool doNotAsk = !tick;
        const int answer = dialogs.AskWithDoNotAsk(u"A new version is ready. Install it?", 4, true, doNotAsk);
        EXPECT_EQ(answer, 6);
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(doNotAsk, tick);
    }
    // Nothing is asked while the program exits.
    english_.application.SetState(1);
    bool doNotAsk = true;
    EXPECT_EQ(dialogs.AskWithDoNotAsk(u"?", 4, true, doNotAsk), 8);
    EXPECT_FALSE(doNotAsk);
    english_.application.SetState(0);
}

TEST_F(ControllerWindowsTest, TheProgressWindowsShowAndGoWithTheirObjects) {
    ControllerDialogs dialogs;
    CopyWindows windows;
    HWND simple = nullptr;
    {
        std::unique_ptr<IProgress> progress = dialogs.CreateSimpleProgress(4, 2);
        auto* window = dynamic_cast<CSimpleProgressDlg*>(progress.get());
        ASSERT_NE(window, nullptr);
        simple = window->GetSafeHwnd();
        EXPECT_TRUE(IsWindowVisible(simple));
        EXPECT_TRUE(progress->ShouldContinue());
    }
    EXPECT_FALSE(IsWindow(simple));
    std::unique_ptr<IProgressWindow> copy = windows.CreateProgressWindow(8, 2);
    copy->SetBarMax(1, 10);
    copy->IncrementBar(1);
    copy->SetText(1, u"Documents");
    copy->SetText(2, u"report.txt");
    EXPECT_TRUE(copy->Progress().ShouldContinue());
    copy->StopPicture();
}

TEST_F(ControllerWindowsTest, ThePasswordPromptIsTheOneSetAndCancelsWithoutOne) {
    ControllerDialogs dialogs;
    std::u16string password = u"old";
    EXPECT_EQ(dialogs.EnterPassword(password), IDCANCEL);
    EXPECT_EQ(password, u"old");
    dialogs.SetPasswordPrompt([](std::u16string& typed) {
        typed = u"typed";
        return IDOK;
    });
    EXPECT_EQ(dialogs.EnterPassword(password), IDOK);
    EXPECT_EQ(password, u"typed");
    int loaded = 0;
    dialogs.SetSkinColoursLoader([&](int skin) { loaded = skin; });
    dialogs.InitializeSkinColours(3);
    EXPECT_EQ(loaded, 3);
}

TEST_F(ControllerWindowsTest, TheFileChooserOfTheCopyCommandsGivesTheResultForm) {
    platform::testing::TemporaryDrive drive;
    drive.MakeFile("docs/a.txt");
    drive.MakeFile("docs/b.txt");
    CopyWindows windows;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) {
        // Go to the folder first: the chooser opens on the current one.
        SetDlgItemTextW(chooser, FileDialogNameId, drive.Path("docs").c_str());
        platform::testing::PostClick(GetDlgItem(chooser, IDOK));
        driver_.RunUntilIdle();
        SetDlgItemTextW(chooser, FileDialogNameId, u"\"a.txt\" \"b.txt\"");
        platform::testing::PostClick(GetDlgItem(chooser, IDOK));
    });
    std::list<std::u16string> chosen;
    EXPECT_EQ(windows.ChooseFilesToOpen(u"Add files", true, chosen), 0);
    EXPECT_EQ(chosen, (std::list<std::u16string>{drive.Path("docs"), u"a.txt", u"b.txt"}));
}

class SplashTest : public ControllerWindowsTest {
protected:
    SplashTest() {
        CSimpleSplashScreen::SetSleepForTests([this](std::uint64_t milliseconds) {
            slept_.push_back(milliseconds);
            driver_.AdvanceClock(milliseconds);
        });
    }
    ~SplashTest() override {
        CSimpleSplashScreen::SetSleepForTests(nullptr);
        GetTolvaneSkin().UnLoadSkinLib();
    }
    std::vector<std::uint64_t> slept_;
};

TEST_F(SplashTest, TheSplashStaysAtLeastItsMinimumTime) {
    ASSERT_EQ(GetTolvaneSkin().LoadSkinLib(), 0);
    ASSERT_EQ(GetTolvaneSkin().LoadSplahScreenSkin(), 0);
    for (std::uint64_t shownFor : {1000u, 2500u, 4000u}) {
        ControllerDialogs dialogs;
        slept_.clear();
        ASSERT_TRUE(dialogs.ShowSplashScreen());
        driver_.AdvanceClock(shownFor);
        dialogs.HideSplashScreen();
        if (shownFor < SplashMinimumMilliseconds)
            EXPECT_EQ(slept_, std::vector<std::uint64_t>{SplashMinimumMilliseconds - shownFor});
        else
            EXPECT_TRUE(slept_.empty());
    }
}

TEST_F(SplashTest, ASkinTheKitRefusesLeavesTheSplashHiddenAndHidingItWaitsForNothing) {
    // The kit has not started: it paints nothing.
    ControllerDialogs dialogs;
    EXPECT_FALSE(dialogs.ShowSplashScreen());
    dialogs.HideSplashScreen();
    EXPECT_TRUE(slept_.empty());
    ControllerDialogs never;
    never.HideSplashScreen();
    EXPECT_TRUE(slept_.empty());
}

} // namespace
