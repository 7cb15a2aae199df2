/*
 * Drives the Exchange web access dialog through its real window and checks what ends up in the
 * profile and its option files. Each test opens a fresh profile, replaces the connection test with
 * a lambda and registers a callback that types and clicks once the dialog appears. DoModal blocks
 * until that callback has ended the dialog, so callbacks are registered first and results are
 * checked afterwards.
 */
#include "tessaro/ui/dialogs/owa_configuration.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/framework/display_message.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

namespace fs = std::filesystem;
using tessaro::testing::ProfileFixture;

// The connection hook is static and would outlive a test, with lambdas that capture that test's
// locals by reference, so TearDown clears it.
class OwaConfigurationTest : public ::testing::Test, protected ProfileFixture {
protected:
    void SetUp() override {
        MakeProfile(u"home", u"pw");
        profile_ = &OpenProfile(u"home", u"pw");
    }
    void TearDown() override { OwaConfiguration::SetConnectionTestForTests(nullptr); }
    // Saves first, so that changes still held in memory reach the files, then joins the raw bytes
    // of the .option files under the profile's folder. Comparing two such results shows whether a
    // dialog left the stored settings as they were.
    std::string OptionBytes() {
        profile_->SaveModifications();
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(root.path() / "home"))
            if (entry.path().extension() == ".option") {
                std::ifstream in(entry.path(), std::ios::binary);
                all += std::string(std::istreambuf_iterator<char>(in), {});
            }
        return all;
    }
    tvnSync::IProfile* profile_ = nullptr;
};

// An empty field, or a password the option file (Windows-1252 text) cannot hold.
TEST_F(OwaConfigurationTest, AnEmptyFieldOrAPasswordTheOptionFileCannotHoldIsRefusedAndNothingIsStored) {
    // The first round has an empty password and the second a Cyrillic one, which has no form in
    // Windows-1252. The other fields are valid in both, so only the password can cause the
    // refusal.
    for (const std::u16string& password : {std::u16string(), std::u16string(u"\u043f\u0430\u0440\u043e\u043b\u044c")}) {
        const std::string before = OptionBytes();
        OwaConfiguration dialog(false, false, false, nullptr);
        std::u16string told;
        bool tested = false;
        // The lambda's value is that of the assignment, true; a run would therefore show in the
        // flag.
        OwaConfiguration::SetConnectionTestForTests([&] { return tested = true; });
        driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
            Type(window, OwaEmail, u"me@example.org");
            Type(window, OwaAddress, u"https://mail.example.org/owa/");
            Type(window, OwaLogin, u"me");
            Type(window, OwaPassword, password);
            // Registered before the click, because the message is modal and the click does not
            // return until it is answered.
            AnswerNextMessage(IDOK, &told);
            driver.ClickItem(window, IDOK);
            // Reaches the dialog only if the refused OK left it open, which the IDCANCEL result
            // confirms.
            driver.ClickItem(window, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_NE(told.find(u"Please check all parameters are correctly filled."), std::u16string::npos);
        EXPECT_FALSE(tested);
        EXPECT_EQ(OptionBytes(), before);
    }
}

TEST_F(OwaConfigurationTest, AFailedTestRestoresTheOptionFileAndTheDataSourceName) {
    // The type "2" has no edit in the dialog and OK replaces it with an empty text, so the byte
    // comparison at the end also covers its restoring.
    profile_->SetOWAAccount(u"old@example.org", u"https://old.example.org/owa/", u"old-secret", u"old", u"443", u"2");
    const std::string before = OptionBytes();
    OwaConfiguration dialog(true, false, false, nullptr);
    std::u16string told;
    std::u16string codeLine;
    std::u16string dataSourceDuringTest;
    // Looks at the profile in the middle of OnOK: the new login and password are already stored
    // and the data source is already renamed when the test starts.
    OwaConfiguration::SetConnectionTestForTests([&] {
        dataSourceDuringTest = GetDataSourceName();
        std::u16string email, url, password, login, port, type;
        profile_->GetOWAAccount(email, url, password, login, port, type);
        EXPECT_EQ(login, u"new");
        EXPECT_EQ(password, u"new-secret");
        return false;
    });
    bool warningShown = false;
    driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
        warningShown = IsWindowVisible(GetDlgItem(window, OwaRestartWarning)) != FALSE;
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(window, OwaRestartWarning), WM_GETFONT, 0, 0)),
                   sizeof font, &font);
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        Type(window, OwaLogin, u"new");
        Type(window, OwaPassword, u"new-secret");
        // Joins the texts of two controls, so the check does not depend on which of them carries
        // the message.
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            told = CWnd::FromHandle(box)->GetDlgItemText(MessagePlaceholder) +
                   CWnd::FromHandle(box)->GetDlgItemText(MessageTextEdit);
            codeLine = CWnd::FromHandle(box)->GetWindowText();
            EndDialog(box, IDOK);
        });
        driver.ClickItem(window, IDOK);
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(warningShown);
    EXPECT_EQ(dataSourceDuringTest, u"Exchange");
    EXPECT_NE(told.find(u"could not access Exchange"), std::u16string::npos) << std::string(told.begin(), told.end());
    EXPECT_EQ(GetDataSourceName(), u"Outlook");
    EXPECT_EQ(OptionBytes(), before);
}

