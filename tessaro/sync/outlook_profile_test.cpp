/*
 * Checks the Outlook reader against made-up registries. Helpers write the chain of keys from the
 * default profile to its first account, and each test then builds a profile on it; the constructor
 * does the reading, so the registry must be in place before the profile is declared. The cases
 * cover walks that stop early, three mail kinds, Exchange, and the switch to HTTP first with its
 * way back.
 */
#include "tessaro/sync/outlook_profile.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "tessaro/sync/test_support/registry_text.h"
#include "tessaro/toolbox/registry_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tvnSync;

const std::string kProfiles = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\"
                              "Windows Messaging Subsystem\\Profiles";
const std::string kProfile = kProfiles + "\\Outlook";
const std::string kList = kProfile + "\\9375CFF0413111d3B88A00104B2A6676";
const std::string kAccount = kList + "\\00000002";
const std::string kExchange = kProfile + "\\1c2d";

// The default profile "Outlook" whose first account is 00000002, with these values.
std::string Account(const std::string& values, const std::string& more = {}) {
    // The list value holds the subkey's name as four bytes, lowest first, so 02,00,00,00 must lead
    // to the key 00000002.
    return kRegistryHeader + RegistryKey(kProfiles, "\"DefaultProfile\"=\"Outlook\"\r\n") +
           RegistryKey(kList, "\"{ED475418-B0D6-11D2-8C3B-00104B2A6676}\"=hex:02,00,00,00\r\n") +
           RegistryKey(kAccount, values) + more;
}

const std::string kPop3 = "\"clsid\"=\"{ED475411-B0D6-11D2-8C3B-00104B2A6676}\"\r\n";
const std::string kImap = "\"clsid\"=\"{ED475412-B0D6-11D2-8C3B-00104B2A6676}\"\r\n";
const std::string kHttp = "\"clsid\"=\"{4DB5CBF0-3B77-4852-BC8E-BB81908861F3}\"\r\n";
const std::string kExchangeClsid = "\"clsid\"=\"{ED475414-B0D6-11D2-8C3B-00104B2A6676}\"\r\n"
                                   "\"Service UID\"=hex:0a,0b\r\n";

// Adds the two hops from the account to its connection settings: Service UID 0a,0b names the
// subkey 0a0b, whose bytes 1c,2d name the key that takes these values.
std::string ExchangeAccount(const std::string& values) {
    return Account(kExchangeClsid, RegistryKey(kProfile + "\\0a0b", "\"01023d0d\"=hex:1c,2d\r\n") +
                                       RegistryKey(kExchange, values));
}

