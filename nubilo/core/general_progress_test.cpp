/*
 * Drives the progress dialog through real window messages, with a scripted worker in place of a
 * backup, and then checks the message box and the terms dialog. In the fixture, Show registers a
 * script that runs once dialog 104 appears and then blocks in DoModal until the script has ended
 * the dialog. The worker's thread runs until cancelled and can be held back or kept from reporting
 * its end, which lets a test look at the states in between. Results posted from that thread become
 * visible when the test pumps messages.
 */
#include "nubilo/core/general_progress.h"

#include "nubilo/core/page_opener.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "nubilo/core/test_support/facade_double.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/registered_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using nubilo::Text;
using nubilo::testing::InstantSleep;
using nubilo::testing::ItemText;

// The dialog keeps its ids in an unnamed namespace, so they are repeated here and must match it.
constexpr int StatusLine = 1013;
constexpr int PercentText = 1012;
constexpr int ProgressBar = 1011;
constexpr int OperationList = 1014;
constexpr int TrayButton = 1016;
constexpr int CancelOrCloseButton = 1010;

// Stands in for the backup worker: runs until cancelled, then reports the end as the
// real one does.

std::u16string Cell(HWND dialog, int row, int column) {
    return nubilo::testing::ListCell(dialog, OperationList, row, column);
}

int Rows(HWND dialog) {
    return nubilo::testing::ListRows(dialog, OperationList);
}

// The flags are atomic because the test's thread sets them while Run reads them on the worker's
// thread.
class ScriptedWorker : public CThreadedProcessor {
public:
    // Joined in this destructor, while the members that Run reads still exist.
    ~ScriptedWorker() override { StopAndJoin(); }
    int Run() override {
        // Both conditions must hold: a cancel alone does not end the run while mayEnd is false.
        while (!IsCancelled() || !mayEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Posted, not sent, so the thread can end even while the dialog is busy waiting for it.
        // The zero wParam reports a normal end, and lParam carries the code that RemoteCancel may
        // have set.
        if (reportEnd)
            PostMessageW(Window(), WM_PROGRESS_END, 0, endCode_);
        return 0;
    }
    void SetEndCode(int code) override { endCode_ = code; }
    // Switched off by tests that post their own end message or want none to arrive.
    std::atomic<bool> reportEnd{true};
    // Holds the end back after a cancel until the test has looked.
    std::atomic<bool> mayEnd{true};

private:
    std::atomic<int> endCode_{0};
};

// The row lives on this stack frame, which is enough because SendMessageW returns after the dialog
// has copied the texts.
void SendRow(HWND dialog, const char16_t* operation, const char16_t* status, float percent) {
    ProgressRow row{operation, status, percent};
    SendMessageW(dialog, WM_PROGRESS_ROW, 0, reinterpret_cast<LPARAM>(&row));
}

class GeneralProgressTest : public ::testing::Test {
protected:
    // The state is reset before the dialog is built, since its constructor reads the build number
    // from it.
    void SetUp() override {
        nubilo::ResetPluginState();
        GetLocalization().SetLanguage(1);
        worker_ = std::make_shared<ScriptedWorker>();
        dialog_ = std::make_unique<CGeneralProgress>(nullptr, worker_);
    }
    void TearDown() override {
        // Released first: a worker still held back could not leave Run, and the wait below has no
        // time limit.
        worker_->mayEnd = true;
        worker_->Stop(INFINITE);
    }

    // Lets the dialog hear from the worker's thread until `done`.
    void PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            // A fatal failure leaves just this helper, not the test that called it; the ten-second
            // limit keeps a lost message from hanging the run.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The script is registered before DoModal blocks, and it has to end the dialog itself or this
    // call would not return.
    INT_PTR Show(std::function<void(HWND)> script) {
        driver_.WhenDialogAppears(104, std::move(script));
        return dialog_->DoModal();
    }

