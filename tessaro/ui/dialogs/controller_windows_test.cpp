/*
 * Exercises the controller's windows as a user and a controller would meet them: registration, the
 * question box, the progress windows, the synchronisation run, the file chooser and the splash
 * screen. The driver answers dialogs from callbacks that are set up before the call that opens
 * them. Calls that block until the user acts get their closing message posted beforehand, so that
 * their own message loop finds it. Shared settings such as the application state, the input waiter
 * and the sleep hook are put back after use.
 */
#include "tessaro/ui/dialogs/controller_windows.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/test_support/counting_input_waiter.h"
#include "tessaro/toolbox/pump_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/shell/file_dialog.h"
#include "platform/ui/shell/test_support/posted_clicks.h"
#include "platform/ui/shell/test_support/temporary_drive.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/dialogs/splash_screen.h"
#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/controls/list_view_messages.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

class ControllerWindowsTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

// The inner scope ends both lives, so the checks after it see what the destructors leave
// registered.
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
        // Runs while the box is up; it notes whether the check box shows, ticks it in the second
        // round and then answers.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            HWND check = GetDlgItem(box, MessageCheckBox);
            boxShown = IsWindowVisible(check) != FALSE;
            if (tick)
                driver_.ClickItem(box, MessageCheckBox);
            // Looks for the button whose result is 6 in mode 4 instead of relying on a position,
            // and stops at the first one it could click.
            for (int button : {MessageLeftButton, MessageMiddleButton, MessageRightButton})
                if (CDisplayMessage::ResultOf(4, button) == 6 && driver_.ClickItem(box, button))
                    return;
        });
        // Starts as the opposite of the expected value, so the check fails if the call leaves it
        // unwritten.
        bool doNotAsk = !tick;
        const int answer = dialogs.AskWithDoNotAsk(u"A new version is ready. Install it?", 4, true, doNotAsk);
        EXPECT_EQ(answer, 6);
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(doNotAsk, tick);
    }
    // Nothing is asked while the program exits.
    english_.application.SetState(1);
    // Starts true to show that the early return clears it as well.
    bool doNotAsk = true;
    EXPECT_EQ(dialogs.AskWithDoNotAsk(u"?", 4, true, doNotAsk), 8);
    EXPECT_FALSE(doNotAsk);
    // The application state outlasts the call, so the program is set back to running for what
    // follows.
    english_.application.SetState(0);
}

TEST_F(ControllerWindowsTest, TheProgressWindowsShowAndGoWithTheirObjects) {
    ControllerDialogs dialogs;
    CopyWindows windows;
    HWND simple = nullptr;
    {
        std::unique_ptr<IProgress> progress = dialogs.CreateSimpleProgress(4, 2);
        // The interface does not give out a window handle, so the test reaches the dialog behind
        // it.
        auto* window = dynamic_cast<CSimpleProgressDlg*>(progress.get());
        ASSERT_NE(window, nullptr);
        simple = window->GetSafeHwnd();
        EXPECT_TRUE(IsWindowVisible(simple));
        EXPECT_TRUE(progress->ShouldContinue());
    }
    // The handle was saved inside the scope; releasing the progress object must have destroyed the
    // window.
    EXPECT_FALSE(IsWindow(simple));
    // Drives the adapter through its interface: bar and line numbers select the first or second
    // one, and Progress gives the object the operation polls.
    std::unique_ptr<IProgressWindow> copy = windows.CreateProgressWindow(8, 2);
    copy->SetBarMax(1, 10);
    copy->IncrementBar(1);
    copy->SetText(1, u"Documents");
    copy->SetText(2, u"report.txt");
    EXPECT_TRUE(copy->Progress().ShouldContinue());
    copy->StopPicture();
}