TEST(OutlookProfileTest, StopsEarlyWithStartingAnswers) {
    struct Case {
        const char* what;
        std::string registry;
        std::uint16_t status;
        std::uint16_t kind;
    };
    // Kind 0 means that no class id was looked at, while an unknown class gives 10. Its stored
    // Email must not show up, because the settings are not read once the class is refused.
    const Case cases[] = {
        {"no default profile", kRegistryHeader, 1, 0},
        {"no account",
         kRegistryHeader + RegistryKey(kProfiles, "\"DefaultProfile\"=\"Outlook\"\r\n"), 2, 0},
        {"an unknown class", Account("\"clsid\"=\"{00000000-0000}\"\r\n\"Email\"=\"x\"\r\n"), 3,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScopedTestRegistry registry(c.registry);
        const COutlookProfile profile;
        EXPECT_EQ(profile.GetStatus(), c.status);
        EXPECT_EQ(profile.GetcAccountType(), c.kind);
        EXPECT_EQ(profile.GetEmail(), u"");
        EXPECT_EQ(profile.GetPOP3_Port(), u"110");
        EXPECT_EQ(profile.GetSMTP_Port(), u"25");
    }
}

TEST(OutlookProfileTest, MailAccountsAnswerTheirKindsSettings) {
    {
        // Method 2 is not 1, so the SMTP user "other" is passed over for the POP3 user. In
        // 0x000e0003 bits 1 and 2 are set, bit 4 is clear, and the upper half 0x000e is 14 days.
        // Without an SMTP Use SSL value, SMTP Secure Connection is used.
        platform::ScopedTestRegistry registry(
            Account(kPop3 + "\"Email\"=\"zoe@example.org\"\r\n"
                            "\"POP3 User\"=\"zoe\"\r\n"
                            "\"SMTP User\"=\"other\"\r\n"
                            "\"SMTP Auth Method\"=dword:00000002\r\n"
                            "\"SMTP Secure Connection\"=dword:00000001\r\n"
                            "\"Leave on Server\"=dword:000e0003\r\n"));
        const COutlookProfile profile;
        EXPECT_EQ(profile.GetStatus(), 0);
        EXPECT_EQ(profile.GetcAccountType(), AccountPop3);
        EXPECT_EQ(profile.GetEmail(), u"zoe@example.org");
        EXPECT_EQ(profile.GetSMTP_User(), u"zoe");
        EXPECT_EQ(profile.GetSMTP_UseSSL(), u"1");
        EXPECT_EQ(profile.GetPOP3_Port(), u"110");
        EXPECT_TRUE(profile.GetPOP3_LeaveOnServer());
        EXPECT_EQ(profile.GetPOP3_DeleteAfterNDays(), 14U);
        EXPECT_FALSE(profile.GetPOP3_DeleteOnDeleteTrash());
    }
    {
        // With method 1 the SMTP user counts; the missing port falls back to 143.
        platform::ScopedTestRegistry registry(Account(kImap +
                                                      "\"IMAP Server\"=\"imap.example.org\"\r\n"
                                                      "\"SMTP User\"=\"sender\"\r\n"
                                                      "\"SMTP Auth Method\"=dword:00000001\r\n"));
        const COutlookProfile profile;
        EXPECT_EQ(profile.GetPOP3_Server(), u"imap.example.org");
        EXPECT_EQ(profile.GetPOP3_Port(), u"143");
        EXPECT_EQ(profile.GetSMTP_User(), u"sender");
    }
    {
        // The stored SMTP server is ignored for this kind, and 25 is just the starting port. The
        // incoming port is empty because it is read from the key's unnamed value, which is not set
        // here.
        platform::ScopedTestRegistry registry(Account(kHttp +
                                                      "\"HTTP User\"=\"web\"\r\n"
                                                      "\"HTTP Server URL\"=\"https://h\"\r\n"
                                                      "\"SMTP Server\"=\"ignored\"\r\n"));
        const COutlookProfile profile;
        EXPECT_EQ(profile.GetPOP3_User(), u"web");
        EXPECT_EQ(profile.GetPOP3_Server(), u"https://h");
        EXPECT_EQ(profile.GetPOP3_Port(), u"");
        EXPECT_EQ(profile.GetSMTP_Server(), u"");
        EXPECT_EQ(profile.GetSMTP_Port(), u"25");
    }
}

TEST(OutlookProfileTest, ExchangeAccountsReadTheirConnection) {
    // The address loses its SMTP: prefix; its @ stands at index 8, where the directory name has an
    // underscore, so that name becomes the user. The flag word 0x11 has bit 0x1, which enables
    // HTTP, and 0x10, which turns the warning off. The proxy replaces the incoming server only.
    platform::ScopedTestRegistry registry(
        ExchangeAccount("\"001f6620\"=\"Work\"\r\n"
                        "\"001f6607\"=\"jdoe\"\r\n"
                        "\"001e6608\"=\"exchange.example.org\"\r\n"
                        "\"00036606\"=hex:00,81,00,00\r\n"
                        "\"001f663d\"=\"SMTP:john.doe@example.org\"\r\n"
                        "\"001e6603\"=\"/o=Org/cn=Recipients/cn=john.doe_example.org\"\r\n"
                        "\"00036623\"=hex:11,00,00,00\r\n"
                        "\"001f6622\"=\"proxy.example.org\"\r\n"));
    const COutlookProfile profile;
    EXPECT_EQ(profile.GetcAccountType(), AccountExchange);
    EXPECT_EQ(profile.GetAccountName(), u"Work");
    EXPECT_EQ(profile.GetSMTP_Port(), u"80");
    EXPECT_EQ(profile.GetEmail(), u"john.doe@example.org");
    EXPECT_EQ(profile.GetPOP3_User(), u"john.doe@example.org");
    EXPECT_TRUE(profile.GetcUseHTTP());
    EXPECT_TRUE(profile.GetcEnableRPCOverHTTP());
    EXPECT_FALSE(profile.GetcShowAuthConfigWarning());
    EXPECT_EQ(profile.GetPOP3_Server(), u"proxy.example.org");
    EXPECT_EQ(profile.GetSMTP_Server(), u"exchange.example.org");
}

TEST(OutlookProfileTest, HttpFirstIsSwitchedOnAndRestored) {
    const std::u16string exchangeKey =
        u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
        u"\\Outlook\\1c2d";
    platform::ScopedTestRegistry registry(ExchangeAccount("\"00036623\"=hex:07,00,00,00\r\n"));
    COutlookProfile opening;
    // No security word is stored, and only 00008100 would give port 80.
    EXPECT_EQ(opening.GetSMTP_Port(), u"443");
    const std::uint32_t kept = opening.SetHTTPFirstFlags();
    EXPECT_EQ(kept, 7U);
    // 7 is 0x1, 0x2 and 0x4; adding 0x8 and 0x20 and clearing 0x4 leaves 0x2b.
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, exchangeKey, u"00036623", true), u"0000002b");

    // This object is built after the switch and reads 0x2b as its own word, so the word to restore
    // has to be carried over from the first object.
    COutlookProfile closing;
    closing.RestoreHTTPFlags(0);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, exchangeKey, u"00036623", true), u"0000002b");
    closing.RestoreHTTPFlags(kept);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, exchangeKey, u"00036623", true), u"00000007");
}

} // namespace
