/*
 * Drives the account dialog through simulated typing and clicks, with a double in place of the
 * engine, and checks the address filter of the page opener. Each dialog test first registers a
 * handler for resource 111 and then makes the modal call, which runs the handler and returns only
 * when the dialog has closed; return codes, buffers and recorded calls are checked after that. Two
 * kinds of time are involved: the validation pause follows the driver's clock, while the workers
 * are real threads that must be waited for with PumpUntil.
 */
#include "nubilo/core/login_online_account.h"

#include "nubilo/core/page_opener.h"
#include "nubilo/core/plugin_exports.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "nubilo/core/test_support/facade_double.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using nubilo::testing::ItemText;


using nubilo::Text;
using nubilo::testing::FacadeDouble;
using nubilo::testing::InstantSleep;

// Repeated here because the dialog keeps its ids in an unnamed namespace, which other source files
// cannot reach.
constexpr int ModeTitle = 1048;
constexpr int ValidationMessage = 1050;
constexpr int SignInBox = 1036;
constexpr int EmailEdit = 1037;
constexpr int PasswordEdit = 1038;
constexpr int ConfirmLabel = 1043;
constexpr int ConfirmEdit = 1039;
constexpr int TermsBox = 1040;
constexpr int TermsLink = 1046;
constexpr int LearnMore = 1034;
constexpr int ProgressMessage = 1049;
constexpr int AccountCancelButton = 1045;
constexpr int SubmitButton = 1044;

// The accented letter and the Arabic-Indic digit make sure that only ASCII letters and digits
// count, whatever a locale calls alphanumeric. A failure prints the length of the address, which
// narrows down the row, though some rows share a length.
TEST(EmailCheck, AcceptsPlainAddressesAndRefusesMalformedOnes) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"ann.lee@example.org", true},
        {u"a_b-c@mail.example.co", true},
        {u"@example.org", false},
        {u"ann@lee@example.org", false},
        {u"ann@example", false},
        {u".ann@example.org", false},
        {u"ann.@example.org", false},
        {u"ann..lee@example.org", false},
        {u"ann@example..org", false},
        {u"ann@example.o", false},
        {u"ann lee@example.org", false},
        {u"ann@exa mple.org", false},
        {u"ann\u00e9@example.org", false},
        {u"ann@example.org\u0661", false},
        {u"", false},
    };
    for (const auto& [email, valid] : cases)
        EXPECT_EQ(IsValidEmail(email), valid) << std::u16string(email).size();
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// IsWindowVisible also looks at the parents, so a control counts as visible only while the dialog
// itself is shown.
bool Visible(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
}

class AccountDialogTest : public ::testing::Test {
protected:
    // The plug-in state and the language are shared by the whole process, so each test sets them
    // anew. ClearCalls comes last so that nothing done during the setup shows up in a test's call
    // counts.
    void SetUp() override {
        nubilo::ResetPluginState();
        GetLocalization().SetLanguage(1);
        facade_.SetOnlineProvider(2);
        facade_.ClearCalls();
    }

    void Type(HWND dialog, int id, const std::u16string& text) {
        SetFocus(GetDlgItem(dialog, id));
        driver_.TypeText(text, GetDlgItem(dialog, id));
    }

    // The validation runs when the typing has paused for two seconds.
    void Pause() { driver_.AdvanceClock(2000); }

    // The result of a worker arrives as a posted message, so the loop has to dispatch messages as
    // well as wait. The deadline uses the real clock because the worker does not follow the
    // driver's. ASSERT_LT needs a void function and leaves only this one, so a handler goes on
    // after a timeout, with the failure recorded.
    void PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    platform::testing::TestDriver driver_;
    FacadeDouble facade_;
    InstantSleep sleep_;
};

TEST_F(AccountDialogTest, AnEmailStartsInSignInModeWithTheNewAccountFieldsHidden) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, SignInBox), BST_CHECKED);
        EXPECT_EQ(ItemText(dialog, EmailEdit), u"ann@example.org");
        EXPECT_EQ(ItemText(dialog, ModeTitle), Text(4673));
        for (int id : {ConfirmEdit, ConfirmLabel, TermsBox, TermsLink})
            EXPECT_FALSE(Visible(dialog, id)) << id;
        // The e-mail is valid, but sign-in also needs a password, and that field is still empty.
        EXPECT_FALSE(Enabled(dialog, SubmitButton));
        EXPECT_EQ(ItemText(dialog, SubmitButton), Text(4674));
        // Switching to a new account shows them.
        ASSERT_TRUE(driver_.ClickItem(dialog, SignInBox));
        EXPECT_EQ(ItemText(dialog, ModeTitle), Text(4393));
        for (int id : {ConfirmEdit, ConfirmLabel, TermsBox, TermsLink})
            EXPECT_TRUE(Visible(dialog, id)) << id;
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    char16_t email[260] = u"ann@example.org";
    char16_t password[260] = u"untouched";
    EXPECT_EQ(nubilo::CreateAccountDialog(email, password, nullptr), IDCANCEL);
    // A cancelled dialog must leave the caller's password buffer as it was.
    EXPECT_EQ(std::u16string(password), u"untouched");
}