TEST_F(OwaConfigurationTest, ASuccessfulTestKeepsTheNewSettingsWithThePasswordEncrypted) {
    OwaConfiguration::SetConnectionTestForTests([] { return true; });
    OwaConfiguration dialog(false, false, false, nullptr);
    driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
        // The port is left untyped: the fresh profile has none, so the 443 expected below comes
        // from the dialog's own default.
        Type(window, OwaEmail, u"me@example.org");
        Type(window, OwaAddress, u"https://mail.example.org/owa/");
        Type(window, OwaLogin, u"me");
        Type(window, OwaPassword, u"s3cr3t-pass");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::u16string email, url, password, login, port, type;
    profile_->GetOWAAccount(email, url, password, login, port, type);
    EXPECT_EQ(password, u"s3cr3t-pass");
    EXPECT_EQ(port, u"443");
    const std::string bytes = OptionBytes();
    // Searches for the password's start as single bytes and then as UTF-16 with the low byte
    // first. The second literal is split because "\0" followed by 3 would be read as the octal
    // escape \03, and its length of 8 is given because the text contains zero bytes.
    EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("s\0" "3\0c\0r\0", 8)), std::string::npos);
}

TEST_F(OwaConfigurationTest, WithoutAStoredPortItShows443AndLockingLeavesThatEditEnabled) {
    // Only the e-mail is filled, so with locking on its edit is disabled, while the empty address
    // and the defaulted port stay enabled.
    profile_->SetOWAAccount(u"me@example.org", u"", u"", u"", u"", u"");
    OwaConfiguration dialog(false, false, true, nullptr);
    std::u16string port;
    // Each flag starts opposite to the value expected below, so a callback that never ran would
    // fail the test.
    bool portEnabled = false;
    bool emailEnabled = true;
    bool addressEnabled = false;
    driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
        port = CWnd::FromHandle(window)->GetDlgItemText(OwaPort);
        portEnabled = IsWindowEnabled(GetDlgItem(window, OwaPort)) != FALSE;
        emailEnabled = IsWindowEnabled(GetDlgItem(window, OwaEmail)) != FALSE;
        addressEnabled = IsWindowEnabled(GetDlgItem(window, OwaAddress)) != FALSE;
        driver.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(port, u"443");
    EXPECT_TRUE(portEnabled);
    EXPECT_FALSE(emailEnabled);
    EXPECT_TRUE(addressEnabled);
}

} // namespace

// Presses OK a second time from inside the failure message. Both outcomes are accepted as long as
// result and profile agree: if the second OK gets through, its test succeeds and the new login
// must remain; otherwise Cancel ends the dialog and the old login must be back.
TEST_F(OwaConfigurationTest, AnOkPressedWhileTheFailureIsShownDoesNotLoseWhatItStored) {
    profile_->SetOWAAccount(u"old@example.org", u"https://old.example.org/owa/", u"old-secret", u"old", u"443", u"2");
    OwaConfiguration dialog(true, false, false, nullptr);
    int tests = 0;
    // The first test fails; a second one, if the dialog lets it run, succeeds.
    OwaConfiguration::SetConnectionTestForTests([&] { return ++tests > 1; });
    driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
        Type(window, OwaLogin, u"new");
        Type(window, OwaPassword, u"new-secret");
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            driver.ClickItem(window, IDOK);
            EndDialog(box, IDOK);
        });
        driver.ClickItem(window, IDOK);
        // The nested OK may already have ended the dialog and destroyed its window.
        if (IsWindow(window))
            driver.ClickItem(window, IDCANCEL);
    });
    const INT_PTR ended = dialog.DoModal();
    std::u16string email, url, password, login, port, type;
    profile_->GetOWAAccount(email, url, password, login, port, type);
    EXPECT_EQ(login, ended == IDOK ? u"new" : u"old") << "ended " << ended << " after " << tests << " tests";
}
