// The Outlook Express mail source over a built store: defaults, ids, the
// folder tree, and the store calls it answers for.

#include "tessaro/adaptors/oexpress/express_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/text/encoding.h"
#include "platform/registry/registry_fixture.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tvnDB;
using platform::oestore::FOLDER_DELETED;
using platform::oestore::FOLDER_INBOX;
using platform::oestore::FOLDERID_LOCAL_STORE;
using platform::oestore::OeStoreBuilder;
using tvnItem::CFolder;
using tvnItem::CMailItem;

// A plain mail without attachments. Its length matters too: the light listing is expected to
// report exactly this many bytes.
const std::string SimpleMail = "From: \"Ann\" <ann@example.org>\r\nTo: bob@example.org\r\n"
                               "Subject: hello\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\nHi\r\n";

// Gives each test an opened source over a fresh store: Projects under Local Folders, Nested under
// Projects, and one mail each in Inbox and Projects. Nested and Deleted Items start without mails,
// which the removal tests rely on.
class ExpressSource : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry file is set before the builder and the source run, so both work with the
        // one in this test's temporary folder.
        platform::UseRegistryFile(folder.path() / "registry.reg");
        builder = std::make_unique<OeStoreBuilder>(folder.path() / "OE");
        inbox = builder->Special(FOLDER_INBOX);
        trash = builder->Special(FOLDER_DELETED);
        projects = builder->AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        nested = builder->AddFolder(projects, "Nested");
        builder->AddMessage(inbox, SimpleMail);
        builder->AddMessage(projects, SimpleMail);
        builder->Finish();
        // A failed open is fatal here, and the test body is then not run.
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    void TearDown() override {
        source.Close();
        // Injected failures are set through a free function and not through the fixture, so one
        // left unused would otherwise reach the next test.
        platform::oestore::ClearStoreFailures();
        platform::UseRegistryFile({});
    }
    static std::u16string Text(unsigned number) { return platform::Utf8ToUtf16(std::to_string(number)); }
    // Returns pairs of id and parent id in listing order. The texts are copied before FreeList,
    // because the items are not to be used after it.
    std::vector<std::pair<std::u16string, std::u16string>> Listed(const std::u16string& parent, DWORD kinds) {
        ItemList items;
        EXPECT_EQ(source.GetItemList(items, parent, FULL_ITEM, kinds), 0);
        std::vector<std::pair<std::u16string, std::u16string>> ids;
        for (ISynchronizableItem* item : items)
            ids.emplace_back(item->GetcId(), item->GetcIdParent());
        source.FreeList(items);
        return ids;
    }

    // Members are destroyed in reverse order, so the source and the builder go before the folder
    // that holds their files.
    tvn::testfiles::TemporaryFolder folder;
    std::unique_ptr<OeStoreBuilder> builder;
    CExpressDBv2 source;
    unsigned inbox = 0, trash = 0, projects = 0, nested = 0;
};

TEST_F(ExpressSource, OpenTwiceAnswersAlreadyOpenAndStaysUsable) {
    EXPECT_EQ(source.Open(0, u""), kAlreadyOpen);
    std::u16string id;
    EXPECT_EQ(source.GetDefaultFolder(id, kDefaultInbox), 0);
    EXPECT_EQ(id, Text(inbox));
}