TEST_F(AccountDialogTest, ASignInThroughTheLoginCheckEndsWithOkAndFillsTheBuffers) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, PasswordEdit, u"secret");
        // The button follows the typing, with no pause to wait for.
        ASSERT_TRUE(Enabled(dialog, SubmitButton));
        ASSERT_TRUE(driver_.ClickItem(dialog, SubmitButton));
        // Submit writes this text before it starts the worker, and the outcome changes it only
        // once the posted message is dispatched.
        EXPECT_EQ(ItemText(dialog, ProgressMessage), Text(4406));
        PumpUntil([&] { return !IsWindowVisible(dialog); });
    });
    char16_t email[260] = u"ann@example.org";
    char16_t password[260] = u"";
    EXPECT_EQ(nubilo::CreateAccountDialog(email, password, nullptr), IDOK);
    EXPECT_EQ(std::u16string(email), u"ann@example.org");
    EXPECT_EQ(std::u16string(password), u"secret");
    const auto calls = facade_.Calls();
    // No operation is passed in, so this covers the default login check: it is created once, and
    // none is left open afterwards.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCheckLogin"), 1);
    EXPECT_EQ(facade_.OpenCheckLogins(), 0);
}

TEST_F(AccountDialogTest, ARefusedSignInSaysSoAndEmptiesBothPasswords) {
    facade_.login.loggedIn = false;
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, PasswordEdit, u"wrong");
        Pause();
        ASSERT_TRUE(driver_.ClickItem(dialog, SubmitButton));
        PumpUntil([&] { return ItemText(dialog, ProgressMessage) == Text(4609); });
        EXPECT_EQ(ItemText(dialog, PasswordEdit), u"");
        // The confirmation is hidden in sign-in mode but is emptied too, so nothing old reappears
        // when the user switches to a new account.
        EXPECT_EQ(ItemText(dialog, ConfirmEdit), u"");
        // Checked before any Pause, since a validation with the password now empty would disable
        // the button again.
        EXPECT_TRUE(Enabled(dialog, SubmitButton));
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    char16_t email[260] = u"ann@example.org";
    char16_t password[260] = u"";
    EXPECT_EQ(nubilo::CreateAccountDialog(email, password, nullptr), IDCANCEL);
}

TEST_F(AccountDialogTest, ANewAccountNeedsMatchingPasswordsAndTheTerms) {
    // Creation succeeds with 0, unlike sign-in, where 1 is the good answer.
    facade_.accountCreationResult = 0;
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, SignInBox), BST_UNCHECKED);
        Type(dialog, EmailEdit, u"ann@example");
        Pause();
        // The address has no dot after the @, so it is refused before the passwords are looked at.
        EXPECT_EQ(ItemText(dialog, ValidationMessage), Text(882));
        Type(dialog, EmailEdit, u".org");
        Type(dialog, PasswordEdit, u"secret");
        Type(dialog, ConfirmEdit, u"secreT");
        Pause();
        EXPECT_EQ(ItemText(dialog, ValidationMessage), Text(4608));
        EXPECT_FALSE(Enabled(dialog, SubmitButton));
        // Replaces the whole confirmation, where Type would have added to it. The edit still
        // reports the change, so the validation timer starts as it does for typing.
        SetDlgItemTextW(dialog, ConfirmEdit, u"secret");
        Pause();
        EXPECT_EQ(ItemText(dialog, ValidationMessage), u"");
        // Everything typed is now right and no message is left; only the unticked terms hold the
        // button back.
        EXPECT_FALSE(Enabled(dialog, SubmitButton));
        ASSERT_TRUE(driver_.ClickItem(dialog, TermsBox));
        // Ticking the box validates at once, so no pause is needed here.
        EXPECT_TRUE(Enabled(dialog, SubmitButton));
        ASSERT_TRUE(driver_.ClickItem(dialog, SubmitButton));
        PumpUntil([&] { return !IsWindowVisible(dialog); });
        // The dialog is hidden but not yet destroyed while this handler runs, so its controls can
        // still be read.
        EXPECT_EQ(ItemText(dialog, ProgressMessage), Text(4405));
    });
    char16_t email[260] = {};
    char16_t password[260] = {};
    EXPECT_EQ(nubilo::CreateAccountDialog(email, password, nullptr), IDOK);
    // The engine must receive the e-mail first and the password second, with the .org typed later
    // included.
    EXPECT_EQ(facade_.TextsPassed("CreateOnlineAccount"),
              (std::vector<std::u16string>{u"ann@example.org", u"secret"}));
    EXPECT_EQ(std::u16string(email), u"ann@example.org");
}

