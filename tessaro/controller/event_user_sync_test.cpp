/*
 * Performs user actions through CEventUserSync and reads the result back, mostly over a second
 * connection to the store file, so that a change left uncommitted does not count. The item tests
 * begin with a store that has its default folders set; the tests of folder choice and of the
 * passes work on a source paired with a drive store. Actions and direct store calls within a test
 * share one connection, so a transaction that an action left open would disturb the steps after
 * it. Two tests use several threads, one on the shared store and one on the id generator alone.
 */
#include "tessaro/controller/event_user_sync.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace store_test;

// The handler takes the store pointer while the members are built, before the constructor body
// calls Create(). The fixture must therefore be declared first, and Create() must keep working on
// the same store object.
class ItemActionsTest : public ::testing::Test {
protected:
    // The folder ids are readable words, so a test can compare a parent id directly. SaveItem is
    // expected to pick from these numbers: 1 for the inbox, 2 for drafts, 9 for contacts.
    ItemActionsTest() {
        EXPECT_EQ(fixture_.Create(), 0);
        const std::pair<int, const char16_t*> folders[] = {{1, u"inbox"},   {2, u"drafts"}, {3, u"trash"},
                                                           {4, u"outbox"},  {5, u"sent"},   {9, u"contacts"},
                                                           {10, u"root"}};
        for (const auto& [number, id] : folders)
            Store()->SetDefaultFolder(id, number);
    }

    tvnDB::CSQLLiteDB_v40* Store() { return fixture_.store.get(); }

    // Goes straight to the store instead of through an action, so a test can start from any state.
    // The ASSERT leaves only this helper when it fails; the calling test runs on. The default is
    // unread, which gives SetRead something to change.
    void Insert(const std::u16string& id, DWORD state, int read = MailUnread) {
        CSuperItem mail = Mail(id, u"inbox", 0);
        mail.SetcState(state);
        dynamic_cast<CMailItem*>(mail.GetItem())->SetcRead(read);
        ASSERT_EQ(Store()->InsertItem(&mail), 0);
    }

    // The item as a second connection to the file sees it: only committed work shows.
    std::optional<CSuperItem> Committed(const std::u16string& id, int kind = kKindMail) {
        // An empty answer stands for a failed open and a failed search as well as for an absent
        // item. A test that expects absence therefore gains from a companion check that finds
        // something.
        tvnDB::CSQLLiteDB_v40 other;
        other.SetFilePath(fixture_.path());
        if (other.Open(1, u"secret") != 0)
            return std::nullopt;
        CSuperItem found(kind);
        int state = 0;
        if (other.SearchItem(id, &found, &state, 3) != 0 || state != tvnDB::kSearchFound)
            return std::nullopt;
        return found;
    }
    static DWORD StateOf(const CSuperItem& item) {
        DWORD state = 0;
        item.GetcState(state);
        return state;
    }
    // For mails only: with another kind of item the cast gives null and the call through it is
    // invalid.
    static int ReadOf(const CSuperItem& item) { return dynamic_cast<CMailItem*>(item.GetItem())->GetcRead(); }

    StoreInFolder fixture_;
    CEventUserSync actions_{fixture_.store.get()};
};

