/*
 * Feeds mail-client settings through a test registry into CExpressProfile and checks the POP
 * account record filled from it. Each test writes the registry text first, then builds the profile
 * and fills a record. Between them they cover a full account, one without a name, one with nothing
 * but a name, and the limit on the delay before mail leaves the server.
 */
#include "tessaro/sync/pop_account_from_profile.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "tessaro/sync/express_profile.h"
#include "tessaro/sync/test_support/registry_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace {

using namespace tvnSync;

// Builds two keys: the manager key, which names account 00000001 as the default, and that
// account's own key, which holds the given values. The two numbers must agree for the profile to
// find the account.
std::string ExpressAccount(const std::string& values) {
    const std::string manager = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Account Manager";
    return kRegistryHeader + RegistryKey(manager, "\"Default Mail Account\"=\"00000001\"\r\n") +
           RegistryKey(manager + "\\Accounts\\00000001", values);
}

TEST(PopAccountFromProfileTest, TakesTheIncomingSettingsOfTheMailClient) {
    // Registry dwords are hexadecimal: 000003e3 is port 995. The 7 days come out as 7 * 86400 =
    // 604800 seconds.
    platform::ScopedTestRegistry registry(
        ExpressAccount("\"Account Name\"=\"Home mail\"\r\n"
                       "\"POP3 Server\"=\"pop.example.org\"\r\n"
                       "\"POP3 User Name\"=\"zoe\"\r\n"
                       "\"POP3 Port\"=dword:000003e3\r\n"
                       "\"POP3 Secure Connection\"=dword:00000001\r\n"
                       "\"Leave Mail On Server\"=dword:00000001\r\n"
                       "\"Remove When Deleted\"=dword:00000001\r\n"
                       "\"Expire Days\"=dword:00000007\r\n"));
    const CExpressProfile profile;
    CPOPAccountItem record;
    record.SetcPassword("kept empty");
    ASSERT_TRUE(FillPOPAccountFromProfile(profile, record));
    EXPECT_EQ(record.GetcAccountName(), "Home mail");
    EXPECT_EQ(record.GetcServerName(), "pop.example.org");
    EXPECT_EQ(record.GetcUserName(), "zoe");
    EXPECT_EQ(record.GetcPort(), 995);
    EXPECT_EQ(record.GetcSSL(), 1);
    EXPECT_EQ(record.GetLeaveOnServer(), 1);
    EXPECT_EQ(record.GetRemoveAfterTrash(), 1);
    EXPECT_EQ(record.GetRemoveAfterXDay(), 604800);
}

TEST(PopAccountFromProfileTest, AProfileWithoutNameMakesNoRecord) {
    platform::ScopedTestRegistry registry(
        ExpressAccount("\"POP3 Server\"=\"pop.example.org\"\r\n"));
    const CExpressProfile profile;
    CPOPAccountItem record;
    EXPECT_FALSE(FillPOPAccountFromProfile(profile, record));
    // The registry does hold a server name, so an empty one here shows that nothing was copied
    // before the refusal.
    EXPECT_EQ(record.GetcServerName(), "");
}

TEST(PopAccountFromProfileTest, DefaultPortsAndSwitchesOfTheMailClientCarryOver) {
    platform::ScopedTestRegistry registry(ExpressAccount("\"Account Name\"=\"Plain\"\r\n"));
    const CExpressProfile profile;
    CPOPAccountItem record;
    ASSERT_TRUE(FillPOPAccountFromProfile(profile, record));
    EXPECT_EQ(record.GetcAccountName(), "Plain");
    // The record takes its port from the profile, so 110 is the profile's answer when the registry
    // holds no port.
    EXPECT_EQ(record.GetcPort(), 110);
    EXPECT_EQ(record.GetcSSL(), 0);
    EXPECT_EQ(record.GetRemoveAfterXDay(), 0);
}

// The account holds seconds in a signed int: days beyond what it holds keep the most it can,
// never a wrapped short delay that would take the mail off the server early.
TEST(PopAccountFromProfileTest, DaysOnTheServerKeepTheLongestDelayTheAccountHolds) {
    // 24855 days make 2147472000 seconds, the last whole day that fits below 2147483647. From
    // 24856 on, the result stays there.
    const struct {
        unsigned days;
        int seconds;
    } cases[] = {
        {0, 0},
        {1, 86400},
        {24855, 24855 * 86400},
        {24856, 24855 * 86400},
        {INT_MAX, 24855 * 86400},
    };
    for (const auto& c : cases) {
        char days[16];
        // Written as eight hexadecimal digits, the form a dword takes in registry text: 24855
        // becomes 00006117.
        std::snprintf(days, sizeof days, "%08x", c.days);
        platform::ScopedTestRegistry registry(ExpressAccount("\"Account Name\"=\"Kept\"\r\n"
                                                             "\"Expire Days\"=dword:" +
                                                             std::string(days) + "\r\n"));
        const CExpressProfile profile;
        CPOPAccountItem record;
        ASSERT_TRUE(FillPOPAccountFromProfile(profile, record));
        EXPECT_EQ(record.GetRemoveAfterXDay(), c.seconds) << c.days << " days";
    }
}

} // namespace
