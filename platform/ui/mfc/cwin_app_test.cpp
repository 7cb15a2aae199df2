/*
 * Checks the application's idle loop, its nested wait cursors and the filtering of messages before
 * dispatch. CountingApp logs its idle calls and quits from the second one, so Run ends by itself.
 * EscapeProofDialog swallows a key ahead of the dialog's own handling.
 */
#include "platform/ui/mfc/cwin_app.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cdialog.h"
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::SampleDialogId;

class CountingApp : public CWinApp {
public:
    std::vector<std::string> log;
    BOOL OnIdle(LONG count) override {
        log.push_back("idle " + std::to_string(count));
        CWinApp::OnIdle(count);
        // Idle 0 answers TRUE and is called again; idle 1 posts the quit and answers FALSE, which
        // sends Run on to fetch it.
        if (count == 1)
            PostQuitMessage(9);
        return count < 1;
    }
};

TEST(CWinAppTest, RunHandlesMessagesThenIdlesUntilIdleSaysEnoughAndEndsWithTheQuitCode) {
    platform::testing::TestDriver driver;
    CountingApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    // The message is queued before Run starts, so it is pumped first and no idle call precedes it.
    // The counts 0 and 1 then belong to the empty queue after it.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    EXPECT_EQ(app.Run(), 9);
    EXPECT_EQ(app.log, (std::vector<std::string>{"idle 0", "idle 1"}));
}

TEST(CWinAppTest, TheWaitCursorCountsNestedWaits) {
    CWinApp app;
    {
        CWaitCursor outer;
        {
            CWaitCursor inner;
            EXPECT_EQ(app.WaitCursorDepth(), 2);
        }
        EXPECT_EQ(app.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(app.WaitCursorDepth(), 0);
    // An end without a begin leaves the depth at 0, so a later begin still counts as the first.
    app.EndWaitCursor();
    EXPECT_EQ(app.WaitCursorDepth(), 0);
}

// A dialog that keeps Escape from closing it, as the program's dialogs do.
class EscapeProofDialog : public CDialog {
public:
    EscapeProofDialog() : CDialog(SampleDialogId) {}
    int swallowed = 0;
    BOOL PreTranslateMessage(MSG* message) override {
        if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
            ++swallowed;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(message);
    }
};

TEST(CWinAppTest, PreTranslateMessageSwallowsEscapeBeforeTheDialogSeesIt) {
    platform::testing::TestDriver driver;
    EscapeProofDialog dialog;
    driver.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        // This runs while DoModal is still waiting. The dialog stays visible after Escape, so the
        // IDCANCEL answer comes from the click.
        driver.PressKey(VK_ESCAPE);
        EXPECT_TRUE(IsWindowVisible(window));
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.swallowed, 1);
}

} // namespace