// The synchronisation's window as the user sees it: the container on the screen, the
// progress window inside it.
class SyncWindowsTest : public ControllerWindowsTest {
protected:
    // The shown container and its progress page, once opened.
    static HWND Container() {
        HWND found = nullptr;
        // A lambda passed as a callback cannot capture, so the result travels through the LPARAM.
        // Returning FALSE ends the search at the first visible window that has the container's
        // frame item.
        EnumWindows(
            [](HWND window, LPARAM result) -> BOOL {
                if (IsWindowVisible(window) && GetDlgItem(window, ContainerFrame) != nullptr) {
                    *reinterpret_cast<HWND*>(result) = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    // Opens the window and finds it on the screen; false when it is not there.
    bool Open() {
        // Both the returned object and the windows on the screen are checked, because Open in the
        // product code could succeed without anything being visible.
        run_ = windows_.OpenSyncProgress(0, false);
        driver_.RunUntilIdle();
        container_ = Container();
        page_ = container_ != nullptr ? Page(container_) : nullptr;
        return run_ != nullptr && page_ != nullptr;
    }
    // Declared before run_ and so destroyed after it, as the run keeps a reference to the listener
    // stored in here.
    SyncWindows windows_;
    std::unique_ptr<ISyncProgressWindow> run_;
    HWND container_ = nullptr;
    HWND page_ = nullptr;

    // Recognises the page among the container's direct children by its Stop button, since the
    // banner and the buttons are children too.
    static HWND Page(HWND container) {
        HWND page = nullptr;
        for (HWND child = GetWindow(container, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgItem(child, ProgressStopButton) != nullptr)
                page = child;
        return page;
    }
};

TEST_F(SyncWindowsTest, TheRunShowsInTheContainerAndItsEndWaitsForOk) {
    EXPECT_EQ(RegisteredSyncWindows(), &windows_);
    ASSERT_TRUE(Open());
    std::unique_ptr<ISyncProgressWindow>& run = run_;
    const HWND container = container_;
    const HWND page = page_;
    EXPECT_TRUE(IsWindowVisible(page));

    // Mail and files: the bar's range is the two weights, each step's share of its own.
    run->SetStepWeight(1, 100);
    run->SetStepWeight(3, 100);
    run->SetStep(1);
    // Weight 100 with a maximum of 4 makes an increment worth 25, so the two that follow bring the
    // bar to 50.
    run->SetMax(LONG{4});
    run->IncrementBar();
    run->IncrementBar();
    run->SetStep(3);
    // Here an increment is worth 50. It adds to the 50 already reached and not to a full first
    // step, so the bar ends at 100 of 200.
    run->SetMax(LONG{2});
    run->IncrementBar();
    run->RefreshDisplay();
    const HWND bar = GetDlgItem(page, ProgressBar);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 200);
    const HWND list = GetDlgItem(page, ProgressLogList);
    // The log may already hold rows, so the test compares with the count before the insertion.
    const LRESULT before = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    EXPECT_EQ(run->InsertLogRow(0, u"report.txt", 0), 0);
    run->SetLogText(0, 1, u"copied");
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), before + 1);
    EXPECT_TRUE(run->ShouldContinue());
    EXPECT_FALSE(run->IsStopped());

    // The end: the container's OK shows and closes the report; a run closed at its end
    // was not stopped.
    run->StopAnimation();
    run->ScrollToEnd();
    const HWND ok = GetDlgItem(container, ContainerNextButton);
    EXPECT_FALSE(IsWindowVisible(ok));
    // Under the page, inside the container: the action list stays readable.
    RECT okPlace{}, pagePlace{}, containerPlace{};
    GetWindowRect(ok, &okPlace);
    GetWindowRect(page, &pagePlace);
    GetWindowRect(container, &containerPlace);
    // The button must clear the page and still lie within the container, which checks both the
    // downward move and the room SetChild reserves below the page.
    EXPECT_GE(okPlace.top, pagePlace.bottom);
    EXPECT_LE(okPlace.bottom, containerPlace.bottom);
    // Posted ahead because WaitUntilUserAction blocks; the click is handled once its loop runs,
    // after the button has been shown.
    PostMessageW(container, WM_COMMAND, MAKEWPARAM(ContainerNextButton, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    run->WaitUntilUserAction();
    // Reads the button's own style, because IsWindowVisible also depends on the container, which
    // is hidden by the time the wait returns.
    EXPECT_NE(GetWindowLongPtrW(ok, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_FALSE(run->IsStopped());
    EXPECT_EQ(run->GetContainerResult(), 0);
    // Ending the dialog only hid the container; releasing the run destroys its window.
    run.reset();
    EXPECT_FALSE(IsWindow(container));
}

TEST_F(SyncWindowsTest, StopConfirmedStopsTheRunAndTheClosedReportKeepsItStopped) {
    ASSERT_TRUE(Open());
    std::unique_ptr<ISyncProgressWindow>& run = run_;
    const HWND container = container_;
    const HWND page = page_;
    run->SetStepWeight(1, 100);
    run->SetStep(1);
    run->SetMax(LONG{10});
    // The answer is arranged first, because the click on Stop opens the question and does not
    // return before it is answered.
    driver_.WhenDialogAppears(MessageBoxTemplate, MessageMiddleButton); // Yes
    ASSERT_TRUE(driver_.ClickItem(page, ProgressStopButton));
    // The run has not ended yet, so this is the page's live state. After the wait below, the same
    // call returns the value recorded at the end.
    EXPECT_TRUE(run->IsStopped());
    EXPECT_FALSE(run->ShouldContinue());
    // The report stays until the user closes the container with its close box.
    PostMessageW(container, WM_CLOSE, 0, 0);
    run->WaitUntilUserAction();
    EXPECT_TRUE(run->IsStopped());
    EXPECT_FALSE(IsWindowVisible(container));
}

// The container's close box, and Esc, during the run are a Stop: the same question, No goes on
// to the run's end, Yes stops it.
TEST_F(SyncWindowsTest, TheCloseBoxDuringTheRunAsksTheStopQuestion) {
    // The two messages reach the container by different handlers, OnClose and OnCancel, and both
    // must lead to the page's question.
    const struct {
        const char* way;
        UINT message;
        WPARAM value;
    } closings[] = {
        {"close box", WM_SYSCOMMAND, SC_CLOSE},
        {"cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.way);
        ASSERT_TRUE(Open());
        run_->SetStepWeight(1, 100);
        run_->SetStep(1);
        run_->SetMax(LONG{10});
        // Counted relative to this point, since the driver's list also holds the dialogs of the
        // previous round.
        const std::size_t asked = driver_.DialogsShown().size();
        driver_.WhenDialogAppears(MessageBoxTemplate, MessageRightButton); // No
        SendMessageW(container_, closing.message, closing.value, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(driver_.DialogsShown().size(), asked + 1);
        // After No the page keeps the window open, and the run must go on as if nothing had been
        // asked.
        EXPECT_TRUE(run_->ShouldContinue());
        EXPECT_FALSE(run_->IsStopped());
        EXPECT_TRUE(IsWindowVisible(container_));
        EXPECT_TRUE(IsWindowVisible(page_));

        driver_.WhenDialogAppears(MessageBoxTemplate, MessageMiddleButton); // Yes
        // The same message asks again, because a refused close is not remembered as a closed page.
        SendMessageW(container_, closing.message, closing.value, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(driver_.DialogsShown().size(), asked + 2);
        EXPECT_FALSE(run_->ShouldContinue());
        EXPECT_TRUE(run_->IsStopped());
        // No further close is posted: the confirmed stop must itself be enough for the wait to
        // return.
        run_->WaitUntilUserAction();
        EXPECT_TRUE(run_->IsStopped());
        EXPECT_FALSE(IsWindowVisible(container_));
        // Released before the next round, because assigning a new run would destroy the old one
        // only after the new window had been made.
        run_.reset();
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// Answered No, the run goes on to its end, whose report the close box closes without a question.
TEST_F(SyncWindowsTest, ARunTheCloseBoxDidNotStopEndsAsAnyOther) {
    ASSERT_TRUE(Open());
    run_->SetStepWeight(1, 100);
    run_->SetStep(1);
    run_->SetMax(LONG{2});
    driver_.WhenDialogAppears(MessageBoxTemplate, MessageRightButton); // No
    SendMessageW(container_, WM_SYSCOMMAND, SC_CLOSE, 0);
    driver_.RunUntilIdle();
    // Two increments of a maximum of 2 complete the step, so the bar stands at its full weight of
    // 100 despite the question in between.
    run_->IncrementBar();
    run_->IncrementBar();
    run_->RefreshDisplay();
    EXPECT_EQ(SendMessageW(GetDlgItem(page_, ProgressBar), PBM_GETPOS, 0, 0), 100);
    const std::size_t asked = driver_.DialogsShown().size();
    // This closing comes at the end of the run, so the dialog count must not grow and the run must
    // not count as stopped.
    PostMessageW(container_, WM_SYSCOMMAND, SC_CLOSE, 0);
    run_->WaitUntilUserAction();
    EXPECT_EQ(driver_.DialogsShown().size(), asked);
    EXPECT_FALSE(run_->IsStopped());
    EXPECT_FALSE(IsWindowVisible(container_));
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(ControllerWindowsTest, AProgressWindowLetsTheDisplayInWhileItsOperationPumps) {
    // Counts the display's turns on this thread and stands in for the real waiter until the test
    // removes it.
    auto display = std::make_shared<platform::testing::CountingInputWaiter>();
    platform::SetInputWaiterForThisThread(display);
    ControllerDialogs dialogs;
    CopyWindows copies;
    SyncWindows syncs;
    // Resets the count first, so each result covers just the window opened in that call.
    const auto turnsWhile = [&](const std::function<void()>& open) {
        display->turns = 0;
        open();
        return display->turns;
    };
    // A pump of the operation gives the display a turn while the window lives, and not after.
    EXPECT_GT(turnsWhile([&] { auto window = copies.CreateProgressWindow(8, 1); PumpMessages(); }), 0);
    EXPECT_GT(turnsWhile([&] { auto window = dialogs.CreateSimpleProgress(4, 2); PumpMessages(); }), 0);
    EXPECT_GT(turnsWhile([&] { auto window = syncs.OpenSyncProgress(0, false); PumpMessages(); }), 0);
    // The control case: with the three windows gone, a pump must give the display no turn.
    EXPECT_EQ(turnsWhile([] { PumpMessages(); }), 0);
    // The waiter was set for the whole thread, so it is taken away before other tests run there.
    platform::SetInputWaiterForThisThread(nullptr);
}

TEST_F(ControllerWindowsTest, ThePasswordPromptIsTheOneSetAndCancelsWithoutOne) {
    ControllerDialogs dialogs;
    std::u16string password = u"old";
    // With no prompt set the answer is Cancel, and the old password must survive.
    EXPECT_EQ(dialogs.EnterPassword(password), IDCANCEL);
    EXPECT_EQ(password, u"old");
    dialogs.SetPasswordPrompt([](std::u16string& typed) {
        typed = u"typed";
        return IDOK;
    });
    EXPECT_EQ(dialogs.EnterPassword(password), IDOK);
    EXPECT_EQ(password, u"typed");
    int loaded = 0;
    // The loader gets the skin number unchanged, so 3 goes in and 3 is recorded.
    dialogs.SetSkinColoursLoader([&](int skin) { loaded = skin; });
    dialogs.InitializeSkinColours(3);
    EXPECT_EQ(loaded, 3);
}

// Checks the form the copy commands receive: a return value of 0 and a list with the folder first
// and then the plain file names.
TEST_F(ControllerWindowsTest, TheFileChooserOfTheCopyCommandsGivesTheResultForm) {
    platform::testing::TemporaryDrive drive;
    drive.MakeFile("docs/a.txt");
    drive.MakeFile("docs/b.txt");
    CopyWindows windows;
    driver_.WhenDialogAppears(FileDialogTemplate, [&](HWND chooser) {
        // Go to the folder first: the chooser opens on the current one.
        SetDlgItemTextW(chooser, FileDialogNameId, drive.Path("docs").c_str());
        platform::testing::PostClick(GetDlgItem(chooser, IDOK));
        // Lets the chooser handle the first click and change folder before the name field is
        // filled again; otherwise the second text would replace the first too early.
        driver_.RunUntilIdle();
        // Several names are typed in quotes and separated by spaces, which is how the field takes
        // a multiple selection.
        SetDlgItemTextW(chooser, FileDialogNameId, u"\"a.txt\" \"b.txt\"");
        platform::testing::PostClick(GetDlgItem(chooser, IDOK));
    });
    std::list<std::u16string> chosen;
    EXPECT_EQ(windows.ChooseFilesToOpen(u"Add files", true, chosen), 0);
    EXPECT_EQ(chosen, (std::list<std::u16string>{drive.Path("docs"), u"a.txt", u"b.txt"}));
}

class SplashTest : public ControllerWindowsTest {
protected:
    // Replaces the splash screen's sleep with one that records the time and moves the driver's
    // clock, so the tests check waiting without waiting.
    SplashTest() {
        CSimpleSplashScreen::SetSleepForTests([this](std::uint64_t milliseconds) {
            slept_.push_back(milliseconds);
            driver_.AdvanceClock(milliseconds);
        });
    }
    ~SplashTest() override {
        // The hook is static and refers to this fixture, so it must be removed before the
        // fixture's members go.
        CSimpleSplashScreen::SetSleepForTests(nullptr);
        GetTolvaneSkin().UnLoadSkinLib();
    }
    std::vector<std::uint64_t> slept_;
};

TEST_F(SplashTest, TheSplashStaysAtLeastItsMinimumTime) {
    // The library is loaded before the splash skin; without both, ShowSplashScreen could not paint
    // and would return false.
    ASSERT_EQ(GetTolvaneSkin().LoadSkinLib(), 0);
    ASSERT_EQ(GetTolvaneSkin().LoadSplahScreenSkin(), 0);
    // A fresh object is used for each duration, so an earlier splash screen cannot affect the
    // measured time.
    for (std::uint64_t shownFor : {1000u, 2500u, 4000u}) {
        ControllerDialogs dialogs;
        slept_.clear();
        ASSERT_TRUE(dialogs.ShowSplashScreen());
        driver_.AdvanceClock(shownFor);
        dialogs.HideSplashScreen();
        // A splash hidden too early must sleep once, for exactly the remainder. One shown for the
        // minimum or longer must not sleep at all.
        if (shownFor < SplashMinimumMilliseconds)
            EXPECT_EQ(slept_, std::vector<std::uint64_t>{SplashMinimumMilliseconds - shownFor});
        else
            EXPECT_TRUE(slept_.empty());
    }
}

TEST_F(SplashTest, ASkinTheKitRefusesLeavesTheSplashHiddenAndHidingItWaitsForNothing) {
    // The kit has not started: it paints nothing.
    ControllerDialogs dialogs;
    // The window is created but cannot be painted, so hiding it afterwards meets an existing
    // object that was never shown.
    EXPECT_FALSE(dialogs.ShowSplashScreen());
    dialogs.HideSplashScreen();
    EXPECT_TRUE(slept_.empty());
    // The other case: no splash object was ever made, and hiding must still do nothing and not
    // sleep.
    ControllerDialogs never;
    never.HideSplashScreen();
    EXPECT_TRUE(slept_.empty());
}

} // namespace
