/*
 * Drives the SMTP settings dialog through its controls and compares what it shows, what it answers
 * and what the profile keeps. SetUp opens a new profile for each test; the test then scripts the
 * dialog with WhenDialogAppears before calling DoModal, because the script has to press OK or
 * Cancel for that call to return. Values a script captures by reference are therefore checked
 * after DoModal. Saved settings are read back through the profile, and where a refusal or a
 * clear-text password matters, the raw option files are examined as well.
 */
#include "tessaro/ui/dialogs/smtp_configuration.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/ui/dialogs/controller_windows.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"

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

class SmtpConfigurationTest : public ::testing::Test, protected ProfileFixture {
protected:
    void SetUp() override {
        MakeProfile(u"home", u"pw");
        profile_ = &OpenProfile(u"home", u"pw");
    }
    // Joins the raw bytes of the .option files under the profile's folder, so that a test can see
    // that nothing was written or search for readable text. The standard leaves the directory
    // order unspecified, so comparing two results relies on it staying the same while the files
    // do.
    std::string OptionBytes() {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(root.path() / "home"))
            if (entry.path().extension() == ".option") {
                // Binary mode matters: on Windows, text mode would translate line ends and could
                // stop at a 0x1A byte, hiding part of the file from the checks.
                std::ifstream in(entry.path(), std::ios::binary);
                all += std::string(std::istreambuf_iterator<char>(in), {});
            }
        return all;
    }
    struct Stored {
        std::u16string address, name, server, choice, password, user;
        bool ssl = false;
        int port = 0;
    };
    // The profile fills the fields by reference in exactly this order. Six of them are strings, so
    // two swapped arguments would still compile and make the tests compare the wrong field.
    Stored Read() {
        Stored s;
        profile_->GetSMTPAccount(s.address, s.name, s.server, s.choice, s.password, s.user, s.ssl, s.port);
        return s;
    }
    // Borrowed from the fixture, whose destructor closes the profile; it must not be deleted here.
    tvnSync::IProfile* profile_ = nullptr;
};

TEST_F(SmtpConfigurationTest, SslSetsItsPortAndAPortAboveTheLimitStaysAsTyped) {
    CSmtpConfiguration dialog;
    std::vector<std::u16string> ports;
    driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
        driver.ClickItem(window, SmtpUseServer);
        ports.push_back(ItemText(window, SmtpPort));
        driver.ClickItem(window, SmtpSsl);
        ports.push_back(ItemText(window, SmtpPort));
        Type(window, SmtpPort, u"587");
        // Unticking SSL replaces the 587 just typed with 25: the box sets its own port over one
        // entered by hand.
        driver.ClickItem(window, SmtpSsl);
        ports.push_back(ItemText(window, SmtpPort));
        Type(window, SmtpPort, u"70000");
        ports.push_back(ItemText(window, SmtpPort));
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Left as typed, for OK to refuse it with a message.
    EXPECT_EQ(ports, (std::vector<std::u16string>{u"25", u"465", u"25", u"70000"}));
}

TEST_F(SmtpConfigurationTest, TheStoredChoiceFollowsTheBoxesAndTheServer) {
    // An unticked server box gives NO_SMTP even with a server filled in, and a ticked box with no
    // server gives an empty choice instead of USE_SMTP.
    const struct {
        bool useServer;
        bool authentication;
        std::u16string server;
        std::u16string choice;
    } cases[] = {
        {false, false, u"smtp.example.org", u"NO_SMTP"},
        {true, false, u"", u""},
        {true, false, u"  smtp.example.org ", u"USE_SMTP"},
        {true, true, u"smtp.example.org", u"USE_AUTH_SMTP"},
    };
    for (const auto& c : cases) {
        CSmtpConfiguration dialog;
        driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
            Type(window, SmtpSenderAddress, u"me@example.org");
            // The cases share one profile, so the dialog may open with a box as an earlier case
            // saved it. A click toggles, hence it is made only when the box differs from what the
            // case wants.
            if (c.useServer != Checked(window, SmtpUseServer))
                driver.ClickItem(window, SmtpUseServer);
            if (c.useServer && c.authentication != Checked(window, SmtpAuthentication))
                driver.ClickItem(window, SmtpAuthentication);
            Type(window, SmtpServer, c.server);
            driver.ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        const Stored stored = Read();
        EXPECT_EQ(stored.choice, c.choice);
        EXPECT_EQ(dialog.Answer().choice, c.choice);
    }
    EXPECT_EQ(Read().server, u"smtp.example.org");
}

