/*
 * Checks the progress window by running it under a test driver: the fixture opens a dialog for a
 * chosen kind, and the tests click its Stop button, answer the message boxes and read the controls
 * back. The answer to a box is arranged before the click that raises it, because the box opens
 * while that click is being handled. Between them the tests cover the stop questions, the skin,
 * the moving picture, both refresh modes, the second line, application exit and EnableControls.
 */
#include "tessaro/ui/framework/simple_progress_dialog.h"

#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <memory>
#include <string>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;

class SimpleProgressDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<CSimpleProgressDlg> Open(int kind, int refreshOnStep = 1) {
        auto dialog = std::make_unique<CSimpleProgressDlg>(kind, refreshOnStep, nullptr);
        EXPECT_TRUE(dialog->Create(SimpleProgressTemplate));
        dialog->ShowWindow(SW_SHOW);
        // Handles the messages left by creation and showing, so a test starts from a settled
        // window.
        driver_.RunUntilIdle();
        return dialog;
    }
    // Asks the control itself, so it tells what has been drawn, not what the dialog has merely
    // counted.
    static int Position(HWND dialog, int bar) {
        return static_cast<int>(SendMessageW(GetDlgItem(dialog, bar), PBM_GETPOS, 0, 0));
    }
    static int Range(HWND dialog, int bar) {
        // FALSE makes PBM_GETRANGE return the upper limit; TRUE would return the lower.
        return static_cast<int>(SendMessageW(GetDlgItem(dialog, bar), PBM_GETRANGE, FALSE, 0));
    }
    static bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

    EnglishWindows english_;
    TestDriver driver_;
};

TEST_F(SimpleProgressDialogTest, EachKindAsksItsOwnStopQuestion) {
    struct Case {
        int kind;
        int question; // 0: stops without asking
    };
    // Kind 1 has no row in the dialog's table and stands for the kinds that stop without asking.
    const Case cases[] = {{4, 1337}, {8, 1336}, {16, 1347}, {32, 1345}, {64, 1344}, {128, 1337}, {256, 1337}, {1, 0}};
    for (const Case& c : cases) {
        auto dialog = Open(c.kind);
        std::u16string asked;
        if (c.question != 0) {
            // No first, then Yes.
            driver_.WhenDialogAppears(MessageBoxTemplate, MessageRightButton);
            ASSERT_TRUE(driver_.ClickItem(*dialog, SimpleProgressStopButton));
            EXPECT_TRUE(dialog->ShouldContinue()) << c.kind;
            driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
                // The text is read before the click, which closes the box.
                asked = CWnd::FromHandle(box)->GetDlgItemText(MessageTextEdit);
                driver_.ClickItem(box, MessageMiddleButton);
            });
        }
        // Taken after the refused box, so the check below counts just the second click: one box
        // for a kind with a question, none for kind 1.
        const size_t shownBefore = driver_.DialogsShown().size();
        ASSERT_TRUE(driver_.ClickItem(*dialog, SimpleProgressStopButton));
        EXPECT_FALSE(dialog->ShouldContinue()) << c.kind;
        EXPECT_TRUE(dialog->IsCancelled()) << c.kind;
        EXPECT_TRUE(dialog->IsWindowVisible()) << c.kind;
        EXPECT_EQ(driver_.DialogsShown().size(), shownBefore + (c.question != 0 ? 1 : 0)) << c.kind;
        if (c.question != 0) {
            EXPECT_EQ(asked, CDialogFather::MessageText(c.question)) << c.kind;
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    EXPECT_EQ(CSimpleProgressDlg::PictureOf(8), 9002);
    EXPECT_EQ(CSimpleProgressDlg::PictureOf(64), 367);
    EXPECT_EQ(CSimpleProgressDlg::PictureOf(2), 0);
}

TEST_F(SimpleProgressDialogTest, WithTheProgramsSkinTheDialogIsSkinnedButNotItsPicture) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    // The skin has to be loaded before Open, since OnInitDialog is where the dialog asks for it.
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    auto dialog = Open(16);
    EXPECT_TRUE(SkinWindowSkin(dialog->m_hWnd) == u"DialogTolvane");
    // The animated picture keeps its own look.
    EXPECT_FALSE(SkinHasSkinnedScrollBars(GetDlgItem(dialog->m_hWnd, SimpleProgressPicture)));
    EXPECT_TRUE(SkinHasSkinnedScrollBars(GetDlgItem(dialog->m_hWnd, SimpleProgressStopButton)));
    // The window goes while the skin is still running; the dialog's destructor then finds no
    // handle and skips its own DestroyWindow.
    dialog->DestroyWindow();
    SkinStop();
}