// The repeated request is expected to return MailRead with the user bit, 1 | 0x400000 = 0x400001,
// so a caller can tell "nothing to do" from the 0 of a change that was made.
TEST_F(ItemActionsTest, ReadingAMailMarksItChangedOnceAndCommits) {
    Insert(u"m1", StateSynchronised);
    EXPECT_EQ(actions_.SetRead(u"m1", kKindMail), 0);
    auto stored = Committed(u"m1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(ReadOf(*stored), MailRead);
    EXPECT_EQ(StateOf(*stored), StateChanged);
    // Already read: nothing changes, and the answer says so.
    EXPECT_EQ(actions_.SetRead(u"m1", kKindMail), MailRead | UserActionBit);
    EXPECT_EQ(actions_.SetUnread(u"m1", kKindMail), 0);
    EXPECT_EQ(ReadOf(*Committed(u"m1")), MailUnread);

    // A received mail keeps its state.
    Insert(u"m2", StateReceived);
    // The read flag is still written here; only the state stays at 64 instead of turning into
    // StateChanged (2).
    EXPECT_EQ(actions_.SetRead(u"m2", kKindMail), 0);
    EXPECT_EQ(StateOf(*Committed(u"m2")), StateReceived);
}

// The codes differ in the user bit: SetRead with an empty id gives the bare 0x10004, while Restore
// with an empty id gives 0x10004 | 0x400000 = 0x410004. An unknown id gives 0x410011 from all
// three actions tried.
TEST_F(ItemActionsTest, BadRequestsAreAnsweredWithTheirCodes) {
    EXPECT_EQ(actions_.SetRead(u"", kKindMail), CodeMissingArgument);
    EXPECT_EQ(actions_.SetRead(u"nothing", kKindMail), CodeItemNotFound | UserActionBit);
    EXPECT_EQ(actions_.Restore(u"", kKindMail), CodeMissingArgument | UserActionBit);
    EXPECT_EQ(actions_.Restore(u"nothing", kKindMail), CodeItemNotFound | UserActionBit);
    EXPECT_EQ(actions_.Supress(u"nothing", StateDeleted, kKindMail, u"inbox"), CodeItemNotFound | UserActionBit);
    EXPECT_EQ(actions_.SaveItem(nullptr, 0, EditableDraft), CodeMissingArgument | UserActionBit);
    // Each left no transaction open behind it.
    EXPECT_EQ(Store()->beginTransaction(), 0);
    EXPECT_EQ(Store()->CommitTransaction(), 0);
}

TEST_F(ItemActionsTest, AMoveChangesTheParentAndMarksTheMail) {
    Insert(u"m1", StateSynchronised);
    // MoveTo takes a loaded item, not an id, so the stored mail is fetched first.
    CSuperItem mail(kKindMail);
    int state = 0;
    ASSERT_EQ(Store()->SearchItem(u"m1", &mail, &state, 3), 0);
    EXPECT_EQ(actions_.MoveTo(&mail, u"trash"), 0);
    auto stored = Committed(u"m1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetIdParent(), u"trash");
    EXPECT_EQ(StateOf(*stored), StateChanged);
    DWORD moved = 0;
    stored->GetcMoved(moved);
    EXPECT_EQ(moved, MovedValue);

    // Moving an item the store does not hold succeeds, yet must not insert it.
    CSuperItem missing = Mail(u"never stored", u"inbox", 0);
    EXPECT_EQ(actions_.MoveTo(&missing, u"trash"), 0);
    EXPECT_FALSE(Committed(u"never stored"));
}

TEST_F(ItemActionsTest, DeletingRemovesWhatWasNeverSynchronisedAndMarksTheRest) {
    // `removed` is the value expected in Supress's out parameter, `kept` whether the second
    // connection still finds the item. They are checked separately, so an answer that disagrees
    // with the file fails.
    struct Case {
        const char16_t* id;
        DWORD state;
        int removed;
        bool kept;
    };
    const Case cases[] = {
        {u"received", StateReceived, 1, false},
        {u"new", StateNew, 1, false},
        {u"restored", StateRestored, 1, false},
        {u"synchronised", StateSynchronised, 0, true},
        {u"changed", StateChanged, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id)));
        Insert(c.id, c.state);
        // -1 is neither of the two expected answers, so the comparison below also proves that
        // Supress wrote the variable.
        int removed = -1;
        EXPECT_EQ(actions_.Supress(c.id, StateDeleted, kKindMail, u"inbox", &removed), 0);
        EXPECT_EQ(removed, c.removed);
        auto stored = Committed(c.id);
        ASSERT_EQ(stored.has_value(), c.kept);
        // A removed item has no state or date left to compare.
        if (!stored)
            continue;
        EXPECT_EQ(StateOf(*stored), StateDeleted);
        Time64Value modified;
        stored->GetcDateModif(modified);
        // The bound only has to show that a time was written: a field left at zero would fail.
        EXPECT_GT(modified.Get(), 1700000000);
        // Asked again: it is already in that state.
        EXPECT_EQ(actions_.Supress(c.id, StateDeleted, kKindMail, u"inbox", &removed), 0);
    }
}

// Both calls succeed and both items end in state 16: the deleted one moves from 8 to 16, the other
// is already there and stays.
TEST_F(ItemActionsTest, RestoringTurnsDeletedIntoRestoredOnly) {
    Insert(u"deleted", StateDeleted);
    Insert(u"restored", StateRestored);
    EXPECT_EQ(actions_.Restore(u"deleted", kKindMail), 0);
    EXPECT_EQ(actions_.Restore(u"restored", kKindMail), 0);
    EXPECT_EQ(StateOf(*Committed(u"deleted")), StateRestored);
    EXPECT_EQ(StateOf(*Committed(u"restored")), StateRestored);
}

