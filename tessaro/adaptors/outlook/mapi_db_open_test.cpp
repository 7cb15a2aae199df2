// Opening and closing the Outlook source on the stand-in profile.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::EngineProfileAccess;
using tvnDB::outlook_test::kSwitchedProfileFlags;
using tvnDB::outlook_test::kUserProfileFlags;
using tvnDB::outlook_test::OutlookTestProfile;
using SF = platform::mapi::StandardFolder;


// The refusal has to come before any MAPI call, which the empty call log proves, and before the
// profile flags are switched. The same failure reads 0x10016 from IsOutlookInstalled and
// 0x20010016 from Open, so a caller can't compare the two codes directly.
TEST(MapiDbOpenTest, OpenRefusesWithoutOutlookAsTheMailClient) {
    OutlookTestProfile profile("Windows Mail");
    profile.Builder().StartCallLog();
    CMAPIDBv2 source(EngineProfileAccess());
    EXPECT_EQ(source.Open(0, u""), 0x20010016);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.IsOutlookInstalled(), 0x10016);
    EXPECT_EQ(profile.Builder().OpenSessions(), 0);
    EXPECT_TRUE(profile.Builder().CallLog().empty());
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
}

// The seeded entry under HKEY_CURRENT_USER has to be enough for both checks, and the installation
// check may leave no session behind.
TEST(MapiDbOpenTest, TheCurrentUsersMailClientCountsToo) {
    OutlookTestProfile profile("");
    profile.Registry().Seed("[HKEY_CURRENT_USER\\Software\\Clients\\Mail]\r\n"
                            "@=\"Microsoft Outlook\"\r\n\r\n");
    CMAPIDBv2 source;
    EXPECT_TRUE(source.IsOutlookDefaultClient());
    EXPECT_EQ(source.IsOutlookInstalled(), 0);
    EXPECT_EQ(profile.Builder().OpenSessions(), 0);
}

// A log-off that merely fails doesn't change the answer 0, while one that throws turns it into
// 0x10013. In both cases the session count has to return to 0.
TEST(MapiDbOpenTest, TheInstallationCheckLetsGoOfItsSessionWhateverTheLogOffDoes) {
    const struct {
        const char* what;
        bool throws;
        int answer;
    } cases[] = {{"the log-off fails", false, 0}, {"the log-off throws", true, 0x10013}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh profile for each case keeps a failure armed for one from reaching the next.
        OutlookTestProfile profile;
        if (c.throws)
            profile.Builder().ThrowOnCall("IMAPISession::Logoff");
        else
            profile.Builder().FailCall("IMAPISession::Logoff", MAPI_E_CALL_FAILED);
        CMAPIDBv2 source;
        EXPECT_EQ(source.IsOutlookInstalled(), c.answer);
        EXPECT_EQ(profile.Builder().OpenSessions(), 0);
    }
}