    // Members are destroyed in reverse order, so the dialog goes before its worker and the driver
    // goes last.
    platform::testing::TestDriver driver_;
    // Records the dialog's sleeps, which the cancel test counts.
    InstantSleep sleep_;
    std::shared_ptr<ScriptedWorker> worker_;
    std::unique_ptr<CGeneralProgress> dialog_;
};

TEST_F(GeneralProgressTest, OpensWithItsTextsColumnsAndARunningWorker) {
    Show([&](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, CancelOrCloseButton), Text(4392));
        EXPECT_EQ(ItemText(dialog, TrayButton), Text(820));
        char16_t caption[64] = {};
        GetWindowTextW(dialog, caption, 64);
        EXPECT_EQ(std::u16string(caption), Text(4390));
        EXPECT_TRUE(worker_->IsRunning());
        EXPECT_EQ(Kessaro::EventNotifier().Window(), dialog);
        EXPECT_EQ(nubilo::LastDialogWindow(), dialog);
        // Ends the dialog without touching the worker, which TearDown then stops.
        EndDialog(dialog, IDOK);
    });
}

TEST_F(GeneralProgressTest, TheNewestRowIsOnTopAndARepeatedOneIsUpdated) {
    Show([&](HWND dialog) {
        SendRow(dialog, u"a.txt", u"Transferring", 10.0f);
        // Same operation and status as the top row, so the row is updated in place and 42.9 is cut
        // to 42.
        SendRow(dialog, u"a.txt", u"Transferring", 42.9f);
        EXPECT_EQ(Rows(dialog), 1);
        EXPECT_EQ(Cell(dialog, 0, 3), u" 42 %");
        // The status differs, so a second row goes on top; 0.4 is cut to 0 and its cell stays
        // empty.
        SendRow(dialog, u"a.txt", u"Uploaded", 0.4f);
        EXPECT_EQ(Rows(dialog), 2);
        EXPECT_EQ(Cell(dialog, 0, 2), u"Uploaded");
        EXPECT_EQ(Cell(dialog, 0, 3), u"");
        EXPECT_EQ(Cell(dialog, 1, 2), u"Transferring");
        // Null texts are read as empty ones, which differ from the top row and so make a third.
        SendRow(dialog, nullptr, nullptr, 0);
        EXPECT_EQ(Rows(dialog), 3);
        EXPECT_EQ(Cell(dialog, 0, 1), u"");
        EndDialog(dialog, IDOK);
    });
}

TEST_F(GeneralProgressTest, ThePercentageFollowsPositionAndRange) {
    Show([&](HWND dialog) {
        SendMessageW(dialog, WM_PROGRESS_RANGE, 200, 0);
        EXPECT_EQ(ItemText(dialog, PercentText), u"0% " + Text(4409));
        SendMessageW(dialog, WM_PROGRESS_POSITION, 50, 0);
        // 50 of 200 is 25 percent, padded to three places; the starting text above is written
        // without padding.
        EXPECT_EQ(ItemText(dialog, PercentText), u" 25 % " + Text(4409));
        EXPECT_EQ(SendDlgItemMessageW(dialog, ProgressBar, PBM_GETPOS, 0, 0), 50);
        EndDialog(dialog, IDOK);
    });
}

// No range yet: a position must not divide by zero.
TEST_F(GeneralProgressTest, APositionWithoutARangeShowsNoShare) {
    Show([&](HWND dialog) {
        SendMessageW(dialog, WM_PROGRESS_RANGE, 0, 0);
        SendMessageW(dialog, WM_PROGRESS_POSITION, 7, 0);
        // The share is taken as 0 when the range is 0, and the padding puts two blanks before it.
        EXPECT_EQ(ItemText(dialog, PercentText), u"  0 % " + Text(4409));
        EndDialog(dialog, IDOK);
    });
}

// The bar's range has 16 bits: more files are shown scaled, not cut to their low bits.
TEST_F(GeneralProgressTest, MoreThan65535FilesAreShownScaledOnTheBar) {
    Show([&](HWND dialog) {
        SendMessageW(dialog, WM_PROGRESS_RANGE, 100000, 0);
        PBRANGE range{};
        SendDlgItemMessageW(dialog, ProgressBar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iHigh, 65535);
        SendMessageW(dialog, WM_PROGRESS_POSITION, 50000, 0);
        // 50000 * 65535 / 100000 is 32767.5, and the fraction is cut. The percentage below comes
        // from the unscaled numbers.
        EXPECT_EQ(SendDlgItemMessageW(dialog, ProgressBar, PBM_GETPOS, 0, 0), 32767);
        EXPECT_EQ(ItemText(dialog, PercentText), u" 50 % " + Text(4409));
        EndDialog(dialog, IDOK);
    });
}