// The option file keeps Windows-1252 text: a password it cannot hold is told, never dropped behind an OK.
TEST_F(SmtpConfigurationTest, AnInvalidSenderOrAPasswordTheOptionFileCannotHoldIsRefusedAndNothingIsStored) {
    // A complete, valid account is stored first, so the one field a case types is the only reason
    // for OK to fail, and the old password is there to be found untouched.
    profile_->SetSMTPAccount(u"me@example.org", u"", u"smtp.example.org", u"USE_AUTH_SMTP", u"old-secret", u"me",
                             false, 25);
    // The ports cover both sides of the range, 0 and 70000, and 99999999999, which does not fit a
    // 32-bit integer and so must be refused without wrapping into a valid port.
    const struct {
        int field;
        std::u16string typed;
        std::u16string told;
    } cases[] = {
        {SmtpSenderAddress, u"not an address", u"The sender's address is not valid."},
        {SmtpPassword, u"\u043f\u0430\u0440\u043e\u043b\u044c", u"Please check all parameters are correctly filled."},
        {SmtpPort, u"0", u"Please enter a port number between 1 and 65535."},
        {SmtpPort, u"70000", u"Please enter a port number between 1 and 65535."},
        {SmtpPort, u"99999999999", u"Please enter a port number between 1 and 65535."},
    };
    for (const auto& c : cases) {
        const std::string before = OptionBytes();
        CSmtpConfiguration dialog;
        std::u16string told;
        driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
            Type(window, c.field, c.typed);
            // The answer has to be scripted before OK is clicked, since the message box opens
            // during that click. The refusal leaves the dialog open, so the Cancel that follows is
            // what ends DoModal.
            AnswerNextMessage(IDOK, &told);
            driver.ClickItem(window, IDOK);
            driver.ClickItem(window, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_NE(told.find(c.told), std::u16string::npos);
        EXPECT_EQ(OptionBytes(), before);
        EXPECT_EQ(Read().password, u"old-secret");
    }
}

TEST_F(SmtpConfigurationTest, AnEmptySenderNameIsStoredEmptyAndTheAddressIsHandedOnAsTheName) {
    CSmtpConfiguration dialog;
    driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
        Type(window, SmtpSenderAddress, u"me@example.org");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Read().name, u"");
    EXPECT_EQ(dialog.Answer().fromName, u"me@example.org");
}

// The characters ä, ö and € lie outside ASCII but inside Windows-1252, so this password must be
// accepted and survive the round trip unchanged.
TEST_F(SmtpConfigurationTest, ThePasswordIsStoredOnlyEncryptedAndComesBackWhole) {
    // The option file keeps Windows-1252 text: a password beyond it is refused there.
    const std::u16string password = u"pässwörd-€";
    CSmtpConfiguration dialog;
    driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
        Type(window, SmtpSenderAddress, u"me@example.org");
        driver.ClickItem(window, SmtpUseServer);
        driver.ClickItem(window, SmtpAuthentication);
        Type(window, SmtpServer, u"smtp.example.org");
        Type(window, SmtpUserName, u"me");
        Type(window, SmtpPassword, password);
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    const std::string bytes = OptionBytes();
    // The two needles are the start of the password as UTF-8 and as UTF-16LE. The second holds
    // zero bytes, so its length of 8 is given; without it the string would end after the "p".
    for (const std::string& plain : {std::string("p\xc3\xa4sswo"), std::string("p\0\xe4\0s\0s\0", 8)})
        EXPECT_EQ(bytes.find(plain), std::string::npos);
    EXPECT_EQ(Read().password, password);
    // The controller reads it through the registered dialogs.
    ControllerDialogs dialogs;
    SmtpConfigurationAnswer answer;
    // OK is clicked with nothing typed, so the password, choice and authentication in the answer
    // can come only from the saved settings.
    driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) { driver.ClickItem(window, IDOK); });
    EXPECT_EQ(RegisteredControllerDialogs()->ShowSmtpConfiguration(answer), IDOK);
    EXPECT_EQ(answer.password, password);
    EXPECT_EQ(answer.choice, u"USE_AUTH_SMTP");
    EXPECT_TRUE(answer.authentication);
}

TEST_F(SmtpConfigurationTest, GetDefaultDoesNothingOnceTheSenderIsTyped) {
    profile_->GetSyncOption()->SetSyncOutlook(3);
    CSmtpConfiguration dialog;
    // Starts with a text the dialog would not show, so the final check fails if the script never
    // ran.
    std::u16string server = u"unchanged";
    driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
        driver.ClickItem(window, SmtpUseServer);
        Type(window, SmtpSenderName, u"Me");
        driver.ClickItem(window, SmtpGetDefault);
        server = ItemText(window, SmtpServer);
        EXPECT_EQ(ItemText(window, SmtpSenderName), u"Me");
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(server, u"");
}

TEST_F(SmtpConfigurationTest, TheHelpLinkNamesTheProfilesLanguage) {
    profile_->SetLanguage(6);
    CSmtpConfiguration dialog;
    EXPECT_NE(dialog.HelpAddress().find(u"/logiciel/redirect/?origine=help_smtp&language=JP&product="),
              std::u16string::npos);
    profile_->SetLanguage(19);
    EXPECT_EQ(GetHelpLanguageCode(profile_), u"EN");
}

} // namespace

TEST_F(SmtpConfigurationTest, APortFromOneTo65535IsStoredAsTyped) {
    // 1 and 65535 are the two ends of the accepted range.
    const struct {
        std::u16string typed;
        bool ssl;
        int stored;
    } cases[] = {{u"587", false, 587}, {u"65535", false, 65535}, {u"1", true, 1}};
    for (const auto& c : cases) {
        CSmtpConfiguration dialog;
        driver.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
            Type(window, SmtpSenderAddress, u"me@example.org");
            driver.ClickItem(window, SmtpUseServer);
            Type(window, SmtpServer, u"smtp.example.org");
            if (c.ssl != Checked(window, SmtpSsl))
                driver.ClickItem(window, SmtpSsl);
            // The port is typed after the SSL box is set, because toggling that box writes 465 or
            // 25 over it; the other way round, the case with port 1 would store 465.
            Type(window, SmtpPort, c.typed);
            driver.ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        // The digits are ASCII, so copying them character by character gives readable text for a
        // failure message.
        EXPECT_EQ(Read().port, c.stored) << std::string(c.typed.begin(), c.typed.end()) << " ssl " << c.ssl;
    }
}
