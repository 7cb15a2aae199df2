/*
 * Runs the profile, SMTP, POP and Exchange dialogs with a distinct password in each and then
 * searches the trace file for all of them. The blocks build on each other: the first opens the
 * profile that the later ones use, and the trace is closed before it is read. Distinct passwords
 * let a failure name the dialog it came from.
 */
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/items/pop_account_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/owa_configuration.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/ui/dialogs/profile_password_dialog.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <list>
#include <string>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

class PasswordTracingTest : public ::testing::Test, protected tessaro::testing::ProfileFixture {};

// Every dialog that takes a password, with tracing at its most detailed level.
TEST_F(PasswordTracingTest, NoDialogWritesAPasswordToTheTrace) {
    // Started before the profile is made, so that the creation, which also takes the password, is
    // traced too.
    TraceCreate(root.Wide("trace.log"));
    TraceSetLevel(40);
    MakeProfile(u"home", u"Pw-Profile-1");
    {
        CPassword dialog;
        driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
            // A wrong password first, so that the refusal path is traced as well as the accepted
            // one.
            Type(window, PasswordEdit, u"Pw-Wrong-2");
            AnswerNextMessage(IDOK);
            driver.ClickItem(window, IDOK);
            // Moves the driver's clock on by the refusal delay before the second attempt.
            driver.AdvanceClock(PasswordRefusalDelay);
            Type(window, PasswordEdit, u"Pw-Profile-1");
            driver.ClickItem(window, IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), IDOK);
    }
    {
        CSmtpConfiguration dialog;
        driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
            Type(window, SmtpSenderAddress, u"me@example.org");
            driver.ClickItem(window, SmtpUseServer);
            driver.ClickItem(window, SmtpAuthentication);
            Type(window, SmtpServer, u"smtp.example.org");
            Type(window, SmtpPassword, u"Pw-Smtp-3");
            driver.ClickItem(window, IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), IDOK);
    }
    {
        tvnSync::IProfile* profile = nullptr;
        Manager().GetCurrentProfile(profile);
        CPOPAccountItem account;
        account.SetcAccountName("Home");
        account.SetcServerName("pop.example.org");
        account.SetcUserName("me");
        // Stored beforehand under the same name, so the prompt's OK updates an existing account;
        // in password mode it does so without asking.
        profile->GetAccountStorage()->InsertAccount(account);
        CPopConfiguration prompt(&account);
        prompt.SetMode(PopModePassword);
        driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
            Type(window, PopPassword, u"Pw-Pop-4");
            driver.ClickItem(window, IDOK);
        });
        ASSERT_EQ(prompt.DoModal(), IDOK);
    }
    {
        // A failing test takes the longest path through OK: store, test, restore and message.
        OwaConfiguration::SetConnectionTestForTests([] { return false; });
        OwaConfiguration dialog(false, false, false, nullptr);
        driver.WhenDialogAppears(OwaTemplate, [&](HWND window) {
            Type(window, OwaEmail, u"me@example.org");
            Type(window, OwaAddress, u"https://mail.example.org/owa/");
            Type(window, OwaLogin, u"me");
            Type(window, OwaPassword, u"Pw-Owa-5");
            AnswerNextMessage(IDOK);
            driver.ClickItem(window, IDOK);
            driver.ClickItem(window, IDCANCEL);
        });
        dialog.DoModal();
        // This fixture has no TearDown that clears the static hook.
        OwaConfiguration::SetConnectionTestForTests(nullptr);
    }
    TraceDestroy();
    std::ifstream in(root.path() / "trace.log", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    // An empty trace would pass each search below without proving anything.
    ASSERT_FALSE(trace.empty()) << "the trace was written";
    for (const char* secret : {"Pw-Profile-1", "Pw-Wrong-2", "Pw-Smtp-3", "Pw-Pop-4", "Pw-Owa-5"}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        // The dialogs hold passwords as UTF-16, so each is also searched with a zero byte after
        // each character: "Pw" becomes P, 0, w, 0.
        std::string wide;
        for (const char* c = secret; *c != '\0'; ++c) {
            wide += *c;
            wide += '\0';
        }
        EXPECT_EQ(trace.find(wide), std::string::npos) << secret;
    }
}

} // namespace
