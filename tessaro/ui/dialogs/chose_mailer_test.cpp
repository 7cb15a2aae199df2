/*
 * Drives the real dialog through DoModal with a simulated registry, Windows version and Outlook
 * probe. Each test sets its overrides first, registers a callback that acts once the dialog is
 * shown, and then checks the result. The overrides are static, so the fixture clears them when a
 * test ends.
 */
#include "tessaro/ui/dialogs/chose_mailer.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

// The text stops inside the quoted default value; each case appends its client name, the closing
// quote and a line end.
const std::string DefaultMailer = "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail]\r\n@=\"";

class ChoseMailerTest : public ::testing::Test {
protected:
    // Without this reset, the probe of the first test would remain set, with a reference to a loop
    // variable that no longer exists.
    ~ChoseMailerTest() override {
        CDialogChoseMailer::SetSystemVersionForTests(std::nullopt);
        CDialogChoseMailer::SetOutlookProbeForTests(nullptr);
    }
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

// In the second row Outlook is the default but the probe answers 1, so its radio is disabled and
// kind 1 turns into 3 on version 6. The third row has version 5, below the limit of 6, which gives
// the old client name and kind 2.
TEST_F(ChoseMailerTest, OutlookIsOfferedOnlyWhenUsableAndTheSystemClientIsNamedByVersion) {
    const struct {
        const char* defaultClient;
        bool outlookUsable;
        int version;
        bool outlookEnabled;
        bool outlookChecked;
        const char16_t* systemText;
        int chosen;
    } cases[] = {
        {"Microsoft Outlook", true, 6, true, true, u"Windows Mail", 1},
        {"Microsoft Outlook", false, 6, false, false, u"Windows Mail", 3},
        {"Outlook Express", false, 5, false, false, u"Outlook Express", 2},
        {"Mozilla Thunderbird", false, 6, false, false, u"Windows Mail", 3},
    };
    for (const auto& c : cases) {
        // The registry and the version must be in place before the dialog is constructed, since
        // its constructor reads both. The probe is not called until OnInitDialog.
        platform::ScopedTestRegistry registry(DefaultMailer + c.defaultClient + "\"\r\n");
        CDialogChoseMailer::SetSystemVersionForTests(c.version);
        CDialogChoseMailer::SetOutlookProbeForTests([&] { return c.outlookUsable ? 0 : 1; });
        CDialogChoseMailer dialog(nullptr);
        bool enabled = false;
        bool checked = false;
        std::u16string system;
        // Registered ahead of DoModal, which does not return until the dialog ends. The control
        // states are copied out here because the window is gone by the time the expectations run.
        driver_.WhenDialogAppears(ChoseMailerTemplate, [&](HWND window) {
            enabled = IsWindowEnabled(GetDlgItem(window, ChoseMailerOutlookRadio)) != FALSE;
            checked = SendMessageW(GetDlgItem(window, ChoseMailerOutlookRadio), BM_GETCHECK, 0, 0) == BST_CHECKED;
            system = CWnd::FromHandle(window)->GetDlgItemText(ChoseMailerSystemRadio);
            driver_.ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(enabled, c.outlookEnabled) << c.defaultClient;
        EXPECT_EQ(checked, c.outlookChecked) << c.defaultClient;
        EXPECT_EQ(system, c.systemText);
        EXPECT_EQ(dialog.GetChosenMailer(), c.chosen);
    }
}

// Nothing is clicked: the exit request alone has to end the dialog, and IDCANCEL shows that the
// caller would not take it for a choice.
TEST_F(ChoseMailerTest, TheApplicationsExitCancelsIt) {
    CDialogChoseMailer::SetOutlookProbeForTests([] { return 1; });
    CDialogChoseMailer dialog(nullptr);
    driver_.WhenDialogAppears(ChoseMailerTemplate, [&](HWND) { english_.application.RequestExit(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    english_.application.SetState(0);
}

} // namespace