TEST(MapiDbOpenTest, OpenLogsOnAndResolvesTheDefaultFolders) {
    OutlookTestProfile profile;
    CMAPIDBv2 source(EngineProfileAccess());
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_TRUE(source.isOpen());
    EXPECT_NE(source.GetSession(), nullptr);
    EXPECT_EQ(profile.Builder().OpenSessions(), 1);
    EXPECT_TRUE(source.isUnicode());
    // While the source is open the registry holds the switched flags, and the source itself keeps
    // the user's value for Close to write back.
    EXPECT_EQ(source.GetSavedProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(profile.Registry().ProfileFlags(), kSwitchedProfileFlags);

    // Several codes lead to one folder: 1 and 13 to the inbox, 2 and 18 to the drafts, 9 and 15 to
    // the contacts.
    const struct {
        int code;
        SF folder;
    } cases[] = {
        {1, SF::Inbox},     {13, SF::Inbox},       {2, SF::Drafts},     {18, SF::Drafts},
        {3, SF::DeletedItems}, {4, SF::Outbox},    {5, SF::SentItems},  {6, SF::Notes},
        {7, SF::Tasks},     {8, SF::Calendar},     {9, SF::Contacts},   {15, SF::Contacts},
        {10, SF::IpmSubtree}, {16, SF::JunkEmail}, {17, SF::Journal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::u16string id;
        EXPECT_EQ(source.GetDefaultFolder(id, c.code), 0);
        EXPECT_EQ(id, profile.Id(c.folder));
        EXPECT_TRUE(source.IsDefaultFolder(id));
    }
    // Codes without a folder lie inside the range (11, 12, 14) as well as outside it (0, 19). The
    // id starts as "x" to show that a refused code empties the output instead of leaving the old
    // text in it.
    for (const int code : {11, 12, 14, 0, 19}) {
        std::u16string id = u"x";
        EXPECT_EQ(source.GetDefaultFolder(id, code), 0x10011);
        EXPECT_EQ(id, u"");
    }
    std::u16string missing;
    EXPECT_EQ(source.GetDefaultFolder(missing, 11), 0x10011);

    // A second open is refused without a second logon.
    EXPECT_EQ(source.Open(0, u""), 0x20010008);
    EXPECT_EQ(profile.Builder().OpenSessions(), 1);

    EXPECT_EQ(source.Close(), 0);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.GetSession(), nullptr);
    EXPECT_EQ(profile.Builder().OpenSessions(), 0);
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(profile.Registry().Marker(), std::nullopt);
    // A closed source leaves the profile alone.
    profile.Registry().SetProfileFlags(0x11);
    // Closing twice answers 0x10009. A second restore would overwrite the 0x11 set above with the
    // user's saved value.
    EXPECT_EQ(source.Close(), 0x10009);
    EXPECT_EQ(profile.Registry().ProfileFlags(), 0x11u);
}

// Each case arms one failure, opens the source and then expects the user's flags back and no
// marker left, whether Open failed, Close met the failure or Open stopped halfway.
TEST(MapiDbOpenTest, EveryWayOutPutsTheProfileValueBack) {
    struct Case {
        const char* what;
        void (*arrange)(platform::mapi::ProfileBuilder&);
        int openResult;
        // Says both that the source is expected to be open after Open and that the test closes it.
        // The two don't follow from openResult: without the stores table Open answers 0x20010033,
        // yet the source stays open with the flags switched until it is closed.
        bool closeAfter;
    };
    const Case cases[] = {
        {"the logon fails",
         [](platform::mapi::ProfileBuilder& b) { b.FailCall("MAPILogonEx", MAPI_E_LOGON_FAILED); },
         0x20010016, false},
        {"the logon throws", [](platform::mapi::ProfileBuilder& b) { b.ThrowOnCall("MAPILogonEx"); },
         0x20010013, false},
        {"the log-off fails",
         [](platform::mapi::ProfileBuilder& b) {
             b.FailCall("IMAPISession::Logoff", MAPI_E_CALL_FAILED);
         },
         0, true},
        {"the stores table cannot be had",
         [](platform::mapi::ProfileBuilder& b) {
             b.FailCall("IMAPISession::GetMsgStoresTable", MAPI_E_CALL_FAILED);
         },
         0x20010033, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutlookTestProfile profile;
        // The failure has to be armed before Open, which makes the calls it applies to.
        c.arrange(profile.Builder());
        {
            // The inner scope destroys the source before the registry is checked, so a restore
            // left to the destructor counts too.
            CMAPIDBv2 source(EngineProfileAccess());
            EXPECT_EQ(source.Open(0, u""), c.openResult);
            EXPECT_EQ(source.isOpen(), c.closeAfter);
            if (c.closeAfter) {
                EXPECT_EQ(profile.Registry().ProfileFlags(), kSwitchedProfileFlags);
                source.Close();
                EXPECT_FALSE(source.isOpen());
            }
        }
        EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
        EXPECT_EQ(profile.Registry().Marker(), std::nullopt);
    }
}

// No Close is called here: leaving the scope alone has to end the session and restore the flags.
TEST(MapiDbOpenTest, TheDestructorClosesAnOpenSource) {
    OutlookTestProfile profile;
    {
        CMAPIDBv2 source(EngineProfileAccess());
        ASSERT_EQ(source.Open(0, u""), 0);
        EXPECT_EQ(profile.Registry().ProfileFlags(), kSwitchedProfileFlags);
    }
    EXPECT_EQ(profile.Builder().OpenSessions(), 0);
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
}

// The registry is set up as a crash would leave it: flags still switched, and the user's value 7
// under SavedProfileFlags. Open has to take over that saved 7 and not the switched value it finds,
// or Close would write the switched flags back and the user's setting would be lost for good.
TEST(MapiDbOpenTest, AnOpenAfterACrashKeepsTheUsersValue) {
    OutlookTestProfile profile;
    profile.Registry().SetProfileFlags(kSwitchedProfileFlags);
    profile.Registry().Seed("[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel\\Outlook]\r\n"
                            "\"SavedProfileFlags\"=dword:00000007\r\n\r\n");
    CMAPIDBv2 source(EngineProfileAccess());
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_EQ(source.GetSavedProfileFlags(), kUserProfileFlags);
    source.Close();
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
}

// One unopenable store is no error for Open, unlike a missing stores table: the answer stays 0 and
// the source is open with the stores that remain.
TEST(MapiDbOpenTest, AStoreThatWillNotOpenIsLeftOut) {
    OutlookTestProfile profile;
    // The second store of the table (the archive) does not open.
    profile.Builder().FailCall("IMAPISession::OpenMsgStore", MAPI_E_NOT_FOUND, 1, 1);
    CMAPIDBv2 source;
    EXPECT_EQ(source.Open(0, u""), 0);
    EXPECT_TRUE(source.isOpen());
}

} // namespace

namespace {

// Malformed ids have to be refused before the session is asked. Among them, "ABC" has an odd
// number of characters and "0G" a letter beyond F.
TEST(MapiDbOpenTest, OnlyWellFormedIdsReachTheSession) {
    OutlookTestProfile profile;
    tvnDB::CMAPIDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    // The log starts after Open, so that the entries Open itself had to open don't count.
    profile.Builder().StartCallLog();
    for (const char16_t* id : {u"", u"ABC", u"Inbox", u"0G", u"ROOT"})
        EXPECT_EQ(source.GET_OBJECT_BY_ID(id, MAPI_BEST_ACCESS), nullptr) << testing::PrintToString(std::u16string(id));
    for (const std::string& call : profile.Builder().CallLog())
        EXPECT_EQ(call.find("OpenEntry"), std::string::npos) << call;

    ULONG type = 0;
    // The caller owns the returned interface and has to release it, as done below.
    IUnknown* inbox = source.GET_OBJECT_BY_ID(profile.Id(SF::Inbox), MAPI_BEST_ACCESS, &type);
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(type, MAPI_FOLDER);
    inbox->Release();
    // A folder is no message.
    EXPECT_EQ(source.OpenMessage(profile.Id(SF::Inbox), MAPI_BEST_ACCESS), nullptr);
}

} // namespace