TEST_F(ExpressSource, DefaultFoldersByKind) {
    struct Case {
        int kind;
        std::u16string id;
        int result;
    };
    // Main and Junk fall back to the Inbox. Journal and Contacts have no folder here and must also
    // clear the id, which is why it starts as "before".
    const Case cases[] = {{kDefaultInbox, Text(inbox), 0},   {kDefaultDeleted, Text(trash), 0},
                          {kDefaultRoot, u"1", 0},           {kDefaultMain, Text(inbox), 0},
                          {kDefaultJunk, Text(inbox), 0},    {kDefaultJournal, u"", kSearchNotFound},
                          {kDefaultContacts, u"", kSearchNotFound}};
    for (const Case& test : cases) {
        std::u16string id = u"before";
        EXPECT_EQ(source.GetDefaultFolder(id, test.kind), test.result) << test.kind;
        EXPECT_EQ(id, test.id) << test.kind;
    }
    EXPECT_EQ(source.SetDefaultFolder(u"5", kDefaultJournal), 0);
    EXPECT_EQ(source.SetDefaultFolder(u"5", kDefaultContacts), kSearchNotFound);
    // The answer runs against the name: 0 stands for a default folder or an empty id, 1 for an
    // ordinary folder. RemoveItemFolder depends on this when it decides what may be deleted.
    EXPECT_EQ(source.IsDefaultFolder(u""), 0);
    EXPECT_EQ(source.IsDefaultFolder(Text(trash)), 0);
    EXPECT_EQ(source.IsDefaultFolder(Text(projects)), 1);
}

// The mail has no id and the lists are empty, so kNotOpen also shows that the open check comes
// ahead of the checks on the arguments. The final Open proves that a closed source can be used
// again.
TEST_F(ExpressSource, AClosedSourceAnswersNotOpen) {
    source.Close();
    ItemList items;
    std::u16string id;
    std::uint32_t size = 0;
    CMailItem mail;
    int found = 0;
    EXPECT_EQ(source.GetItemList(items, u"ALL", FULL_ITEM, tvnItem::kKindMail), kNotOpen);
    EXPECT_EQ(source.GetDefaultFolder(id, kDefaultInbox), kNotOpen);
    EXPECT_EQ(source.InsertItem(&mail), kNotOpen);
    EXPECT_EQ(source.SearchItem(&mail, found, FULL_ITEM), kNotOpen);
    EXPECT_EQ(source.RemoveItem(&mail, 0), kNotOpen);
    EXPECT_EQ(source.RemoveAllItem(tvnItem::kKindMail, u"ALL"), kNotOpen);
    EXPECT_EQ(source.GetEstimatedStoreSize(size, items, tvnItem::kKindMail), kNotOpen);
    EXPECT_EQ(source.Close(), kNotOpen);
    EXPECT_EQ(source.Open(0, u""), 0);
}

TEST_F(ExpressSource, TheTreeHangsBelowTheLocalFoldersWithoutACycle) {
    const auto folders = Listed(u"ALL", tvnItem::kKindFolder);
    // Parents come before their children. Folders "0" and "1" both name "ROOT" as parent, which is
    // not itself an id in the list, so following the parents upwards comes to an end.
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"0", u"ROOT"},
        {u"1", u"ROOT"},
        {Text(inbox), u"1"},
        {Text(inbox + 1), u"1"},
        {Text(inbox + 2), u"1"},
        {Text(trash), u"1"},
        {Text(trash + 1), u"1"},
        {Text(projects), u"1"},
        {Text(nested), Text(projects)}};
    EXPECT_EQ(folders, expected);
    // Listing by parent gives the children without the parent itself.
    EXPECT_EQ(Listed(Text(projects), tvnItem::kKindFolder),
              (std::vector<std::pair<std::u16string, std::u16string>>{{Text(nested), Text(projects)}}));
}

TEST_F(ExpressSource, MailsOfEveryFolderComeBeforeTheFolders) {
    const auto listed = Listed(u"ALL", tvnItem::kKindFolder | tvnItem::kKindMail);
    // Two mails and the nine folders of the tree.
    ASSERT_EQ(listed.size(), 11u);
    // The first mail in the Inbox has message number 1, so its id is the Inbox number followed by
    // "-1".
    EXPECT_EQ(listed[0], (std::pair<std::u16string, std::u16string>{Text(inbox) + u"-1", Text(inbox)}));
    EXPECT_EQ(listed[1].second, Text(projects));
    EXPECT_EQ(listed[2].first, u"0");
}