// The kinds that copy play the program's second moving picture (twelve frames of 48
// pixels); a kind whose picture the program does not have shows none and works on.
// A confirmed Stop stops the picture.
TEST_F(SimpleProgressDialogTest, ThePictureOfTheKindPlaysUntilTheStop) {
    for (const int kind : {8, 16, 128, 4}) {
        auto dialog = Open(kind);
        const CPictureEx& movie = dialog->Picture();
        // Kind 4 does have a picture number, 372, but it does not load here, so no frames are
        // expected.
        const bool hasPicture = kind != 4;
        EXPECT_EQ(movie.IsReady(), hasPicture) << kind;
        EXPECT_EQ(movie.FrameCount(), hasPicture ? 12u : 0u) << kind;
        // Playing may begin a little after Open returns; the wait allows up to 2000 sleeps of one
        // millisecond, at least two seconds in all, before the check fails.
        for (int tries = 0; hasPicture && tries < 2000 && !movie.IsPlaying(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(movie.IsPlaying(), hasPicture) << kind;
        driver_.WhenDialogAppears(MessageBoxTemplate, MessageMiddleButton);
        ASSERT_TRUE(driver_.ClickItem(*dialog, SimpleProgressStopButton));
        EXPECT_FALSE(dialog->ShouldContinue()) << kind;
        EXPECT_FALSE(movie.IsPlaying()) << kind;
        // Stop halts the movie without unloading it.
        EXPECT_EQ(movie.IsReady(), hasPicture) << kind;
    }
}

TEST_F(SimpleProgressDialogTest, RefreshOnStepOneDrawsEachStepAndTwoWaitsForRefreshDisplay) {
    for (int refresh : {1, 2}) {
        auto dialog = Open(4, refresh);
        dialog->SetMax(LONGLONG{10});
        dialog->IncrementBar();
        dialog->IncrementBar();
        // With 1, two steps of 10 are on screen at once; with 2 the control still has range 0 and
        // position 0 and stays hidden until RefreshDisplay.
        const bool drawn = refresh == 1;
        EXPECT_EQ(Visible(*dialog, SimpleProgressBar), drawn) << refresh;
        EXPECT_EQ(Position(*dialog, SimpleProgressBar), drawn ? 2 : 0) << refresh;
        EXPECT_EQ(Range(*dialog, SimpleProgressBar), drawn ? 10 : 0) << refresh;
        dialog->RefreshDisplay();
        EXPECT_TRUE(Visible(*dialog, SimpleProgressBar)) << refresh;
        EXPECT_EQ(Position(*dialog, SimpleProgressBar), 2) << refresh;
        EXPECT_EQ(Range(*dialog, SimpleProgressBar), 10) << refresh;
    }
}

TEST_F(SimpleProgressDialogTest, TheSecondLineShowsWithItsTitleAndCountsOnItsOwn) {
    auto dialog = Open(8);
    EXPECT_EQ(dialog->GetDlgItemText(SimpleProgressText),
              u"Please wait... Tolvane Sync is applying your settings.");
    dialog->SetMax(LONGLONG{4}, 1);
    dialog->SetMax(LONGLONG{6}, 2);
    EXPECT_FALSE(Visible(*dialog, SimpleProgressSecondBar));
    // Selector 4 is the main bar, while 3 and 2 both step the second one, hence the positions 1
    // and 2 below.
    dialog->IncrementBar(4);
    dialog->IncrementBar(3);
    dialog->IncrementBar(2);
    dialog->SetTitle(u"report.pdf", 3);
    EXPECT_TRUE(Visible(*dialog, SimpleProgressSecondText));
    EXPECT_TRUE(Visible(*dialog, SimpleProgressSecondBar));
    EXPECT_EQ(dialog->GetDlgItemText(SimpleProgressSecondText), u"report.pdf");
    EXPECT_EQ(Position(*dialog, SimpleProgressBar), 1);
    EXPECT_EQ(Position(*dialog, SimpleProgressSecondBar), 2);

    const std::u16string longTitle(90, u'w');
    dialog->SetTitle(longTitle);
    EXPECT_EQ(dialog->GetDlgItemText(SimpleProgressText), longTitle.substr(0, 75) + u"...");
}

TEST_F(SimpleProgressDialogTest, AnApplicationExitClosesItWithoutAQuestion) {
    // Kind 64 normally asks 1344, so the absence of a box shows that OnAppExit switched the
    // question off.
    auto dialog = Open(64);
    english_.application.RequestExit();
    driver_.RunUntilIdle();
    EXPECT_FALSE(dialog->IsWindowVisible());
    EXPECT_FALSE(dialog->ShouldContinue());
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

TEST_F(SimpleProgressDialogTest, EnableControlsSwitchesStopAndTheWindow) {
    auto dialog = Open(4);
    dialog->EnableControls(0, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(*dialog, SimpleProgressStopButton)));
    EXPECT_TRUE(dialog->IsWindowEnabled());
    dialog->EnableControls(1, 0);
    // IsWindowEnabled reports the button's own state, so it is true although the same call
    // disabled its parent.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(*dialog, SimpleProgressStopButton)));
    EXPECT_FALSE(dialog->IsWindowEnabled());
}

} // namespace
