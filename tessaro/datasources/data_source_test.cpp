/*
 * Checks the shared behaviour of a datasource through an in-memory implementation: item filters,
 * folder keywords, path ids, opening and closing, the cancel callback and the replacing of mails.
 * Many cases start from a fixture that builds a root with an inbox and a trash folder, registers
 * them as defaults and opens the source. The replacement tests make chosen operations fail and
 * then look at what the source still holds.
 */
#include "tessaro/datasources/data_source.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tvnDB;
using Op = MemorySource::Operation;

tvnItem::CMailItem MailIn(const std::u16string& parent, std::uint64_t size) {
    tvnItem::CMailItem mail;
    mail.SetcIdParent(parent);
    mail.SetcSize(size);
    return mail;
}

class SourceWithInbox : public ::testing::Test {
protected:
    // The folder ids exist only once AddFolder has returned them, so the root is added before its
    // children and the defaults follow. A failed Open is fatal here and keeps the test body from
    // running.
    void SetUp() override {
        root = source.AddFolder(u"Root", u"", tvnItem::kKindMail);
        inbox = source.AddFolder(u"Inbox", root, tvnItem::kKindMail);
        trash = source.AddFolder(u"Deleted", root, tvnItem::kKindMail);
        source.SetDefaultFolderId(kDefaultInbox, inbox);
        source.SetDefaultFolderId(kDefaultDeleted, trash);
        source.SetDefaultFolderId(kDefaultRoot, root);
        ASSERT_EQ(source.Open(FORCE_READ, u"memory"), 0);
    }

    MemorySource source;
    std::u16string root, inbox, trash;
};

TEST_F(SourceWithInbox, FilterListWithoutFiltersOrDisabledMovesEverything) {
    for (bool addFilterThenDisable : {false, true}) {
        if (addFilterThenDisable) {
            // A limit of 1 would reject the mail of size 50 below, so two items in the output
            // prove that DisableFilters took effect. The filter object is gone before FilterList
            // runs, which works because AddFilter keeps a copy.
            CSizeFilter tiny(1);
            source.AddFilter(&tiny, tvnItem::kKindMail);
            source.DisableFilters();
        }
        ItemList input{new tvnItem::CMailItem(MailIn(inbox, 50)), new tvnItem::CContactItem()};
        ItemList output;
        EXPECT_EQ(source.FilterList(input, output), 0);
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(output.size(), 2u);
        source.FreeList(output);
    }
}

TEST_F(SourceWithInbox, FilterListDropsOnlyItemsOfTheFilteredKind) {
    CSizeFilter limit(100);
    ASSERT_EQ(source.AddFilter(&limit, tvnItem::kKindMail), 0);
    // At 5000 the contact is far over the limit of 100 and still passes, because the filter was
    // added for mails only.
    tvnItem::CContactItem bigContact;
    bigContact.SetcSize(5000);
    ItemList input{new tvnItem::CMailItem(MailIn(inbox, 50)),
                   new tvnItem::CMailItem(MailIn(inbox, 150)),
                   new tvnItem::CContactItem(bigContact)};
    ItemList output;
    EXPECT_EQ(source.FilterList(input, output), 0);
    // The rejected mail of size 150 leaves the input as well, so nothing remains there for the
    // caller to free.
    EXPECT_TRUE(input.empty());
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output.front()->GetcSize(), 50u);
    EXPECT_EQ(output.back()->GetcObjectType(), tvnItem::kKindContact);
    source.FreeList(output);
}

TEST_F(SourceWithInbox, ListingAsksTheFiltersItemByItem) {
    for (std::uint64_t size : {10u, 500u}) {
        tvnItem::CMailItem mail = MailIn(inbox, size);
        ASSERT_EQ(source.InsertItem(&mail), 0);
    }
    CSizeFilter limit(100);
    source.AddFilter(&limit, tvnItem::kKindMail);
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, inbox, kDetailFull, tvnItem::kKindMail), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->GetcSize(), 10u);
    source.FreeList(listed);

    tvnItem::CMailItem big = MailIn(inbox, 500);
    // Starts as true so that the false below must have been written by the call. A rejected item
    // is no error: the return value stays 0.
    bool match = true;
    EXPECT_EQ(source.fDoesItemMatchFilters(&big, match), 0);
    EXPECT_FALSE(match);
}