TEST_F(ItemActionsTest, ANewItemGetsAnIdAndTheDefaultFolderOfItsKind) {
    // Empty id and empty parent make this a new item, for which SaveItem has to supply both.
    CSuperItem mail = Mail(u"", u"", 1);
    ASSERT_EQ(actions_.SaveItem(&mail, 0, EditableDraft), 0);
    const std::u16string id = mail.GetId();
    // The shortest id has 17 characters: "D", 8 hexadecimal digits for the time, 4 for the random
    // number and 4 for the counter. The last two may grow longer, hence "at least".
    ASSERT_GE(id.size(), 17u);
    EXPECT_EQ(id[0], u'D');
    auto stored = Committed(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetIdParent(), u"drafts");
    EXPECT_EQ(StateOf(*stored), StateNew);
    DWORD editable = 0;
    stored->GetcEditable(editable);
    EXPECT_EQ(editable, EditableDraft);
    // The recipients and the attachment were stored under the new id.
    tvnDB::SuperItemList recipients;
    // Looked up by the mail's new id: the lists would be empty had the recipients and the
    // attachment kept the empty parent they came with.
    ASSERT_EQ(Store()->GetDestList(recipients, id, 1), 0);
    EXPECT_EQ(recipients.size(), 2u);
    tvnDB::SuperItemList attachments;
    ASSERT_EQ(Store()->GetAttachedList(attachments, id, 1), 0);
    EXPECT_EQ(attachments.size(), 1u);

    CSuperItem report = Mail(u"", u"", 0);
    // The hint decides the folder of a mail without a parent: 1 gives the inbox here, where 0 gave
    // drafts above.
    ASSERT_EQ(actions_.SaveItem(&report, 1, EditableSent), 0);
    EXPECT_EQ(Committed(report.GetId())->GetIdParent(), u"inbox");

    CSuperItem contact(kKindContact);
    ASSERT_EQ(actions_.SaveItem(&contact, 0, EditableDraft), 0);
    EXPECT_EQ(Committed(contact.GetId(), kKindContact)->GetIdParent(), u"contacts");

    // An edited item keeps its id.
    mail.SetcState(StateSynchronised);
    // The object still carries the id written by the first save. With that id and state 1 it is
    // treated as an edit, so the state becomes 2 and not StateNew.
    ASSERT_EQ(actions_.SaveItem(&mail, 0, EditableDraft), 0);
    EXPECT_EQ(mail.GetId(), id);
    EXPECT_EQ(StateOf(*Committed(id)), StateChanged);
}