TEST_F(GeneralProgressTest, ANormalEndShowsTheEndTextsAndTheButtonCloses) {
    const INT_PTR result = Show([&](HWND dialog) {
        // The test posts the end itself. Without this the worker, once stopped by End, could post
        // a second one.
        worker_->reportEnd = false;
        PostMessageW(dialog, WM_PROGRESS_END, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_TRUE(dialog_->Finished());
        EXPECT_EQ(ItemText(dialog, CancelOrCloseButton), Text(561));
        EXPECT_EQ(Cell(dialog, 0, 1), Text(4466));
        EXPECT_EQ(ItemText(dialog, StatusLine), Text(4451));
        // No range was set, so the share would be 0; End writes the full percentage over it.
        EXPECT_EQ(ItemText(dialog, PercentText), u"100% " + Text(4409));
        driver_.WhenPopupMenuAppears(0);
        // The notification-area menu's cancel entry now says close.
        PostMessageW(dialog, WM_PROGRESS_TRAY, 1, WM_RBUTTONDOWN);
        driver_.RunUntilIdle();
        // End has stopped the worker already, before the button is clicked.
        EXPECT_FALSE(worker_->IsRunning());
        EXPECT_TRUE(driver_.ClickItem(dialog, CancelOrCloseButton));
    });
    EXPECT_EQ(result, IDOK);
}

// The status text sent before the end must survive, because a failed end leaves that line alone
// and adds no closing row.
TEST_F(GeneralProgressTest, AFailedEndEmptiesThePercentage) {
    worker_->reportEnd = false;
    Show([&](HWND dialog) {
        SendMessageW(dialog, WM_PROGRESS_RANGE, 10, 0);
        SendMessageW(dialog, WM_PROGRESS_STATUS, 0, reinterpret_cast<LPARAM>(u"Invalid Account"));
        PostMessageW(dialog, WM_PROGRESS_END, 1, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(ItemText(dialog, PercentText), u"");
        EXPECT_EQ(ItemText(dialog, StatusLine), u"Invalid Account");
        EXPECT_EQ(Rows(dialog), 0);
        EndDialog(dialog, IDOK);
    });
}

TEST_F(GeneralProgressTest, CancelDisablesTheButtonCancelsWaitsAndThenCloses) {
    // Keeps the worker running through the whole wait, so all 30 rounds of 100 take place.
    worker_->mayEnd = false;
    const INT_PTR result = Show([&](HWND dialog) {
        ASSERT_TRUE(driver_.ClickItem(dialog, CancelOrCloseButton));
        // The click returned after the wait without an end having been handled, so the button is
        // still disabled.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, CancelOrCloseButton)));
        EXPECT_EQ(ItemText(dialog, StatusLine), Text(4441));
        EXPECT_EQ(sleep_.Count(100), 30);
        EXPECT_TRUE(worker_->IsCancelled());
        // A second click while the worker ends does nothing.
        EXPECT_FALSE(driver_.ClickItem(dialog, CancelOrCloseButton));
        worker_->mayEnd = true;
        // Once allowed to end, the worker posts its end message; handling it enables the button
        // again, now for closing.
        PumpUntil([&] { return dialog_->Finished(); });
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, CancelOrCloseButton)));
        EXPECT_TRUE(driver_.ClickItem(dialog, CancelOrCloseButton));
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(GeneralProgressTest, ClosingTheWindowDuringTheRunIsCancelAndAfterItCloses) {
    worker_->mayEnd = false;
    const INT_PTR result = Show([&](HWND dialog) {
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The close request is turned into a posted button command, which has to be pumped before
        // its effects show.
        driver_.RunUntilIdle();
        EXPECT_TRUE(worker_->IsCancelled());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, CancelOrCloseButton)));
        worker_->mayEnd = true;
        PumpUntil([&] { return dialog_->Finished(); });
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        driver_.RunUntilIdle();
    });
    // After the end the dialog no longer intercepts the close, so the result is IDCANCEL and not
    // the IDOK that the button gives.
    EXPECT_EQ(result, IDCANCEL);
}

