/*
 * Runs the profile against a real account file in a temporary folder and a test registry that
 * points to it. Each case seeds the registry and, where it needs one, the file before constructing
 * the profile, because the constructor does all the reading. The cases cover conversion and
 * defaults, the choice of log-on name and expiry, and input that must leave the table empty.
 */
#include "tessaro/sync/windows_mail_profile.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "tessaro/sync/test_support/registry_text.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnSync;
using tvn::testfiles::TemporaryFolder;

// The registry naming a store root and the default account's file name.
std::string Registry(const std::string& storeRoot, const std::string& account) {
    return kRegistryHeader +
           RegistryKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Mail",
                       "\"Store Root\"=\"" + storeRoot + "\"\r\n") +
           RegistryKey("HKEY_CURRENT_USER\\Software\\Microsoft\\IAM",
                       "\"Default Mail Account\"=\"" + account + "\"\r\n");
}

// Doubles each backslash, as a quoted string in a registry export needs: C:\a becomes C:\\a.
std::string Escaped(std::string path) {
    std::string escaped;
    for (char c : path) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

class WindowsMailProfileTest : public ::testing::Test {
protected:
    void WriteAccount(const std::string& properties) {
        // The file name must match the account name that the tests put in the registry, and the
        // folder must match the store root's Mail; otherwise the profile finds no file.
        folder.Write("Mail/Local Folders/account{1}.oeaccount",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + properties);
    }

    TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
};

TEST_F(WindowsMailProfileTest, ReadsTheAccountUnderTheUsersProfileFolder) {
    // Set before the profile exists, since the placeholder in the store root is expanded during
    // construction.
    environment.Set("USERPROFILE", folder.Narrow());
    platform::ScopedTestRegistry registry(Registry("%USERPROFILE%\\Mail", "account{1}.oeaccount"));
    WriteAccount("<MessageAccount>"
                 "<Account_Name type=\"SZ\">Home</Account_Name>"
                 "<SMTP_Display_Name>Zo\xc3\xab</SMTP_Display_Name>"
                 "<POP3_Server>pop.example.org</POP3_Server>"
                 "<POP3_Server>second.example.org</POP3_Server>"
                 "<POP3_User_Name>zoe</POP3_User_Name>"
                 "<SMTP_User_Name>sender</SMTP_User_Name>"
                 "<POP3_Port>000003e3</POP3_Port>"
                 "<SMTP_Port></SMTP_Port>"
                 "<SMTP_Use_Sicily>2</SMTP_Use_Sicily>"
                 "<Remove_When_Expired>0</Remove_When_Expired>"
                 "<Expire_Days>5</Expire_Days>"
                 "</MessageAccount>");
    const CWindowsMailProfile profile;
    EXPECT_EQ(profile.GetMailerType(), MailerWindowsMail);
    EXPECT_EQ(profile.GetAccountName(), u"Home");
    // The bytes c3 ab in the file are the UTF-8 form of U+00EB, so this also checks the decoding.
    EXPECT_EQ(profile.GetDisplayName(), u"Zo\u00eb");
    EXPECT_EQ(profile.GetPOP3_Server(), u"pop.example.org") << "the first element counts";
    // 3e3 is 3*256 + 14*16 + 3 = 995; the leading zeros don't matter.
    EXPECT_EQ(profile.GetPOP3_Port(), u"995");
    EXPECT_EQ(profile.GetSMTP_Port(), u"25") << "an empty element is not in the table";
    EXPECT_EQ(profile.GetSMTP_UseAuth(), u"1");
    // Setting 2 takes the POP3 name, although the file also holds the SMTP name "sender".
    EXPECT_EQ(profile.GetSMTP_User(), u"zoe");
    // The file says 5 days, but the switch Remove_When_Expired is 0.
    EXPECT_EQ(profile.GetPOP3_DeleteAfterNDays(), 0U);
}

TEST_F(WindowsMailProfileTest, SicilyOneUsesTheOwnSmtpLogOnAndExpiryNeedsItsSwitch) {
    // The four backslashes in the literal are two in the export text and one in the stored value,
    // so the root ends in a single separator.
    platform::ScopedTestRegistry registry(
        Registry(Escaped(folder.Narrow("Mail")) + "\\\\", "account{1}.oeaccount"));
    WriteAccount("<MessageAccount><SMTP_Use_Sicily>1</SMTP_Use_Sicily>"
                 "<SMTP_User_Name>sender</SMTP_User_Name>"
                 "<Remove_When_Expired>1</Remove_When_Expired><Expire_Days>5</Expire_Days>"
                 "</MessageAccount>");
    const CWindowsMailProfile profile;
    // The literal stands for Mail followed by two backslashes, the sequence a doubled separator
    // would leave.
    EXPECT_EQ(profile.GetPath().find(u"Mail\\\\"), std::u16string::npos)
        << "a root ending in a separator gets no second one";
    EXPECT_EQ(profile.GetSMTP_User(), u"sender");
    EXPECT_EQ(profile.GetPOP3_DeleteAfterNDays(), 5U);
}

TEST_F(WindowsMailProfileTest, AnythingButAnAccountFileAnswersTheDefaults) {
    // In turn: no file, a wrong root element, a document that breaks off, and one with an external
    // document type and an entity it doesn't declare. The null entry has to stay first: the folder
    // lasts for the whole test, so in a later round the previous file would still be there.
    const char* files[] = {
        nullptr,
        "<Other><Account_Name>x</Account_Name></Other>",
        "<MessageAccount><Account_Name>unclosed",
        "<!DOCTYPE MessageAccount SYSTEM \"http://127.0.0.1:1/none.dtd\">"
        "<MessageAccount><Account_Name>&ext;</Account_Name></MessageAccount>",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content ? content : "no file");
        platform::ScopedTestRegistry registry(
            Registry(Escaped(folder.Narrow("Mail")), "account{1}.oeaccount"));
        if (content)
            WriteAccount(content);
        const CWindowsMailProfile profile;
        EXPECT_EQ(profile.GetAccountName(), u"");
        // The conversions run on the defaults too, so ports come out as decimal text even with an
        // empty table.
        EXPECT_EQ(profile.GetPOP3_Port(), u"110");
        EXPECT_EQ(profile.GetSMTP_Port(), u"25");
        EXPECT_EQ(profile.GetPOP3_UseSSL(), u"0");
        EXPECT_EQ(profile.GetSMTP_UseAuth(), u"0");
        EXPECT_EQ(profile.GetSMTP_User(), u"");
        EXPECT_FALSE(profile.GetPOP3_LeaveOnServer());
    }
}

} // namespace