// Four threads save ten contacts each through one handler, so 40 must be stored. The threads only
// count failures in an atomic; the expectations run after the join, when no writer is left.
TEST_F(ItemActionsTest, WritersOnSeveralThreadsTakeTurns) {
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([&] {
            for (int index = 0; index < 10; ++index) {
                CSuperItem note(kKindContact);
                if (actions_.SaveItem(&note, 0, EditableDraft) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    tvnDB::SuperItemList contacts;
    ASSERT_EQ(Store()->GetItemList(contacts, u"contacts", 1, kKindContact), 0);
    EXPECT_EQ(contacts.size(), 40u);
}

// The order of the two passes matters: the mail pass comes first and must leave the source open,
// then the file pass must close that same source.
TEST(LaunchSyncTest, TheFilePassClosesItsSourceAndTheMailPassLeavesItOpen) {
    sync_test::SyncPair pair;
    ASSERT_EQ(pair.SelectEverything(), 0);
    CEventUserSync handler(pair.Drive());
    int count = 0;
    EXPECT_EQ(handler.LaunchSync_Mail(nullptr, &count, &pair.source, nullptr, &pair.option, &pair.log), 0);
    EXPECT_TRUE(pair.source.isOpen());
    EXPECT_EQ(handler.LaunchSync_Files(nullptr, &count, &pair.source, nullptr, &pair.option, &pair.log,
                                       tvnSync::PassFiles),
              0);
    EXPECT_FALSE(pair.source.isOpen());
    // The counter is the missing argument here, and the code comes back without the user bit.
    EXPECT_EQ(handler.LaunchSync_Mail(nullptr, nullptr, &pair.source, nullptr, &pair.option, &pair.log),
              CodeMissingArgument);
}

TEST_F(ItemActionsTest, AKindSwitchedOffLeavesTheStoreInOneCommit) {
    Insert(u"synced mail", StateSynchronised);
    CSuperItem contact(kKindContact);
    contact.SetcId(u"kept contact");
    contact.SetcIdParent(u"contacts");
    contact.SetcState(StateSynchronised);
    ASSERT_EQ(Store()->InsertItem(&contact), 0);
    tvnSync::CAllTrueOption before;
    tvnSync::CAllTrueOption after;
    after.SetSyncMail(false);

    // Only mail differs between the two option sets. The contact has the same state as the mail,
    // so its survival shows that the kind decides what goes.
    EXPECT_EQ(actions_.ChangeOptions(&before, &after), 0);
    EXPECT_FALSE(Committed(u"synced mail"));
    EXPECT_TRUE(Committed(u"kept contact", kKindContact));
    EXPECT_EQ(actions_.ChangeOptions(nullptr, &after), CodeMissingArgument);
}

class FolderChoiceTest : public ::testing::Test {
protected:
    // Builds the chain Top, Middle, Deep, Below, each folder taking the id returned for the one
    // before as its parent.
    FolderChoiceTest() {
        top_ = pair_.pc.AddFolder(u"Top", u"", kKindMail);
        middle_ = pair_.pc.AddFolder(u"Middle", top_, kKindMail);
        deep_ = pair_.pc.AddFolder(u"Deep", middle_, kKindMail);
        below_ = pair_.pc.AddFolder(u"Below", deep_, kKindMail);
    }
    // The folder as the source holds it, with the selection the user gave it.
    CSuperItem Chosen(const std::u16string& id) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        int found = 0;
        EXPECT_EQ(pair_.source.SearchItem(&folder, &found, 1), 0);
        dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->SetcSync(tvnSync::FolderSelectedForSync);
        return folder;
    }
    // The store's folders and whether each is selected, as a second connection reads them.
    std::map<std::u16string, bool> StoredFolders() {
        tvnDB::CSQLLiteDB_v40 other;
        other.SetFilePath(pair_.drive.path());
        EXPECT_EQ(other.Open(1, u"secret"), 0);
        tvnDB::SuperItemList folders;
        other.GetFolderList(folders, u"ALL", 1);
        std::map<std::u16string, bool> selected;
        for (const CSuperItem& item : folders) {
            const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
            // Only the selection bit is tested, so other bits in the sync value do not affect the
            // comparison.
            selected[item.GetId()] = (folder->GetcSync() & tvnSync::FolderSelectedForSync) != 0;
        }
        return selected;
    }

    sync_test::SyncPair pair_;
    CEventUserSync actions_{pair_.Drive()};
    std::u16string top_, middle_, deep_, below_;
};

TEST_F(FolderChoiceTest, ACheckedFolderBringsItsAncestorsAndSubfoldersAndStaysWhenUnchecked) {
    tvnDB::SuperItemList previous;
    tvnDB::SuperItemList checked{Chosen(deep_)};
    ASSERT_EQ(actions_.UpdateSynchronizableFolderList(previous, checked, &pair_.source), 0);
    // The middle of the chain is checked, so both directions show: Top and Middle arrive as
    // ancestors and Below as a sub-folder, but only Deep is marked as selected.
    EXPECT_EQ(StoredFolders(), (std::map<std::u16string, bool>{
                                   {top_, false}, {middle_, false}, {deep_, true}, {below_, false}}));

    // Unchecked again: the folder is kept in the store, no longer selected.
    previous = checked;
    tvnDB::SuperItemList none;
    ASSERT_EQ(actions_.UpdateSynchronizableFolderList(previous, none, &pair_.source), 0);
    EXPECT_EQ(StoredFolders(), (std::map<std::u16string, bool>{
                                   {top_, false}, {middle_, false}, {deep_, false}, {below_, false}}));
    EXPECT_EQ(actions_.UpdateSynchronizableFolderList(previous, none, nullptr), CodeMissingArgument);
}

TEST_F(FolderChoiceTest, EveryRootFolderTreeIsCopiedSelectedAndAFailedCopyIsTold) {
    // The first listing of the source throws, once. The failure must come back as a code with the
    // user bit, not as an exception, and the second call then runs normally.
    pair_.pc.ThrowOnce(tvnDB::MemorySource::Operation::List, 1);
    const int failed = actions_.FillWithAllRoot(&pair_.source);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(failed & UserActionBit, UserActionBit);

    ASSERT_EQ(actions_.FillWithAllRoot(&pair_.source), 0);
    EXPECT_EQ(StoredFolders(), (std::map<std::u16string, bool>{
                                   {top_, true}, {middle_, true}, {deep_, true}, {below_, true}}));
}

TEST(NewItemIdTest, IdsAreUniqueAcrossThreads) {
    // The outer vector gets its final size before the threads start, so the reference each thread
    // holds stays valid and no two threads write to the same list.
    std::vector<std::vector<std::u16string>> made(4);
    std::vector<std::thread> threads;
    for (auto& ids : made)
        threads.emplace_back([&ids] {
            for (int index = 0; index < 2000; ++index)
                ids.push_back(NewItemId());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::u16string> all;
    for (const auto& ids : made)
        all.insert(ids.begin(), ids.end());
    // 4 threads times 2000 ids. A set drops duplicates, so a single repeated id would make it
    // smaller than 8000.
    EXPECT_EQ(all.size(), 8000u);
}

} // namespace
