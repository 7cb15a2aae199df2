/*
 * Runs FastSync between an in-memory address book and a store and checks what the store holds
 * afterwards. SetUp gives both sides the same folder, one contact known to both and one known only
 * to the store. The tests then add, remove, fail or cancel, and read the outcome back by id
 * through StoredName.
 */
#include "tessaro/sync/fast_sync.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

namespace tvnSync {
namespace {

using namespace sync_test;
using tvnItem::CSuperItem;

// The address book in memory, its folder already mirrored in the store.
class FastSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = pair.pc.AddFolder(u"Address book", u"", tvnItem::kKindContact);
        CSuperItem mirrored(tvnItem::kKindFolder);
        // Same id as the address book's folder, so the root comparison finds it already stored.
        mirrored.SetcId(folder);
        // FastSync lists the store's folders under this parent; elsewhere the folder would not be
        // found.
        mirrored.SetcIdParent(AddressBookRootParent);
        ASSERT_EQ(pair.Drive()->InsertItem(&mirrored), 0);
        kept = AddToBook(u"Kept");
        // The store's name differs from the book's "Kept" on purpose: an overwrite of a known
        // entry would show.
        StoreContact(kept, u"Stored name");
        StoreContact(u"gone", u"Gone");
    }

    // Returns the id the address book gave the contact, which the store is later searched by.
    std::u16string AddToBook(const std::u16string& name) {
        tvnItem::CContactItem contact;
        contact.SetcIdParent(folder);
        contact.SetcFirstName(name);
        return pair.pc.AddItem(contact);
    }

    void StoreContact(const std::u16string& id, const std::u16string& name) {
        CSuperItem contact(tvnItem::kKindContact);
        auto* item = dynamic_cast<tvnItem::CContactItem*>(contact.GetItem());
        item->SetcId(id);
        item->SetcIdParent(folder);
        item->SetcFirstName(name);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(pair.Drive()->InsertItem(&contact), 0);
    }

    std::u16string StoredName(const std::u16string& id) {
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(id);
        int found = 0;
        pair.Drive()->SearchItem(&contact, &found, 1);
        auto* item = dynamic_cast<tvnItem::CContactItem*>(contact.GetItem());
        // The search result decides, not the name, so a missing contact is told apart from one
        // with an empty name.
        return found == tvnDB::kSearchFound ? item->GetcFirstName() : u"(none)";
    }

    SyncPair pair;
    std::u16string folder, kept;
};

TEST_F(FastSyncTest, MirrorsNewAndRemovedEntriesAndLeavesKnownOnesAlone) {
    const std::u16string added = AddToBook(u"New");
    EXPECT_EQ(FastSync(&pair.source, pair.Drive(), nullptr), 0);
    EXPECT_EQ(StoredName(added), u"New");
    EXPECT_EQ(StoredName(kept), u"Stored name");
    EXPECT_EQ(StoredName(u"gone"), u"(none)");
}

TEST_F(FastSyncTest, EmptyAddressBookListingRemovesNothing) {
    // Removes the folder's only contact, so its listing succeeds but is empty, and fFastSync
    // returns before starting a worker.
    ASSERT_EQ(pair.pc.RemoveItem(kept, tvnItem::kKindContact, 0), 0);
    EXPECT_EQ(FastSync(&pair.source, pair.Drive(), nullptr), 0);
    EXPECT_EQ(StoredName(kept), u"Stored name");
    EXPECT_EQ(StoredName(u"gone"), u"Gone");
}

TEST_F(FastSyncTest, FailedListingRemovesNothing) {
    pair.pc.FailOperation(tvnDB::MemorySource::Operation::List, 0x10042, -1);
    // The listing's own error code must come back to the caller.
    EXPECT_EQ(FastSync(&pair.source, pair.Drive(), nullptr), 0x10042);
    EXPECT_EQ(StoredName(u"gone"), u"Gone");
}

TEST_F(FastSyncTest, StopWaitsForTheWorkerAndLeavesPendingRemovals) {
    // With the contact from SetUp the folder lists 501 entries, well past the worker's first
    // cancel check at 101.
    for (int index = 0; index < 500; ++index)
        AddToBook(u"Many");
    ScriptedProgress stopAtOnce(0);
    FastSync(&pair.source, pair.Drive(), &stopAtOnce);
    // The worker ended before FastSync returned: the store is ours again.
    ASSERT_EQ(pair.Drive()->beginTransaction(), 0);
    EXPECT_EQ(pair.Drive()->CommitTransaction(), 0);
    // This contact is listed on both sides, so it must survive wherever the stop falls.
    EXPECT_EQ(StoredName(kept), u"Stored name");
}

} // namespace
} // namespace tvnSync
