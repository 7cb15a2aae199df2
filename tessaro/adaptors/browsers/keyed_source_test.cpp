/*
 * Drives the in-memory source through its public calls and checks what later searches and listings
 * report. The fixture opens an emptied store for each test, and its helpers insert folders and
 * bookmarks and read back list order and folder sizes. Items are built on the stack and handed
 * over by pointer, so whatever a later search finds has outlived the caller's object. The last
 * tests make their own stores, because they need a particular password, a failing insertion or a
 * renamed folder. Searches and listings hand out copies, and a listing is released with FreeList.
 */
#include "tessaro/adaptors/browsers/keyed_source.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tvnDB;
using tvnItem::CAttachedItem;
using tvnItem::CBookMarkItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

// Calls such as GetDefaultFolder return this marked code, whereas SearchItem returns 0 for a
// missing item and reports the miss through its state argument.
constexpr int kMarkedNotFound = kSearchNotFound | kKeyedFailureBit;

class KeyedStore : public ::testing::Test {
protected:
    // Mode 2 empties the store and sets the empty password. A fatal failure here keeps the test
    // body from running on a closed store.
    void SetUp() override { ASSERT_EQ(store.Open(2, u""), 0); }

    // The name falls back to the id, so tests that don't care about names can leave it out. A
    // failed ASSERT only leaves this helper; the calling test carries on.
    void AddFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name = u"") {
        CFolder folder;
        folder.SetcId(id);
        folder.SetcIdParent(parent);
        folder.SetcNom(name.empty() ? id : name);
        ASSERT_EQ(store.InsertItem(&folder), 0);
    }
    void AddBookmark(const std::u16string& id, const std::u16string& parent) {
        CBookMarkItem bookmark;
        bookmark.SetcId(id);
        bookmark.SetcIdParent(parent);
        bookmark.SetcName(id);
        ASSERT_EQ(store.InsertItem(&bookmark), 0);
    }
    // The stored ids in list order.
    std::vector<std::u16string> Order() {
        std::vector<std::u16string> ids;
        ItemList listed;
        // Asks for any parent and any kind. Identity detail is enough because only the ids are
        // read.
        store.GetItemList(listed, u"ALL", kDetailIdentity, ~DWORD{0});
        for (auto* item : listed)
            ids.push_back(item->GetcId());
        // The ids have been copied into the vector by now, so the listed items can be released.
        store.FreeList(listed);
        return ids;
    }
    // The search fills the probe from the stored folder. A folder that isn't found gives the
    // largest 64-bit value, so it can't be mistaken for an empty folder of size 0.
    std::uint64_t SizeOf(const std::u16string& folderId) {
        CFolder probe;
        probe.SetcId(folderId);
        int found = 0;
        store.SearchItem(&probe, found, kDetailFull);
        return found == kSearchFound ? probe.GetcSize() : ~std::uint64_t{0};
    }

    CKeyDBv2 store;
};

TEST_F(KeyedStore, AnItemWithoutParentGoesUnderTheRoot) {
    CBookMarkItem bookmark;
    bookmark.SetcId(u"b");
    ASSERT_EQ(store.InsertItem(&bookmark), 0);
    // The parent is written into the caller's own item, not just into the stored one.
    EXPECT_EQ(bookmark.GetcIdParent(), u"ROOT");
}