// Escape does not go through the cancel button's path, so there is no wait for the worker;
// TearDown stops it.
TEST_F(GeneralProgressTest, EscapeEndsTheDialogAtOnce) {
    const INT_PTR result = Show([&](HWND) { driver_.PressKey(VK_ESCAPE); });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(GeneralProgressTest, ARemoteCancelAddsItsRowAndThePostedCancelEndsTheDialog) {
    // With no end message the dialog stays open after the remote cancel, which leaves the closing
    // to the command posted below.
    worker_->reportEnd = false;
    const INT_PTR result = Show([&](HWND dialog) {
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            dialog_->RemoteCancel();
            returned = true;
        });
        // The caller's list messages are handled by this thread, so it has to pump before joining;
        // joining first would leave both threads waiting for each other.
        PumpUntil([&] { return returned.load(); });
        caller.join();
        EXPECT_EQ(Rows(dialog), 1);
        EXPECT_EQ(Cell(dialog, 0, 1), Text(4408));
        EXPECT_EQ(Cell(dialog, 0, 2), Text(4407));
        EXPECT_TRUE(worker_->IsCancelled());
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        driver_.RunUntilIdle();
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Nothing is clicked here: the worker's end message carries the remote cancel code, and End closes
// the dialog with IDOK because of it.
TEST_F(GeneralProgressTest, ARemoteCancelEndCodeEndsTheDialogWithOk) {
    const INT_PTR result = Show([&](HWND) {
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            dialog_->RemoteCancel();
            returned = true;
        });
        // Both are awaited, since the caller's return and the handling of the end message can come
        // in either order.
        PumpUntil([&] { return returned && dialog_->Finished(); });
        caller.join();
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(GeneralProgressTest, AnInactiveEngineCancelsTheWorker) {
    Show([&](HWND dialog) {
        // A value of 1 reports an active engine and must leave the run alone.
        PostMessageW(dialog, WM_PROGRESS_ACTIVE, 1, 0);
        driver_.RunUntilIdle();
        EXPECT_FALSE(worker_->IsCancelled());
        PostMessageW(dialog, WM_PROGRESS_ACTIVE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_TRUE(worker_->IsCancelled());
        EndDialog(dialog, IDOK);
    });
}

TEST_F(GeneralProgressTest, TheDialogHidesInTheNotificationAreaAndComesBack) {
    Show([&](HWND dialog) {
        ASSERT_TRUE(driver_.ClickItem(dialog, TrayButton));
        EXPECT_FALSE(IsWindowVisible(dialog));
        ASSERT_EQ(platform::TrayIcons().size(), 1U);
        EXPECT_EQ(platform::TrayIcons().front().callbackMessage, WM_PROGRESS_TRAY);
        // The task bar came back: the icon is added again.
        Shell_NotifyIconW(NIM_DELETE, nullptr);
        SendMessageW(dialog, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
        EXPECT_EQ(platform::TrayIcons().size(), 1U);
        // Id 7 is not the dialog's icon: the message is refused and the window stays hidden,
        // although a double click on icon 1 restores it.
        EXPECT_EQ(SendMessageW(dialog, WM_PROGRESS_TRAY, 7, WM_LBUTTONDBLCLK), 0);
        PostMessageW(dialog, WM_PROGRESS_TRAY, 1, WM_LBUTTONDBLCLK);
        driver_.RunUntilIdle();
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_TRUE(platform::TrayIcons().empty());
        ASSERT_TRUE(driver_.ClickItem(dialog, TrayButton));
        // The menu's cancel entry restores the dialog and cancels the run.
        driver_.WhenPopupMenuAppears(40002);
        PostMessageW(dialog, WM_PROGRESS_TRAY, 1, WM_CONTEXTMENU);
        driver_.RunUntilIdle();
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_TRUE(worker_->IsCancelled());
        PumpUntil([&] { return dialog_->Finished(); });
        EndDialog(dialog, IDOK);
    });
    // Still no icon after the dialog has gone.
    EXPECT_TRUE(platform::TrayIcons().empty());
}

// The notifier runs on the engine's thread: after the dialog it must not send to it.
TEST_F(GeneralProgressTest, TheNotifierForgetsTheWindowWhenTheDialogEnds) {
    Show([&](HWND dialog) { EndDialog(dialog, IDOK); });
    EXPECT_EQ(Kessaro::EventNotifier().Window(), nullptr);
}

// The name "xx" getting the same skin as the empty one shows that the whole edition text counts,
// not its first letter.
TEST_F(GeneralProgressTest, TheEditionChoosesTheSkin) {
    SkinStart(nullptr, u"Nubilo", nullptr, nullptr);
    for (const auto& [edition, skin] : {std::pair{u"x", u"102"}, std::pair{u"", u"103"}, std::pair{u"xx", u"103"}}) {
        nubilo::State().edition = edition;
        // Built without a worker, so nothing is started; the edition is set beforehand for each
        // round.
        auto dialog = std::make_unique<CGeneralProgress>(nullptr, nullptr);
        driver_.WhenDialogAppears(104, [&](HWND window) {
            EXPECT_EQ(SkinCurrentName(), skin);
            EXPECT_EQ(SkinWindowSkin(window), u"DialogTolvane");
            EndDialog(window, IDOK);
        });
        dialog->DoModal();
    }
    SkinStop();
}

TEST(SimpleMessageDlg, TheSupportLinkOpensTheContactPage) {
    platform::testing::TestDriver driver;
    nubilo::ResetPluginState();
    nubilo::Settings().supportSite = u"https://support.example";
    std::vector<std::string> opened;
    nubilo::SetPageOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    driver.WhenDialogAppears(118, [&](HWND dialog) {
        EXPECT_TRUE(driver.Click(GetDlgItem(dialog, 1071)));
        driver.ClickItem(dialog, IDOK);
    });
    ShowSimpleMessage(nullptr, 1302, 500);
    // Taken out again because the lambda refers to the local vector, which ends with this test.
    nubilo::SetPageOpener(nullptr);
    // The configured site is followed by the contact page's path.
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.example/client/contact.jsp"});
}

// A code is appended directly to the text as eight hexadecimal digits, 500 becoming 0x000001f4.
// Code 0 counts as no code: no suffix and a hidden link.
TEST(SimpleMessageDlg, ACodeIsShownInHexadecimalWithTheSupportLink) {
    platform::testing::TestDriver driver;
    nubilo::ResetPluginState();
    GetLocalization().SetLanguage(1);
    for (const auto& [code, suffix, linkShown] :
         {std::tuple{500, std::u16string(u"(0x000001f4)"), true}, std::tuple{0, std::u16string(), false}}) {
        // The copies in the capture list are needed because structured bindings cannot be captured
        // by plain name before C++20.
        driver.WhenDialogAppears(118, [&, code = code, suffix = suffix, linkShown = linkShown](HWND dialog) {
            EXPECT_EQ(ItemText(dialog, 1068), Text(1302) + suffix) << code;
            EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 1071)) != FALSE, linkShown);
            EXPECT_EQ(ItemText(dialog, IDOK), Text(561));
            driver.ClickItem(dialog, IDOK);
        });
        EXPECT_EQ(ShowSimpleMessage(nullptr, 1302, code), IDOK);
        EXPECT_EQ(nubilo::State().currentDialog, nullptr);
    }
}

// Provider 2 shows two texts joined by a line break, provider 1 a single one.
TEST(OnlineEula, ShowsTheTermsOfItsProviderAndEndsWithCancel) {
    platform::testing::TestDriver driver;
    nubilo::ResetPluginState();
    GetLocalization().SetLanguage(1);
    for (const auto& [provider, terms] :
         {std::pair{2, Text(4676) + u"\r\n" + Text(4689)}, std::pair{1, Text(4481)}}) {
        OnlineEula dialog(nullptr, provider);
        driver.WhenDialogAppears(113, [&, terms = terms](HWND window) {
            // Room for the terminator and one more character, so that a text longer than expected
            // fails the comparison and is not cut to fit.
            std::vector<char16_t> text(terms.size() + 2, 0);
            GetDlgItemTextW(window, 1028, text.data(), static_cast<int>(text.size()));
            EXPECT_EQ(std::u16string(text.data()), terms);
            EXPECT_FALSE(SkinHasSkinnedScrollBars(GetDlgItem(window, 1028)));
            driver.ClickItem(window, 1053);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

} // namespace