TEST_F(SourceWithInbox, FiltersAreCopiesAndResetEmptiesThem) {
    {
        CAgeFilter caller(3);
        source.AddFilter(&caller, tvnItem::kKindMail);
        // Changing and then destroying the caller's filter must not reach the stored one, which
        // still describes itself with 3.
        caller.SetValue(99);
    }
    DBFilterList copies;
    source.GetFiltersList(copies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().filter->GetDescription(), "Age Filter: 3");
    EXPECT_EQ(copies.front().kindMask, static_cast<DWORD>(tvnItem::kKindMail));
    source.ResetFilters();
    // The list still holds one entry here, so an empty result also shows that GetFiltersList
    // replaces what it is given instead of appending.
    source.GetFiltersList(copies);
    EXPECT_TRUE(copies.empty());
}

TEST_F(SourceWithInbox, KeywordExpansion) {
    // An unknown keyword stays in the text and yields kUnknownFolderKeyword, while a lone percent
    // sign is ordinary text. In %BAD%INBOX% the percent sign that ends BAD also opens INBOX, so
    // the inbox id is still put in and the error is reported all the same.
    struct Case {
        std::u16string path;
        std::u16string expected;
        int result;
    } cases[] = {
        {u"%INBOX%\\Work", inbox + u"\\Work", 0},
        {u"%NOWHERE%\\Work", u"%NOWHERE%\\Work", kUnknownFolderKeyword},
        {u"50% off", u"50% off", 0},
        {u"%INBOX%%DELETED%", inbox + trash, 0},
        {u"%SENT%/x", u"/x", 0}, // no such folder: an empty id
        {u"%BAD%INBOX%", u"%BAD" + inbox, kUnknownFolderKeyword},
    };
    for (const Case& c : cases) {
        std::u16string path = c.path;
        EXPECT_EQ(source.fReplaceEnvironmentPaths(path), c.result);
        EXPECT_EQ(path, c.expected);
    }
}

TEST(PathIds, PrefixIsAddedAndStripped) {
    // With strip false the prefix is added once, with strip true it is removed. Text already in
    // the wanted form comes back unchanged, and ROOT gets no prefix.
    struct Case {
        std::u16string id;
        bool strip;
        std::u16string expected;
    } cases[] = {
        {u"ROOT", false, u"ROOT"},
        {u"\\??\\C:\\Data", true, u"C:\\Data"},
        {u"\\??\\C:\\Data", false, u"\\??\\C:\\Data"},
        {u"C:\\Data", false, u"\\??\\C:\\Data"},
        {u"C:\\Data", true, u"C:\\Data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IDB::fConvertPathId(c.id, c.strip), c.expected);

    tvnItem::CFolder folder;
    folder.SetcId(u"C:\\Data\\Sub");
    folder.SetcIdParent(u"ROOT");
    IDB::fConvertItemPathIds(&folder, false);
    EXPECT_EQ(folder.GetcId(), u"\\??\\C:\\Data\\Sub");
    EXPECT_EQ(folder.GetcIdParent(), u"ROOT");
    // Has no expectation of its own: returning without a crash is what is checked.
    IDB::fConvertItemPathIds(nullptr, false);
}

TEST(OpenClose, SecondOpenAndSecondCloseAreRefused) {
    MemorySource source;
    EXPECT_EQ(source.CheckOpened(), kNotOpen);
    EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    EXPECT_EQ(source.Open(FORCE_READ, u""), kAlreadyOpen);
    EXPECT_EQ(source.CheckOpened(), 0);
    EXPECT_EQ(source.Close(), 0);
    EXPECT_EQ(source.Close(), kNotOpen);
    EXPECT_FALSE(source.isOpen());
}

bool AnswerFromFlag(std::uintptr_t data) {
    // Reads the flag anew at each query, so a change is seen without registering again; the bool
    // has to live as long as it can be asked.
    return *reinterpret_cast<bool*>(data);
}
bool AlwaysCancel(std::uintptr_t) {
    return true;
}

TEST(CancelChecker, PushPopAndPointerSizedUserData) {
    MemorySource source;
    EXPECT_FALSE(source.isInCancelState());
    bool stop = false;
    source.SetCancelStateChecker(&AnswerFromFlag, reinterpret_cast<std::uintptr_t>(&stop));
    EXPECT_FALSE(source.isInCancelState());
    stop = true;
    EXPECT_TRUE(source.isInCancelState());

    source.PushCancelStateChecker(nullptr, 0);
    EXPECT_FALSE(source.isInCancelState());
    source.PopCancelStateChecker();
    EXPECT_TRUE(source.isInCancelState());
    source.PopCancelStateChecker(); // the saved pair stays saved
    EXPECT_TRUE(source.isInCancelState());

    MemorySource fresh;
    fresh.SetCancelStateChecker(&AlwaysCancel, 0);
    // Nothing was pushed before, so the pop does not bring AlwaysCancel back but leaves the source
    // without a cancelling checker.
    fresh.PopCancelStateChecker();
    EXPECT_FALSE(fresh.isInCancelState());
}

TEST_F(SourceWithInbox, DefaultFolderTests) {
    EXPECT_TRUE(source.fCurrentFolderIsDefault(inbox, kDefaultInbox));
    EXPECT_FALSE(source.fCurrentFolderIsDefault(trash, kDefaultInbox));
    EXPECT_TRUE(source.fIsDefaultFolder(trash));
    EXPECT_TRUE(source.fIsDefaultFolder(root));
    EXPECT_FALSE(source.fIsDefaultFolder(u"MEM-999"));
}

tvnItem::CAttachedItem Attachment(const std::u16string& id, const std::string& data) {
    tvnItem::CAttachedItem attachment;
    attachment.SetcId(id);
    attachment.SetcName(u"a.txt");
    if (!data.empty())
        attachment.SetcData(data);
    return attachment;
}

TEST_F(SourceWithInbox, UpdateItemMailKeepsAttachmentContentsAndReplacesTheMail) {
    tvnItem::CMailItem stored = MailIn(inbox, 10);
    tvnItem::CAttachedItem full = Attachment(u"att-1", "payload");
    stored.AddcAttachedFiles(full);
    ASSERT_EQ(source.InsertItem(&stored), 0);

    // Carries the same attachment id without its contents, so the payload found later can only
    // come from the stored mail.
    tvnItem::CMailItem fresh = MailIn(inbox, 20);
    tvnItem::CAttachedItem bare = Attachment(u"att-1", "");
    fresh.AddcAttachedFiles(bare);
    ASSERT_EQ(source.UpdateItemMail(&fresh, &stored, false), 0);

    EXPECT_EQ(source.ParentOf(stored.GetcId()), trash);
    ASSERT_TRUE(source.Contains(fresh.GetcId()));
    std::unique_ptr<tvnItem::ISynchronizableItem> copy(source.CopyOf(fresh.GetcId()));
    std::vector<tvnItem::CAttachedItem> kept;
    static_cast<tvnItem::CMailItem&>(*copy).GetcAttachedFiles(kept);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].GetcData(), "payload");

    // The contents were added to what the source stores and not to the caller's mail, which still
    // has its bare attachment.
    std::vector<tvnItem::CAttachedItem> callers;
    fresh.GetcAttachedFiles(callers);
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_TRUE(callers[0].GetcData().empty());
}