// Other is neither parent nor ancestor of the mail, so it stays in front while F and A are stored
// again behind it. F's size is the sum of the attachments, 10 + 20 = 30.
TEST_F(KeyedStore, AMailIsStoredFlatAndRollsUpItsSizeThroughEveryAncestor) {
    AddFolder(u"A", u"ROOT");
    AddFolder(u"F", u"A");
    AddFolder(u"Other", u"ROOT");
    CMailItem mail;
    mail.SetcId(u"m");
    mail.SetcIdParent(u"F");
    CAttachedItem first, second;
    first.SetcId(u"a1");
    first.SetcData("0123456789");
    first.SetcSize(10);
    second.SetcId(u"a2");
    second.SetcData("01234567890123456789");
    second.SetcSize(20);
    mail.AddcAttachedFiles(first);
    mail.AddcAttachedFiles(second);
    CDestItem recipient;
    recipient.SetcId(u"r");
    mail.AddcTo(recipient);
    ASSERT_EQ(store.InsertItem(&mail), 0);

    // The sub-items, the mail, then F and its ancestor moved to the end.
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"Other", u"a1", u"a2", u"r", u"m", u"F", u"A"}));
    EXPECT_EQ(SizeOf(u"F"), 30u);

    // The probe carries only an id, so the attachments and recipient it ends up with were gathered
    // from their separate entries in the store.
    CMailItem found;
    found.SetcId(u"m");
    int state = 0;
    ASSERT_EQ(store.SearchItem(&found, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(found.cAttachedFiles.size(), 2u);
    EXPECT_EQ(found.cTo.size(), 1u);

    // An attachment is matched by its mail as well as its own id: a1 exists, but under m. The
    // state still holds "found" from the search before, so the expectation also proves that it is
    // overwritten.
    CAttachedItem elsewhere;
    elsewhere.SetcId(u"a1");
    elsewhere.SetcIdParent(u"another mail");
    ASSERT_EQ(store.SearchItem(&elsewhere, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);

    // Removing a mail's attachments by kind drops their data but keeps their entries: the mail
    // still lists two, and the first one's data is now empty.
    ASSERT_EQ(store.RemoveAllItem(tvnItem::kKindAttachment, u"m"), 0);
    // Emptied so that the counts below can only come from the new search.
    found.cAttachedFiles.clear();
    found.cTo.clear();
    store.SearchItem(&found, state, kDetailFull);
    ASSERT_EQ(found.cAttachedFiles.size(), 2u);
    EXPECT_TRUE(found.cAttachedFiles[0].GetcData().empty());
}

// The bookmark shows that the kind mask filters: three items are stored, but the folder listing
// returns two. The folder inserted without a name comes back named by its id.
TEST_F(KeyedStore, ListingsSelectByParentAndLightCopiesNameFoldersByTheirId) {
    AddFolder(u"A", u"ROOT");
    CFolder nameless;
    nameless.SetcId(u"nameless");
    nameless.SetcIdParent(u"A");
    ASSERT_EQ(store.InsertItem(&nameless), 0);
    AddBookmark(u"b", u"A");
    for (const char16_t* selector : {u"ALL", u""}) {
        ItemList listed;
        ASSERT_EQ(store.GetItemList(listed, selector, kDetailIdentity, tvnItem::kKindFolder), 0);
        ASSERT_EQ(listed.size(), 2u);
        for (auto* folder : listed)
            EXPECT_EQ(static_cast<CFolder*>(folder)->GetcNom(), folder->GetcId());
        store.FreeList(listed);
    }
    ItemList underA;
    store.GetItemList(underA, u"A", kDetailFull, ~DWORD{0});
    // Both the nameless folder and the bookmark lie under A, yet A's sub-folder count below is 1,
    // since a bookmark doesn't count.
    EXPECT_EQ(underA.size(), 2u);
    store.FreeList(underA);
    CFolder a;
    a.SetcId(u"A");
    int state = 0;
    store.SearchItem(&a, state, kDetailFull);
    EXPECT_EQ(a.GetcSubFolders(), 1);
}

// The tree is F, holding S, holding b. Mode 1 refuses a folder with content and leaves 3 items,
// mode 0 takes the whole tree and leaves 0, and mode 2 takes F alone and leaves 2.
TEST_F(KeyedStore, RemovingAFolderFollowsTheMode) {
    const struct {
        DWORD mode;
        int result;
        bool folderStays;
        bool contentStays;
    } cases[] = {
        {1, kFolderNotEmpty | kKeyedFailureBit, true, true},
        {0, 0, false, false},
        {2, 0, false, true},
    };
    for (const auto& c : cases) {
        // A removal changes the tree, so each mode starts from a store of its own.
        CKeyDBv2 source;
        ASSERT_EQ(source.Open(2, u""), 0);
        CFolder folder, sub;
        folder.SetcId(u"F");
        sub.SetcId(u"S");
        sub.SetcIdParent(u"F");
        CBookMarkItem deep;
        deep.SetcId(u"b");
        deep.SetcIdParent(u"S");
        source.InsertItem(&folder);
        source.InsertItem(&sub);
        source.InsertItem(&deep);
        CFolder target;
        target.SetcId(u"F");
        EXPECT_EQ(source.RemoveItem(&target, c.mode), c.result) << c.mode;
        ItemList left;
        source.GetItemList(left, u"ALL", kDetailIdentity, ~DWORD{0});
        EXPECT_EQ(left.size(), (c.folderStays ? 1u : 0u) + (c.contentStays ? 2u : 0u)) << c.mode;
        source.FreeList(left);
    }
}

// The table has 18 entries for kinds 1 to 18, which makes 19 the first kind outside it. The id
// starts as "x" to show that a failed lookup clears it.
TEST_F(KeyedStore, DefaultFoldersAnswerNotFoundOutsideTheTableOrWhenUnset) {
    std::u16string id = u"x";
    EXPECT_EQ(store.GetDefaultFolder(id, 19), kMarkedNotFound);
    EXPECT_TRUE(id.empty());
    EXPECT_EQ(store.GetDefaultFolder(id, 5), kMarkedNotFound);
    EXPECT_EQ(store.SetDefaultFolder(u"sent", 5), 0);
    EXPECT_EQ(store.GetDefaultFolder(id, 5), 0);
    EXPECT_EQ(id, u"sent");
    EXPECT_EQ(store.SetDefaultFolder(u"x", 19), kMarkedNotFound);
}

// Text without a slash is taken as an id and returned as it stands, even though no such item is
// stored. With a slash it is a path, whose leading slash is optional. Each name must lie under the
// folder before it: /C/B fails although a folder B exists, because that one is under A.
TEST_F(KeyedStore, ResolvePathWalksFolderNamesFromTheTop) {
    AddFolder(u"idA", u"ROOT", u"A");
    AddFolder(u"idB", u"idA", u"B");
    AddFolder(u"idC", u"ROOT", u"C");
    AddFolder(u"idB2", u"idC", u"B2");
    const struct {
        const char16_t* path;
        int result;
        const char16_t* id;
    } cases[] = {
        {u"plain id", 0, u"plain id"},
        {u"/A/B", 0, u"idB"},
        {u"A/B", 0, u"idB"},
        {u"/C/B", kPathNotResolved, u"unchanged"},
        {u"/A/B2", kPathNotResolved, u"unchanged"},
    };
    for (const auto& c : cases) {
        // A failed resolution must leave the caller's id alone, which this starting value reveals.
        std::u16string id = u"unchanged";
        EXPECT_EQ(store.ResolvePath(c.path, id), c.result);
        EXPECT_EQ(id, c.id);
    }
}

TEST(KeyedStorePassword, OpenWithTheResetBitSetsThePasswordAndEmptiesTheStore) {
    CKeyDBv2 store;
    ASSERT_EQ(store.Open(2, u"P"), 0);
    CBookMarkItem bookmark;
    bookmark.SetcId(u"b");
    store.InsertItem(&bookmark);
    ASSERT_EQ(store.Close(), 0);
    // A wrong password must leave the source closed, otherwise the next Open would fail as already
    // open.
    EXPECT_EQ(store.Open(0, u"Q"), kWrongPassword | kKeyedFailureBit);
    EXPECT_FALSE(store.isOpen());
    ASSERT_EQ(store.Open(0, u"P"), 0);
    EXPECT_EQ(store.Open(0, u"P"), kAlreadyOpen | kKeyedFailureBit);
    int state = 0;
    store.SearchItem(&bookmark, state, kDetailFull);
    EXPECT_EQ(state, kSearchFound);
    store.Close();
    // The password is the same as before, so it is the mode that empties the store. The earlier
    // Close and Open with mode 0 kept the bookmark.
    ASSERT_EQ(store.Open(2, u"P"), 0);
    store.SearchItem(&bookmark, state, kDetailFull);
    EXPECT_EQ(state, kSearchNotFound);
}

// A store whose insertion fails once asked to, as a derived source's may
// (its file cannot be written, say).
class FailingInsertStore : public CKeyDBv2 {
public:
    // Fails before the base class touches its list, so UpdateItem alone has to undo what it took
    // out before calling this.
    int InsertItem(ISynchronizableItem* item) override {
        if (failInsert)
            return kNotDone;
        return CKeyDBv2::InsertItem(item);
    }
    bool failInsert = false;
};

// The changed item sits between two others, so putting it back at either end would show. The old
// name shows that the stored content returned too, not the caller's changed copy.
TEST(KeyedStoreUpdate, AFailedInsertionKeepsTheStoredItemInItsPlace) {
    FailingInsertStore store;
    ASSERT_EQ(store.Open(2, u""), 0);
    for (const char16_t* id : {u"first", u"b", u"last"}) {
        CBookMarkItem bookmark;
        bookmark.SetcId(id);
        bookmark.SetcName(u"old name");
        store.InsertItem(&bookmark);
    }
    store.failInsert = true;
    CBookMarkItem changed;
    changed.SetcId(u"b");
    changed.SetcName(u"new name");
    EXPECT_NE(store.UpdateItem(&changed, u"b", 1), 0);
    store.failInsert = false;

    ItemList listed;
    store.GetItemList(listed, u"ALL", kDetailFull, ~DWORD{0});
    ASSERT_EQ(listed.size(), 3u);
    auto second = std::next(listed.begin());
    EXPECT_EQ((*second)->GetcId(), u"b");
    EXPECT_EQ(static_cast<CBookMarkItem*>(*second)->GetcName(), u"old name");
    store.FreeList(listed);
}

TEST(KeyedStoreUpdate, ARenamedFolderTakesItsChildrenAlong) {
    CKeyDBv2 store;
    ASSERT_EQ(store.Open(2, u""), 0);
    CFolder folder;
    folder.SetcId(u"old");
    store.InsertItem(&folder);
    CBookMarkItem child;
    child.SetcId(u"c");
    child.SetcIdParent(u"old");
    store.InsertItem(&child);
    // The caller's folder now carries the new id while the store still knows the old one, so
    // UpdateItem is given the old id to find the entry and the children that name it as parent.
    folder.SetcId(u"new");
    ASSERT_EQ(store.UpdateItem(&folder, u"old", 1), 0);
    ItemList listed;
    store.GetItemList(listed, u"new", kDetailIdentity, tvnItem::kKindBookmark);
    EXPECT_EQ(listed.size(), 1u);
    store.FreeList(listed);
}

} // namespace
