/*
 * Checks which registry account a CExpressProfile picks and how its values are converted. Each
 * test describes a registry as text, hands it to a ScopedTestRegistry and only then constructs the
 * profile, because the constructor does the reading. GlobalAccount supplies the common starting
 * text, and the tests add identities or values to it. The last test also covers assignment through
 * the base class.
 */
#include "tessaro/sync/express_profile.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "tessaro/sync/test_support/registry_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvnSync::CExpressProfile;
using tvnSync::kRegistryHeader;
using tvnSync::RegistryKey;

// Written without a trailing backslash, since GlobalAccount appends the account's subkey to it.
const std::string kGlobal = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Account Manager";

// The global account manager naming account 00000001, with that account's values.
std::string GlobalAccount(const std::string& values) {
    // The header is already included here, so cases that need more keys append only RegistryKey
    // blocks.
    return kRegistryHeader + RegistryKey(kGlobal, "\"Default Mail Account\"=\"00000001\"\r\n") +
           RegistryKey(kGlobal + "\\Accounts\\00000001", values);
}

// Covers numbers and text side by side: dword 3e3 is hexadecimal for 995, and the port is expected
// as that decimal text.
TEST(ExpressProfileTest, ReadsTheDefaultAccountWithItsConversions) {
    platform::ScopedTestRegistry registry(
        GlobalAccount("\"Account Name\"=\"Home mail\"\r\n"
                      "\"SMTP Display Name\"=\"Zoe\"\r\n"
                      "\"SMTP Email Address\"=\"zoe@example.org\"\r\n"
                      "\"POP3 Server\"=\"pop.example.org\"\r\n"
                      "\"SMTP Server\"=\"smtp.example.org\"\r\n"
                      "\"POP3 User Name\"=\"zoe.pop\"\r\n"
                      "\"SMTP User Name\"=\"zoe.smtp\"\r\n"
                      "\"POP3 Port\"=dword:000003e3\r\n"
                      "\"SMTP Use Sicily\"=dword:00000002\r\n"
                      "\"Leave Mail On Server\"=dword:00000001\r\n"
                      "\"Expire Days\"=dword:00000005\r\n"
                      "\"Remove When Expired\"=dword:00000000\r\n"
                      "\"SMTP Port\"=hex(2):32,00,35,00,00,00\r\n"));
    const CExpressProfile profile;
    EXPECT_EQ(profile.GetMailerType(), tvnSync::MailerOutlookExpress);
    EXPECT_EQ(profile.GetAccountName(), u"Home mail");
    EXPECT_EQ(profile.GetDisplayName(), u"Home mail") << "the account name, not the sender's";
    EXPECT_EQ(profile.GetSMTP_DisplayName(), u"Zoe");
    EXPECT_EQ(profile.GetEmail(), u"zoe@example.org");
    EXPECT_EQ(profile.GetPOP3_Port(), u"995");
    // No password prompt value is given, so the "1" can only come from the Sicily value 2.
    EXPECT_EQ(profile.GetSMTP_UseAuth(), u"1");
    EXPECT_EQ(profile.GetSMTP_User(), u"zoe.pop") << "the outgoing server logs on as the incoming";
    EXPECT_TRUE(profile.GetPOP3_LeaveOnServer());
    // "Remove When Deleted" is absent from the text above, and missing text converts to false.
    EXPECT_FALSE(profile.GetPOP3_DeleteOnDeleteTrash());
    EXPECT_EQ(profile.GetPOP3_DeleteAfterNDays(), 5U);
    EXPECT_EQ(profile.GetSMTP_Port(), u"25") << "an expandable string reads as empty";
    EXPECT_EQ(profile.GetPOP3_UseSPA(), u"");
}

TEST(ExpressProfileTest, TheAccountKeyIsFoundThroughTheLastIdentityOrTheGlobalKeys) {
    // Matches the path GetDefaultMailAccountReg builds from the "Last User ID" value {ID-1}.
    const std::string identity = "HKEY_CURRENT_USER\\Identities\\{ID-1}\\Software\\Microsoft\\"
                                 "Internet Account Manager";
    struct Case {
        const char* what;
        std::string registry;
        std::u16string account;
    };
    // The second case holds both a global and an identity account, so the name read shows which
    // one won. In the third, {ID-9} has no manager key and the search stays with the global one.
    // In the fourth, account 00000007 is named but has no key, so it counts as no account.
    const Case cases[] = {
        {"no identities", GlobalAccount("\"Account Name\"=\"global\"\r\n"), u"global"},
        {"the identity's own keys win",
         GlobalAccount("\"Account Name\"=\"global\"\r\n") +
             RegistryKey("HKEY_CURRENT_USER\\Identities", "\"Last User ID\"=\"{ID-1}\"\r\n") +
             RegistryKey(identity, "\"Default Mail Account\"=\"00000002\"\r\n") +
             RegistryKey(identity + "\\Accounts\\00000002", "\"Account Name\"=\"identity\"\r\n"),
         u"identity"},
        {"an identity without keys of its own",
         GlobalAccount("\"Account Name\"=\"global\"\r\n") +
             RegistryKey("HKEY_CURRENT_USER\\Identities", "\"Last User ID\"=\"{ID-9}\"\r\n"),
         u"global"},
        {"a default account whose key is missing",
         kRegistryHeader + RegistryKey(kGlobal, "\"Default Mail Account\"=\"00000007\"\r\n"), u""},
        {"nothing at all", kRegistryHeader, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round of the loop, so a case does not see the keys of the one before.
        platform::ScopedTestRegistry registry(c.registry);
        const CExpressProfile profile;
        EXPECT_EQ(profile.GetAccountName(), c.account);
        // The remaining checks are for the cases without an account, where only the defaults are
        // left.
        if (!c.account.empty())
            continue;
        EXPECT_EQ(CExpressProfile::GetDefaultMailAccountReg(), u"");
        EXPECT_EQ(profile.GetPOP3_Port(), u"110");
        EXPECT_EQ(profile.GetSMTP_Port(), u"25");
        EXPECT_EQ(profile.GetPOP3_UseSSL(), u"0");
        EXPECT_EQ(profile.GetSMTP_UseSSL(), u"0");
        // Unlike the ports and SSL switches, this setting has no default and stays empty.
        EXPECT_EQ(profile.GetSMTP_UseAuth(), u"");
    }
}

// With Sicily 0 the prompt value decides authentication, and the SMTP user name is not replaced by
// the POP3 one.
TEST(ExpressProfileTest, AuthenticationComesFromThePromptWithoutSicily) {
    platform::ScopedTestRegistry registry(
        GlobalAccount("\"SMTP Use Sicily\"=dword:00000000\r\n"
                      "\"SMTP Prompt for Password\"=dword:00000001\r\n"
                      "\"SMTP User Name\"=\"own\"\r\n"
                      "\"POP3 User Name\"=\"pop\"\r\n"));
    const CExpressProfile profile;
    EXPECT_EQ(profile.GetSMTP_UseAuth(), u"1");
    EXPECT_EQ(profile.GetSMTP_User(), u"own");

    // Built while the first registry is in place, so it starts with the user name "own"; the empty
    // name expected later shows that the assignment replaced it.
    CExpressProfile copy;
    platform::ScopedTestRegistry empty(kRegistryHeader);
    const CExpressProfile blank;
    // The cast selects the base-class overload; without it the CExpressProfile overload would be
    // called directly.
    copy = static_cast<const tvnSync::CMailerProfile&>(blank);
    EXPECT_EQ(copy.GetSMTP_User(), u"");
    EXPECT_TRUE(copy == profile);
}

} // namespace