TEST_F(SourceWithInbox, UpdateItemMailFailuresLoseNothing) {
    tvnItem::CMailItem stored = MailIn(inbox, 10);
    ASSERT_EQ(source.InsertItem(&stored), 0);

    tvnItem::CMailItem fresh = MailIn(inbox, 20);
    source.FailOperation(Op::Insert, 0x10004);
    EXPECT_EQ(source.UpdateItemMail(&fresh, &stored, false), 0x10004);
    EXPECT_TRUE(source.Contains(stored.GetcId()));
    // The new mail is inserted before the old one is removed, so a failing insert leaves the old
    // one untouched.
    EXPECT_EQ(source.CallCount(Op::Remove), 0);

    source.FailOperation(Op::Remove, 0x80010038);
    // The literal does not fit a 32-bit int and is therefore unsigned; the cast brings it to the
    // type of the result.
    EXPECT_EQ(source.UpdateItemMail(&fresh, &stored, false), static_cast<int>(0x80010038));
    EXPECT_TRUE(source.Contains(stored.GetcId()));
}

TEST_F(SourceWithInbox, UpdateItemMailPurgesTheTrashedCopyOnlyFromTheTrash) {
    tvnItem::CMailItem inTrash = MailIn(trash, 10);
    ASSERT_EQ(source.InsertItem(&inTrash), 0);
    tvnItem::CMailItem fresh = MailIn(trash, 20);
    // With true as the last argument the replaced mail is deleted for good if it already lies in
    // the trash; from the inbox it still goes to the trash first.
    ASSERT_EQ(source.UpdateItemMail(&fresh, &inTrash, true), 0);
    EXPECT_FALSE(source.Contains(inTrash.GetcId()));
    EXPECT_TRUE(source.Contains(fresh.GetcId()));

    tvnItem::CMailItem inInbox = MailIn(inbox, 10);
    ASSERT_EQ(source.InsertItem(&inInbox), 0);
    tvnItem::CMailItem newer = MailIn(inbox, 30);
    ASSERT_EQ(source.UpdateItemMail(&newer, &inInbox, true), 0);
    EXPECT_EQ(source.ParentOf(inInbox.GetcId()), trash); // moved to the trash, kept there
}

TEST(FreeChainedDB, FreesAndClearsThePointer) {
    IDB* source = new MemorySource();
    FreeChainedDB(source);
    EXPECT_EQ(source, nullptr);
}

} // namespace
