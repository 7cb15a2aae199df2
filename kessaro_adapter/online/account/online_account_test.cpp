/*
 * Checks how an online account is stored in XML, compared and enciphered. Accounts are written
 * under a bare profileinfo element and read into a second object, which shows that the stored text
 * alone is enough to get the password back under the same pass phrase. The pass phrase is shared
 * by all tests in the process, so the test that changes it also restores it.
 */
#include "kessaro_adapter/online/account/online_account.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::online {
namespace {

TEST(OnlineAccountTest, WritesEightAttributesAndReadsThemBack) {
    OnlineAccount account;
    account.setCredentials(u"user@example.org", u"s\u00e9cret");
    account.setNubiloAuto(false);
    account.setProviderID(3);
    account.setMigrationAccepted(true);
    // Both sizes are above 4294967296, so they survive only if every step from setter to XML and
    // back keeps 64 bits.
    account.setUsedOnlineSpace(5000000000);
    account.setTotalOnlineSpace(6000000000);
    account.setVault(true);
    TiXmlElement info("profileinfo");
    account.write(info);
    const TiXmlElement* online = info.FirstChildElement("online");
    ASSERT_NE(online, nullptr);
    // The order matters as well as the names: the loop walks the attributes as they were written.
    const char* names[] = {"login", "password", "nubiloAuto", "providerID", "migrationAccepted",
                           "usedOnlineSpace", "totalOnlineSpace", "vault"};
    const TiXmlAttribute* attribute = online->FirstAttribute();
    for (const char* name : names) {
        ASSERT_NE(attribute, nullptr) << name;
        EXPECT_STREQ(attribute->Name(), name);
        attribute = attribute->Next();
    }
    // Never the password in the clear: the hex of the enciphered envelope.
    const std::string stored = online->Attribute("password");
    // 32 bytes, or two AES blocks of 16, at two hex digits for each byte.
    EXPECT_EQ(stored.size(), 2u * 16 * 2);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);

    OnlineAccount read;
    read.read(info);
    EXPECT_TRUE(read.equals(account));
    EXPECT_EQ(read.getPassword(), u"s\u00e9cret");
    EXPECT_FALSE(read.isNubiloAuto());
    EXPECT_EQ(read.getProviderID(), 3);
    EXPECT_TRUE(read.isMigrationAccepted());
    EXPECT_EQ(read.getUsedOnlineSpace(), 5000000000);
    EXPECT_EQ(read.getTotalOnlineSpace(), 6000000000);
    EXPECT_TRUE(read.isVault());
}

TEST(OnlineAccountTest, MissingAttributesReadAsDefaultsAndNoElementChangesNothing) {
    TiXmlDocument document;
    document.Parse("<profileinfo><online login=\" bob \"/></profileinfo>");
    OnlineAccount account;
    // Provider and vault start away from their defaults, to show that a missing attribute resets
    // the field and does not keep its old value. The blanks around the login are there to be
    // trimmed.
    account.setProviderID(9);
    account.setVault(true);
    account.read(*document.RootElement());
    EXPECT_EQ(account.getLogin(), u"bob");
    EXPECT_TRUE(account.isNubiloAuto());
    EXPECT_EQ(account.getProviderID(), 1);
    EXPECT_FALSE(account.isVault());
    EXPECT_EQ(account.getUsedOnlineSpace(), 0);

    TiXmlDocument bare;
    bare.Parse("<profileinfo/>");
    // Provider 9 must survive this time, since there is no online child to read.
    account.setProviderID(9);
    account.read(*bare.RootElement());
    EXPECT_EQ(account.getProviderID(), 9);
}

TEST(OnlineAccountTest, ComparesLoginPasswordAndProviderOnly) {
    OnlineAccount a;
    a.setCredentials(u"bob", u"pw");
    OnlineAccount b;
    b.setCredentials(u"bob", u"pw");
    // Vault and used space differ here, yet the accounts stay equal; only the provider set below
    // makes them differ.
    b.setVault(true);
    b.setUsedOnlineSpace(10);
    EXPECT_TRUE(a.equals(b));
    b.setProviderID(2);
    EXPECT_TRUE(a.differs(b));
}

TEST(OnlineAccountTest, AnotherPassPhraseCannotReadTheStoredPassword) {
    EXPECT_EQ(OnlineAccount::defaultPassPhrase().size(), 26u);
    OnlineAccount account;
    account.setCredentials(u"bob", u"pw");
    TiXmlElement info("profileinfo");
    account.write(info);

    // The change must come before the second account is constructed, because an account takes its
    // key from the phrase in force at that moment.
    OnlineAccount::setPassPhrase("another phrase");
    OnlineAccount other;
    other.read(info);
    EXPECT_THROW(other.getPassword(), std::invalid_argument);
    // Reached even when the check above fails, since EXPECT_THROW does not leave the test.
    OnlineAccount::setPassPhrase(OnlineAccount::defaultPassPhrase());
}

TEST(OnlineAccountTest, TheFieldConstructorSetsEveryFieldAndKeepsThePasswordReadable) {
    // Contains characters of two and three UTF-8 bytes, so a fault in either conversion would
    // change the password.
    const std::u16string password = u"p\u00e4ss \u65e5\u672c&+";
    OnlineAccount account(u"anna", password, 2, true);
    EXPECT_EQ(account.getLogin(), u"anna");
    EXPECT_EQ(account.getPassword(), password);
    EXPECT_EQ(account.getProviderID(), 2);
    EXPECT_TRUE(account.isVault());
    EXPECT_TRUE(account.isNubiloAuto());
    EXPECT_FALSE(account.isMigrationAccepted());
    EXPECT_EQ(account.getStoredPassword().find("anna"), std::string::npos);
    EXPECT_TRUE(account.differs(OnlineAccount(u"anna", password, 1, true)));

    // Gives the field a value other than 0, so that the reset by set can be seen.
    account.setUsedOnlineSpace(5);
    account.set(u"bob", u"x", 1, false);
    EXPECT_EQ(account.getUsedOnlineSpace(), 0);
    EXPECT_EQ(account.getPassword(), u"x");
}

} // namespace
} // namespace tvn::online