// A message goes as soon as the field it speaks of is corrected; a new one waits for a pause.
TEST_F(AccountDialogTest, TheMessagesFollowTheFieldsAsTheyChange) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, EmailEdit, u"ann@example");
        Pause();
        EXPECT_EQ(ItemText(dialog, ValidationMessage), Text(882));
        Type(dialog, EmailEdit, u".org");
        EXPECT_EQ(ItemText(dialog, ValidationMessage), u"");
        Type(dialog, PasswordEdit, u"secret");
        Type(dialog, ConfirmEdit, u"secreT");
        // The passwords differ already, but a quiet check does not say so; the message appears
        // after the pause below.
        EXPECT_EQ(ItemText(dialog, ValidationMessage), u"");
        Pause();
        EXPECT_EQ(ItemText(dialog, ValidationMessage), Text(4608));
        // Takes away the wrong last letter, so that secreT becomes secre and then secret. Each of
        // the two changes runs a quiet check, which clears the message.
        driver_.PressKey(VK_BACK, GetDlgItem(dialog, ConfirmEdit));
        Type(dialog, ConfirmEdit, u"t");
        EXPECT_EQ(ItemText(dialog, ValidationMessage), u"");
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    // Null buffers are accepted and lead to an empty e-mail, so the dialog starts with a new
    // account.
    EXPECT_EQ(nubilo::CreateAccountDialog(nullptr, nullptr, nullptr), IDCANCEL);
}

// Enter with a field still wrong says what is wrong and calls no service.
TEST_F(AccountDialogTest, EnterWithAMismatchedConfirmationSaysSoAndCallsNothing) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, EmailEdit, u"ann@example.org");
        Type(dialog, PasswordEdit, u"secret");
        Type(dialog, ConfirmEdit, u"secreT");
        // There is no Pause before Enter, so the message below can only come from the loud check
        // in Submit and not from the timer.
        driver_.PressKey(VK_RETURN, GetDlgItem(dialog, ConfirmEdit));
        EXPECT_TRUE(IsWindowVisible(dialog));
        // The terms are unticked as well, but the passwords are compared first and the mismatch is
        // what gets reported.
        EXPECT_EQ(ItemText(dialog, ValidationMessage), Text(4608));
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    char16_t email[260] = {};
    char16_t password[260] = {};
    EXPECT_EQ(nubilo::CreateAccountDialog(email, password, nullptr), IDCANCEL);
    EXPECT_EQ(std::u16string(password), u"");
    EXPECT_TRUE(facade_.TextsPassed("CreateOnlineAccount").empty());
}

TEST_F(AccountDialogTest, AnAccountNotCreatedKeepsThePasswords) {
    // Any answer other than 0 counts as not created; 1 is also the code that RunOperation gives
    // for a failed creation.
    facade_.accountCreationResult = 1;
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, EmailEdit, u"ann@example.org");
        Type(dialog, PasswordEdit, u"secret");
        Type(dialog, ConfirmEdit, u"secret");
        ASSERT_TRUE(driver_.ClickItem(dialog, TermsBox));
        ASSERT_TRUE(driver_.ClickItem(dialog, SubmitButton));
        PumpUntil([&] { return ItemText(dialog, ProgressMessage) == Text(4403); });
        // Unlike a refused sign-in, a failed creation leaves the fields alone, so the user can
        // submit again without retyping.
        EXPECT_EQ(ItemText(dialog, PasswordEdit), u"secret");
        EXPECT_TRUE(Enabled(dialog, SubmitButton));
        driver_.PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(nubilo::CreateAccountDialog(nullptr, nullptr, nullptr), IDCANCEL);
}

TEST_F(AccountDialogTest, AnEngineErrorDuringCreationIsAnAccountNotCreated) {
    // Whether the failure comes back as a code other than 0 or as an exception, the outcome is the
    // same message, because RunOperation turns an exception into 1.
    facade_.failingFunction = "CreateOnlineAccount";
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        Type(dialog, EmailEdit, u"ann@example.org");
        Type(dialog, PasswordEdit, u"secret");
        Type(dialog, ConfirmEdit, u"secret");
        ASSERT_TRUE(driver_.ClickItem(dialog, TermsBox));
        ASSERT_TRUE(driver_.ClickItem(dialog, SubmitButton));
        PumpUntil([&] { return ItemText(dialog, ProgressMessage) == Text(4403); });
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    EXPECT_EQ(nubilo::CreateAccountDialog(nullptr, nullptr, nullptr), IDCANCEL);
}