TEST_F(ExpressSource, TheLightestListingCarriesOnlyDatesFlagsAndSize) {
    ItemList mails;
    ASSERT_EQ(source.GetItemList(mails, Text(inbox), EXTRA_LIGHT_ITEM, tvnItem::kKindMail), 0);
    ASSERT_EQ(mails.size(), 1u);
    auto* mail = static_cast<CMailItem*>(mails.front());
    EXPECT_EQ(mail->GetcId(), Text(inbox) + u"-1");
    EXPECT_EQ(mail->GetcSize(), SimpleMail.size());
    EXPECT_EQ(mail->GetcRead(), 1);
    // Subject, sender and recipients are present in the stored mail, so empty fields show that
    // this level leaves them out, not that there was nothing to read.
    EXPECT_TRUE(mail->GetcSubject().empty());
    EXPECT_TRUE(mail->GetcFromAdress().empty());
    EXPECT_TRUE(mail->cTo.empty());
    source.FreeList(mails);
}

TEST_F(ExpressSource, NamesAndIdTextsWhereAFolderIdIsExpected) {
    std::u16string name = u"Projects";
    STOREFOLDERID number = 0;
    // Projects exists, but below Local Folders and so one level too deep for the search by name.
    EXPECT_EQ(source.GetFolderIdByName(name, number), kExpressFolderNotFound)
        << "only the top level is searched";
    name = u"Local Folders";
    EXPECT_EQ(source.GetFolderIdByName(name, number), 0);
    EXPECT_EQ(number, FOLDERID_LOCAL_STORE);
    name = u"ROOT";
    EXPECT_EQ(source.GetFolderIdByName(name, number), 0);
    // "ROOT" is accepted as another word for Local Folders, and the caller's text is replaced by
    // the real name.
    EXPECT_EQ(name, u"Local Folders");
    ItemList mails;
    // Inbox is also below the top level, so the name leads to no folder; the listing answers 0
    // with no mails instead of an error.
    EXPECT_EQ(source.fGetMailList(mails, u"Inbox", FULL_ITEM, tvnItem::kKindMail), 0);
    EXPECT_TRUE(mails.empty());
}

TEST_F(ExpressSource, MailIdsParseAtTheirFirstDash) {
    std::u16string folderText, messageText;
    EXPECT_EQ(CExpressDBv2::ParseMessageID(u"5-1043", &folderText, &messageText), 0);
    EXPECT_EQ(folderText, u"5");
    EXPECT_EQ(messageText, u"1043");
    // Without a dash there is no telling where the folder number ends.
    EXPECT_EQ(CExpressDBv2::ParseMessageID(u"51043", &folderText, nullptr), kExpressBadMailId);
    CMailItem mail;
    mail.SetcId(u"51043");
    int found = 0;
    // The same bad id is treated differently by the two calls: a search succeeds and reports not
    // found, while a removal hands the parse error back.
    EXPECT_EQ(source.SearchItem(&mail, found, FULL_ITEM), 0);
    EXPECT_EQ(found, kSearchNotFound);
    EXPECT_EQ(source.RemoveItem(&mail, 0), kExpressBadMailId);
}

