/*
 * Checks how account records are filled with test values, compared and copied. The tests share no
 * state: each builds its own POP, SMTP or plain records. FilledPop supplies a POP record filled
 * from a known seed, and the comparison tests then vary one field or one record kind at a time, so
 * that a failure points at a single cause.
 */
#include "tessaro/items/account_item.h"

#include "tessaro/items/pop_account_item.h"
#include "tessaro/items/smtp_account_item.h"

#include <gtest/gtest.h>

namespace {

// The seed has a bit set above its low byte. A fill that used the whole seed would give 427, while
// the low byte 0xAB gives 171 and the suffix "AB".
CPOPAccountItem FilledPop() {
    CPOPAccountItem account;
    account.SetDefaultValue(0x1AB);
    return account;
}

TEST(AccountItem, TestValuesComeFromTheLowByteOfTheSeed) {
    CPOPAccountItem account = FilledPop();
    EXPECT_EQ(account.GetcAccountName(), "cAccountName_AB");
    EXPECT_EQ(account.GetcServerName(), "cServerName_AB");
    EXPECT_EQ(account.GetcUserName(), "cUserName_AB");
    EXPECT_EQ(account.GetcPassword(), "cPassword_AB");
    EXPECT_EQ(account.GetcPort(), 171);
    EXPECT_TRUE(account.IsSSL());
    EXPECT_EQ(account.GetInboxName(), "cInboxName_AB");
    EXPECT_EQ(account.GetInboxId(), "cInboxId_AB");
    EXPECT_EQ(account.GetLeaveOnServer(), 171);
    EXPECT_EQ(account.GetRemoveAfterTrash(), 171);
    EXPECT_EQ(account.GetRemoveAfterXDay(), 171);

    CSMTPAccountItem smtp;
    EXPECT_EQ(smtp.GetcPort(), 25);
    // A zero seed must overwrite the port 25 that a new SMTP record starts with.
    smtp.SetDefaultValue(0);
    EXPECT_EQ(smtp.GetcPort(), 0);
    EXPECT_EQ(smtp.GetcSSL(), 0);
    EXPECT_FALSE(smtp.GetcUseAuth());
}

TEST(AccountItem, OnlyModeOneIsTlsFromTheFirstByte) {
    CAccountItem account;
    account.SetcSSL(true);
    EXPECT_TRUE(account.IsSSL());
    // Mode 2 is stored as given but does not count as SSL, so IsSSL cannot be a plain non-zero
    // test.
    account.SetcSSLFlag(2);
    EXPECT_FALSE(account.IsSSL());
    EXPECT_EQ(account.GetcSSL(), 2);
}

TEST(AccountItem, PopRecordsDifferInAnyOneFieldAndCopiesAreEqual) {
    using Change = void (*)(CPOPAccountItem&);
    const std::pair<const char*, Change> changes[] = {
        {"account name case", [](CPOPAccountItem& a) { a.SetcAccountName("cACCOUNTName_AB"); }},
        {"server name", [](CPOPAccountItem& a) { a.SetcServerName("other"); }},
        {"port", [](CPOPAccountItem& a) { a.SetcPort(995); }},
        {"ssl mode", [](CPOPAccountItem& a) { a.SetcSSLFlag(3); }},
        {"user name", [](CPOPAccountItem& a) { a.SetcUserName("other"); }},
        {"password", [](CPOPAccountItem& a) { a.SetcPassword("other"); }},
        {"inbox name", [](CPOPAccountItem& a) { a.SetInboxName("other"); }},
        {"inbox id", [](CPOPAccountItem& a) { a.SetInboxId(""); }},
        {"leave on server", [](CPOPAccountItem& a) { a.SetLeaveOnServer(0); }},
        {"remove after trash", [](CPOPAccountItem& a) { a.SetRemoveAfterTrash(0); }},
        {"remove after x days", [](CPOPAccountItem& a) { a.SetRemoveAfterXDay(604800); }},
    };
    const CPOPAccountItem original = FilledPop();
    CPOPAccountItem copy;
    copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_FALSE(copy != original);
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A fresh copy for each round keeps earlier changes from hiding a field that is not
        // compared.
        CPOPAccountItem changed = original;
        change(changed);
        EXPECT_FALSE(changed == original);
        EXPECT_TRUE(changed != original);
    }
}

TEST(AccountItem, RecordsOfDifferentKindsAreNeverTheSame) {
    CAccountItem plain;
    CPOPAccountItem pop;
    CSMTPAccountItem smtp;
    // A new SMTP record has port 25. Without this line the port alone would make it differ, and
    // the kind would go untested.
    smtp.SetcPort(0);
    // Same six values everywhere.
    for (bool different : {false, true}) {
        SCOPED_TRACE(different);
        // The second argument chooses the question: true asks whether the records differ, false
        // whether they are equal.
        EXPECT_EQ(pop.Compare(plain, different), different);
        EXPECT_EQ(pop.Compare(smtp, different), different);
        EXPECT_EQ(plain.Compare(pop, different), different);
        EXPECT_EQ(plain.Compare(smtp, different), different);
        EXPECT_EQ(smtp.Compare(plain, different), different);
        EXPECT_EQ(plain.Compare(CAccountItem(), different), !different);
    }
    CSMTPAccountItem other;
    other.SetcPort(0);
    other.SetcUseAuth(true);
    EXPECT_TRUE(smtp != other) << "use-authentication counts";
}

} // namespace