TEST_F(AccountDialogTest, TheTermsLinkShowsTheTermsAndTheDialogCarriesOn) {
    // Must be set before the dialog is built, since its constructor copies the provider.
    nubilo::State().onlineProvider = 2;
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        // The handler for the terms has to be in place before the link is used, because the terms
        // dialog is modal and would otherwise wait for input.
        driver_.WhenDialogAppears(113, [&](HWND terms) {
            std::vector<char16_t> text(20000, 0);
            GetDlgItemTextW(terms, 1028, text.data(), 20000);
            // rfind with position 0 is a prefix test: it yields 0 only when the terms begin with
            // this text.
            EXPECT_EQ(std::u16string(text.data()).rfind(Text(4676), 0), 0U);
            driver_.ClickItem(terms, 1053);
        });
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(TermsLink, STN_CLICKED), 0);
        driver_.RunUntilIdle();
        // The account dialog still answers its own controls.
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    EXPECT_EQ(nubilo::CreateAccountDialog(nullptr, nullptr, nullptr), IDCANCEL);
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{111, 113}));
}

TEST_F(AccountDialogTest, TheLearnMoreLinkOpensTheSupportSiteOverHttps) {
    std::vector<std::string> opened;
    // The opener is shared by the whole process and this one refers to a local vector, so it must
    // be taken out again before the test ends.
    nubilo::SetPageOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    nubilo::Settings().supportSite = u"https://support.example";
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(LearnMore, STN_CLICKED), 0);
        driver_.RunUntilIdle();
        ASSERT_TRUE(driver_.ClickItem(dialog, AccountCancelButton));
    });
    nubilo::CreateAccountDialog(nullptr, nullptr, nullptr);
    nubilo::SetPageOpener(nullptr);
    // The whole address is compared, so a change to the path or the query shows up here along with
    // the site taken from the settings.
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.example/logiciel/redirect/?origine=whatisonline"});
}

// A worker left running when the dialog is cancelled must end before the dialog goes.
TEST_F(AccountDialogTest, CancelWhileAWorkerRunsWaitsForItBeforeTheDialogGoes) {
    // Declared before the dialog so that they outlive it: the worker uses both by reference, and
    // the dialog's destructor may still be waiting for that worker.
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    AccountOperation slowSignIn = [&](const std::u16string&, const std::u16string&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = true;
        return 1;
    };
    {
        // Built directly, not through CreateAccountDialog, because only the constructor takes an
        // operation of the test's own.
        CreateLoginOnlineAccount dialog(nullptr, u"ann@example.org", slowSignIn);
        driver_.WhenDialogAppears(111, [&](HWND window) {
            Type(window, PasswordEdit, u"secret");
            Pause();
            ASSERT_TRUE(driver_.ClickItem(window, SubmitButton));
            // The cancel click waits for the worker on this thread, so the release has to come
            // from another one. The delay of 50 ms lets the click get there while the operation is
            // still held.
            std::thread releaser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                release = true;
            });
            ASSERT_TRUE(driver_.ClickItem(window, AccountCancelButton));
            releaser.join();
        });
        // Cancelling wins even though the operation goes on to answer 1.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // This test does not go through CreateAccountDialog, so it clears the pointer itself
        // before the dialog it could refer to is destroyed.
        nubilo::State().currentDialog = nullptr;
    }
    // Checked outside the block, after the destructor, when no worker may be left running.
    EXPECT_TRUE(ended);
}

TEST(PageOpener, OnlyHttpsAddressesOfOneArgumentAreOpened) {
    std::vector<std::string> opened;
    nubilo::SetPageOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    EXPECT_TRUE(nubilo::OpenPage(u"https://service.example/a?b=c"));
    // The scheme is compared without regard to case.
    EXPECT_TRUE(nubilo::OpenPage(u"HTTPS://service.example/"));
    EXPECT_FALSE(nubilo::OpenPage(u"http://service.example/"));
    EXPECT_FALSE(nubilo::OpenPage(u"file:///etc/passwd"));
    // Text that looks like a command-line option must not reach a program that opens pages; the
    // rows with a space or a line break guard against a second argument in the same way.
    EXPECT_FALSE(nubilo::OpenPage(u"--help"));
    EXPECT_FALSE(nubilo::OpenPage(u"https://"));
    EXPECT_FALSE(nubilo::OpenPage(u"https://a.example/ --new-window"));
    EXPECT_FALSE(nubilo::OpenPage(u"https://a.example/\nfile:///x"));
    nubilo::SetPageOpener(nullptr);
    // The six refused addresses must not reach the opener at all; a false return alone would not
    // prove that.
    EXPECT_EQ(opened.size(), 2U);
}

} // namespace