TEST_F(ExpressSource, FolderRemovalKeepsDefaultAndNonEmptyFolders) {
    struct Case {
        std::u16string id;
        DWORD mode;
        int result;
        bool stays;
    };
    // The cases share one store and depend on their order. Projects is refused in mode 1 while it
    // holds a mail and Nested; Nested, being empty, then goes in mode 1; last, mode 0 removes
    // Projects although its mail is still inside. The Inbox and the empty id answer 0 without
    // removing anything, so stays is checked apart from result.
    const Case cases[] = {{Text(inbox), 0, 0, true},           {u"", 0, 0, true},
                          {Text(projects), 1, kExpressNotEmpty, true},
                          {Text(projects), 2, kExpressWrongKind, true},
                          {u"abc", 0, kSearchNotFound, true},  {Text(nested), 1, 0, false},
                          {Text(projects), 0, 0, false}};
    for (const Case& test : cases) {
        CFolder folder;
        folder.SetcId(test.id);
        EXPECT_EQ(source.RemoveItem(&folder, test.mode), test.result) << platform::Utf16ToUtf8(test.id);
        // These two ids name no folder that could be looked up afterwards.
        if (test.id.empty() || test.id == u"abc")
            continue;
        CFolder probe;
        probe.SetcId(test.id);
        int found = 0;
        EXPECT_EQ(source.SearchItem(&probe, found, FULL_ITEM), 0);
        EXPECT_EQ(found == kSearchFound, test.stays) << platform::Utf16ToUtf8(test.id);
    }
    // Deleted folders first move into Deleted Items, so an empty list here shows that the second
    // delete took place as well.
    EXPECT_TRUE(Listed(Text(trash), tvnItem::kKindFolder).empty());
}

TEST_F(ExpressSource, FoldersAreCreatedRenamedAndMoved) {
    CFolder created;
    created.SetcNom(u"Archive");
    created.SetcIdParent(u"ROOT");
    ASSERT_EQ(source.InsertItem(&created), 0);
    // The parent "ROOT" is written back as "1", the folder under which the new one really lies.
    EXPECT_EQ(created.GetcIdParent(), u"1");
    const std::u16string id = created.GetcId();

    CFolder changed(created);
    changed.SetcNom(u"Archive 2009");
    changed.SetcIdParent(Text(projects));
    ASSERT_EQ(source.UpdateItem(&changed, id, 0), 0);
    // A rename together with a move keeps the id, so references to the folder stay valid.
    EXPECT_EQ(changed.GetcId(), id);
    EXPECT_EQ(changed.GetcIdParent(), Text(projects));
    EXPECT_EQ(changed.GetcNom(), u"Archive 2009");

    CFolder special;
    special.SetcId(Text(inbox));
    int found = 0;
    ASSERT_EQ(source.SearchItem(&special, found, FULL_ITEM), 0);
    special.SetcNom(u"Renamed");
    special.SetcIdParent(Text(projects));
    // A special folder can be neither renamed nor moved. The update still answers 0 and puts the
    // real parent and name back into the item, so the caller has to read the item to see that
    // nothing changed.
    ASSERT_EQ(source.UpdateItem(&special, Text(inbox), 0), 0);
    EXPECT_EQ(special.GetcIdParent(), u"1");
    EXPECT_EQ(special.GetcNom(), u"Inbox");

    CFolder orphan;
    orphan.SetcNom(u"Lost");
    // No folder has this number, so the insert must fail instead of choosing another parent.
    orphan.SetcIdParent(u"999");
    EXPECT_EQ(source.InsertItem(&orphan), kExpressFolderNotFound);
}

// Store errors have to arrive with their own code, not turned into one of the source's results.
TEST_F(ExpressSource, StoreFailuresArePassedOn) {
    platform::oestore::InjectStoreFailure("CreateFolder", E_ACCESSDENIED);
    CFolder created;
    created.SetcNom(u"Denied");
    created.SetcIdParent(u"1");
    EXPECT_EQ(source.InsertItem(&created), E_ACCESSDENIED);
    // The failure hits the first delete, the one in the mail's own folder, so nothing has moved to
    // Deleted Items and the search below must still find the mail in the Inbox.
    platform::oestore::InjectStoreFailure("DeleteMessages", E_ACCESSDENIED);
    CMailItem mail;
    mail.SetcId(Text(inbox) + u"-1");
    EXPECT_EQ(source.RemoveItem(&mail, 0), E_ACCESSDENIED);
    int found = 0;
    ASSERT_EQ(source.SearchItem(&mail, found, EXTRA_LIGHT_ITEM), 0);
    EXPECT_EQ(found, kSearchFound);
}

} // namespace
