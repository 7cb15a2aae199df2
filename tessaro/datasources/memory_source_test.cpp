/*
 * Exercises the in-memory source that other data source tests build on: its tree of folders and
 * items, its listings, and its test controls such as injected failures and cancelled listings. The
 * fixture opens a source with a root folder, an inbox and a trash folder, and the tests then work
 * through ids, looking at the stored state afterwards with ParentOf, Contains and ItemCount. Lists
 * filled by the source are handed back through FreeList once their contents have been read. One
 * test leaves out the fixture because it needs a source that was never opened.
 */
#include "tessaro/datasources/test_support/memory_source.h"

#include "tessaro/datasources/item_filter.h"
#include "tessaro/datasources/test_support/calendar_samples.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tvnDB;
using Op = MemorySource::Operation;

class MemorySourceTest : public ::testing::Test {
protected:
    // The folders go in before Open, which AddFolder permits. FORCE_READ then keeps them, whereas
    // FORCE_CREATE would empty the source. The ids returned here are what the tests use as parents
    // and move targets.
    void SetUp() override {
        root = source.AddFolder(u"Root", u"", tvnItem::kKindMail);
        inbox = source.AddFolder(u"Inbox", root, tvnItem::kKindMail);
        trash = source.AddFolder(u"Deleted", root, tvnItem::kKindMail);
        source.SetDefaultFolderId(kDefaultInbox, inbox);
        source.SetDefaultFolderId(kDefaultDeleted, trash);
        ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    }

    // InsertItem writes the id it assigns into the mail it was given, so the id is read back from
    // the local object and not from the source.
    std::u16string InsertMail(const std::u16string& parent) {
        tvnItem::CMailItem mail;
        mail.SetcIdParent(parent);
        EXPECT_EQ(source.InsertItem(&mail), 0);
        return mail.GetcId();
    }

    MemorySource source;
    std::u16string root, inbox, trash;
};

TEST_F(MemorySourceTest, InsertGivesNewIdsAndListsFolderCounts) {
    const std::u16string first = InsertMail(inbox);
    const std::u16string second = InsertMail(inbox);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);

    // A parent that the source does not hold is an error, so no item can end up outside the tree.
    tvnItem::CMailItem orphan;
    orphan.SetcIdParent(u"nowhere");
    EXPECT_EQ(source.InsertItem(&orphan), kItemNotInSource);

    ItemList roots;
    ASSERT_EQ(source.GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 1u);
    // The inbox and the trash folder are the two sub folders. The count arrives with the listed
    // root, without a listing of its children.
    EXPECT_EQ(static_cast<tvnItem::CFolder*>(roots.front())->GetcSubFolders(), 2);
    source.FreeList(roots);

    ItemList mails;
    ASSERT_EQ(source.GetItemList(mails, inbox, kDetailFull, tvnItem::kKindMail), 0);
    EXPECT_EQ(mails.size(), 2u);
    source.FreeList(mails);
}

TEST_F(MemorySourceTest, SearchUpdateMoveAndStamps) {
    const std::u16string id = InsertMail(inbox);
    const std::uint64_t stamp = source.ChangeStamp(id);

    // The probe carries nothing but the id. SearchItem fills in the rest from the stored item,
    // which is why the parent can be read from it below.
    tvnItem::CMailItem probe;
    probe.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(probe.GetcIdParent(), inbox);

    probe.SetcSize(77);
    ASSERT_EQ(source.UpdateItem(&probe, id, 0), 0);
    // The stamp only has to grow; the test does not rely on the size of the step.
    EXPECT_GT(source.ChangeStamp(id), stamp);

    ASSERT_EQ(source.MoveTo(&probe, trash), 0);
    EXPECT_EQ(source.ParentOf(id), trash);
    EXPECT_EQ(source.MoveTo(&probe, u"nowhere"), kItemNotInSource);

    // A missing item is no error for SearchItem: the call still returns 0, and only the state
    // tells the outcome.
    probe.SetcId(u"missing");
    ASSERT_EQ(source.SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

// A listing holds a folder's children in the order they were first added,
// whatever moved in, out or back meanwhile.
TEST_F(MemorySourceTest, ListingsFollowMovesAndKeepTheFirstAddedOrder) {
    // The ids are copied out before FreeList releases the items. The light detail level is enough,
    // as nothing but the id is read.
    auto listed = [&](const std::u16string& parent) {
        ItemList items;
        EXPECT_EQ(source.GetItemList(items, parent, kDetailIdentity, tvnItem::kKindMail), 0);
        std::vector<std::u16string> ids;
        for (ISynchronizableItem* item : items)
            ids.push_back(item->GetcId());
        source.FreeList(items);
        return ids;
    };
    using Ids = std::vector<std::u16string>;
    const std::u16string a = InsertMail(inbox);
    const std::u16string b = InsertMail(inbox);
    const std::u16string c = InsertMail(inbox);

    // Moved to the trash and back, the first mail returns to the front of the inbox and is not
    // appended after the other two. Its place was fixed when it was first added.
    tvnItem::CMailItem probe;
    probe.SetcId(a);
    ASSERT_EQ(source.MoveTo(&probe, trash), 0);
    EXPECT_EQ(listed(inbox), (Ids{b, c}));
    ASSERT_EQ(source.MoveTo(&probe, inbox), 0);
    EXPECT_EQ(listed(inbox), (Ids{a, b, c}));

    // An update whose item names another parent moves the stored item too, just as MoveTo does.
    // The removal after it also ends in a move, so the trash then lists both mails in the order
    // they were first added.
    probe.SetcId(b);
    probe.SetcIdParent(trash);
    ASSERT_EQ(source.UpdateItem(&probe, b, 0), 0);
    ASSERT_EQ(source.RemoveItem(c, tvnItem::kKindMail, MemorySource::kRemoveToTrash), 0);
    EXPECT_EQ(listed(inbox), (Ids{a}));
    EXPECT_EQ(listed(trash), (Ids{b, c}));

    // Adding an item under an id that is already stored keeps that id and puts the item under the
    // new parent. It leaves the trash and does not appear twice.
    tvnItem::CMailItem readded;
    readded.SetcId(c);
    readded.SetcIdParent(inbox);
    EXPECT_EQ(source.AddItem(readded), c);
    EXPECT_EQ(listed(inbox), (Ids{a, c}));
    EXPECT_EQ(listed(trash), (Ids{b}));

    // Only what the trash holds at this moment goes with it. The mail that was added again to the
    // inbox stays, although it was in the trash earlier.
    ASSERT_EQ(source.RemoveItem(trash, tvnItem::kKindFolder, 0), 0);
    EXPECT_FALSE(source.Contains(b));
    EXPECT_EQ(listed(inbox), (Ids{a, c}));
}

TEST_F(MemorySourceTest, RemovalToTrashAndPurge) {
    const std::u16string id = InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(id, tvnItem::kKindMail, MemorySource::kRemoveToTrash), 0);
    EXPECT_EQ(source.ParentOf(id), trash);
    ASSERT_EQ(source.DeleteLastTrashedMessage(), 0);
    EXPECT_FALSE(source.Contains(id));

    // Without the trash flag the removal is final, so removing the same id again finds nothing.
    const std::u16string other = InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(other, tvnItem::kKindMail, 0), 0);
    EXPECT_FALSE(source.Contains(other));
    EXPECT_EQ(source.RemoveItem(other, tvnItem::kKindMail, 0), kItemNotInSource);

    // Removing a folder removes what it holds.
    InsertMail(inbox);
    ASSERT_EQ(source.RemoveItem(inbox, tvnItem::kKindFolder, 0), 0);
    // Root and trash are left: of four stored objects, the inbox and the one mail in it are gone.
    EXPECT_EQ(source.ItemCount(), 2u);
}

TEST_F(MemorySourceTest, FailureInjectionCountsDown) {
    // Two calls fail with the given code and the third goes through. The count of 3 shows that the
    // refused calls are counted as well.
    source.FailOperation(Op::Insert, 0x80010004, 2);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(inbox);
    EXPECT_EQ(source.InsertItem(&mail), static_cast<int>(0x80010004));
    EXPECT_EQ(source.InsertItem(&mail), static_cast<int>(0x80010004));
    EXPECT_EQ(source.InsertItem(&mail), 0);
    EXPECT_EQ(source.CallCount(Op::Insert), 3);
}

TEST_F(MemorySourceTest, ForceCreateEmptiesAndKeywordsResolve) {
    std::u16string id;
    // A path may be a keyword between percent signs, answered from the default folders, or folder
    // names joined by a slash from the root down.
    ASSERT_EQ(source.ResolvePath(u"%INBOX%", id), 0);
    EXPECT_EQ(id, inbox);
    ASSERT_EQ(source.ResolvePath(u"Root/Deleted", id), 0);
    EXPECT_EQ(id, trash);

    // The source is closed first so that it can be opened in another mode. Creating it anew drops
    // the folders along with the items.
    source.Close();
    ASSERT_EQ(source.Open(FORCE_CREATE, u""), 0);
    EXPECT_EQ(source.ItemCount(), 0u);
}

bool Cancelled(std::uintptr_t) {
    return true;
}

TEST_F(MemorySourceTest, SlowListingStopsOnCancel) {
    // Without a mail in the folder, the empty list expected below would prove nothing about the
    // cancellation.
    InsertMail(inbox);
    source.CloseListingGate();
    source.SetCancelStateChecker(&Cancelled, 0);
    ItemList mails;
    // The checker answers yes at once, so the listing gives up. That still counts as success with
    // an empty list, and it takes ListingWasCancelled to tell it from a folder that has no mails.
    ASSERT_EQ(source.GetItemList(mails, inbox, kDetailFull, tvnItem::kKindMail), 0);
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(source.ListingWasCancelled());
}

TEST_F(MemorySourceTest, AFolderNeverGoesIntoItselfOrItsOwnSubFolder) {
    const std::u16string child = source.AddFolder(u"Child", inbox, tvnItem::kKindMail);
    const std::u16string grandchild = source.AddFolder(u"Grandchild", child, tvnItem::kKindMail);
    tvnItem::CFolder folder;
    folder.SetcId(inbox);
    // The targets are the folder itself, its child and its grandchild, so a check of the direct
    // parent alone would let the last one through. Both ways of changing a parent, MoveTo and
    // UpdateItem, have to refuse each of them.
    for (const std::u16string& target : {inbox, child, grandchild}) {
        SCOPED_TRACE(std::string(target.begin(), target.end()));
        ASSERT_EQ(source.MoveTo(&folder, target), kItemNotInSource);
        folder.SetcIdParent(target);
        ASSERT_EQ(source.UpdateItem(&folder, inbox, 0), kItemNotInSource);
    }
    EXPECT_EQ(source.ParentOf(inbox), root);
    // The probe still names the grandchild as its parent from the last pass. The move succeeds all
    // the same, because the target argument decides.
    ASSERT_EQ(source.MoveTo(&folder, trash), 0);

    // The tree stayed a tree, so removing it ends.
    ASSERT_EQ(source.RemoveItem(root, tvnItem::kKindFolder, 0), 0);
    // All five folders hang below the root by now, so none may remain.
    EXPECT_EQ(source.ItemCount(), 0u);
}

TEST_F(MemorySourceTest, AParentThatIsNotThereIsRefused) {
    const std::u16string id = InsertMail(inbox);
    // The refusal must come before anything is changed: the stored mail keeps its old parent.
    tvnItem::CMailItem moved;
    moved.SetcIdParent(u"nowhere");
    EXPECT_EQ(source.UpdateItem(&moved, id, 0), kItemNotInSource);
    EXPECT_EQ(source.ParentOf(id), inbox);

    // AddItem and AddFolder return an id and not a code, so a refusal shows as an empty id. The
    // unchanged count shows that nothing was stored on the way.
    const std::size_t count = source.ItemCount();
    tvnItem::CMailItem orphan;
    orphan.SetcIdParent(u"nowhere");
    EXPECT_EQ(source.AddItem(orphan), u"");
    EXPECT_EQ(source.AddFolder(u"Lost", u"nowhere", tvnItem::kKindMail), u"");
    EXPECT_EQ(source.ItemCount(), count);
}

TEST_F(MemorySourceTest, ASearchOrUpdateWithAnItemOfAnotherKindFindsNothing) {
    const std::u16string id = InsertMail(inbox);
    // The id exists but belongs to a mail. A match needs both id and kind; otherwise the update
    // would put a contact where a mail is stored.
    tvnItem::CContactItem contact;
    contact.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&contact, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
    EXPECT_EQ(source.UpdateItem(&contact, id, 0), kItemNotInSource);
    // CopyOf hands over a copy that the caller owns, hence the unique_ptr.
    std::unique_ptr<ISynchronizableItem> stored(source.CopyOf(id));
    EXPECT_EQ(stored->GetcObjectType(), tvnItem::kKindMail);
}

TEST_F(MemorySourceTest, ALightListingCarriesTheIdentityOnly) {
    tvnItem::CMailItem mail;
    mail.SetcIdParent(inbox);
    mail.SetcSubject(u"Hello");
    mail.SetcBody(u"A long body");
    mail.SetcState(5);
    mail.SetcDateModif(Time64Value(2010, 3, 1, 9, 0, 0));
    ASSERT_EQ(source.InsertItem(&mail), 0);

    // Both detail levels read the same stored mail. Id, parent, state and modification date come
    // with either one, while subject and body are empty in the light listing.
    for (const int detail : {kDetailFull, kDetailIdentity}) {
        SCOPED_TRACE(detail);
        const bool light = detail == kDetailIdentity;
        ItemList listed;
        ASSERT_EQ(source.GetItemList(listed, inbox, detail, tvnItem::kKindMail), 0);
        ASSERT_EQ(listed.size(), 1u);
        const auto* item = dynamic_cast<const tvnItem::CMailItem*>(listed.front());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetcId(), mail.GetcId());
        EXPECT_EQ(item->GetcIdParent(), inbox);
        EXPECT_EQ(item->GetcState(), 5u);
        EXPECT_EQ(item->GetcDateModif().Get(), mail.GetcDateModif().Get());
        EXPECT_EQ(item->GetcSubject(), light ? u"" : u"Hello");
        EXPECT_EQ(item->GetcBody(), light ? u"" : u"A long body");
        if (light) {
            // A light item does not mark itself as incomplete, so this flag cannot be used to find
            // out that subject and body were left out.
            EXPECT_EQ(item->GetNotFull(), 0);
        }
        source.FreeList(listed);
    }
}

TEST_F(MemorySourceTest, FiltersApplyToEveryListingEvenWhenDisabled) {
    tvnItem::CMailItem small;
    small.SetcIdParent(inbox);
    small.SetcSize(5);
    ASSERT_EQ(source.InsertItem(&small), 0);
    // The copy is taken after the first insertion and so carries the id of the small mail. The
    // test relies on InsertItem giving the large one an id of its own.
    tvnItem::CMailItem large = small;
    large.SetcSize(500);
    ASSERT_EQ(source.InsertItem(&large), 0);

    CSizeFilter filter(100);
    ASSERT_EQ(source.AddFilter(&filter, tvnItem::kKindMail), 0);
    // The limit of 100 lets the mail of size 5 pass and holds back the one of 500. Disabling the
    // filters does not lift that, so a test that needs a full listing must not add a filter.
    source.DisableFilters();
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, inbox, kDetailFull, tvnItem::kKindMail), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->GetcId(), small.GetcId());
    source.FreeList(listed);
}

// AddFolder and AddItem work on a closed source, which lets a test fill it before opening. The
// calls in the table must answer kNotOpen instead.
TEST(MemorySourceClosed, EveryCallButOpeningNeedsTheSourceOpen) {
    MemorySource source;
    const std::u16string folder = source.AddFolder(u"Inbox", u"", tvnItem::kKindMail);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(folder);
    const std::u16string stored = source.AddItem(mail);
    tvnItem::CMailItem probe;
    probe.SetcId(stored);
    ItemList list;
    std::u16string id;
    std::set<std::u16string> internetIds;
    std::uint32_t count = 0;
    int state = 0;
    // The lambdas capture the locals above by reference, so the calls share one list, one id and
    // one probe. A call that did its work despite the closed source would show in the checks after
    // the loop.
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"InsertItem", [&] { return source.InsertItem(&mail); }},
        {"SearchItem", [&] { return source.SearchItem(&probe, state, kDetailFull); }},
        {"UpdateItem", [&] { return source.UpdateItem(&probe, stored, 0); }},
        {"GetItemList", [&] { return source.GetItemList(list, folder, kDetailFull, ~DWORD{0}); }},
        {"GetAllRoot", [&] { return source.GetAllRoot(list); }},
        {"RemoveItem", [&] { return source.RemoveItem(stored, tvnItem::kKindMail, 0); }},
        {"RemoveAllItem", [&] { return source.RemoveAllItem(~DWORD{0}, u"ALL"); }},
        {"MoveTo", [&] { return source.MoveTo(&probe, folder); }},
        {"GetDefaultFolder", [&] { return source.GetDefaultFolder(id, kDefaultInbox); }},
        {"SetDefaultFolder", [&] { return source.SetDefaultFolder(folder, kDefaultInbox); }},
        {"ResolvePath", [&] { return source.ResolvePath(u"Inbox", id); }},
        {"GetClonedItemsList", [&] { return source.GetClonedItemsList(list, 0, 0); }},
        {"GetInternetIdList", [&] { return source.GetInternetIdList(internetIds); }},
        {"GetInternetIdCount", [&] { return source.GetInternetIdCount(u"x", count); }},
    };
    for (const auto& call : calls)
        EXPECT_EQ(call.call(), kNotOpen) << call.name;
    // The folder and the mail are both still there, so neither the insertion nor the removals took
    // effect.
    EXPECT_EQ(source.ItemCount(), 2u);
    EXPECT_TRUE(list.empty());
}

TEST_F(MemorySourceTest, ClonedItemsListHasOneEntryPerOccurrence) {
    tvnItem::CCalendarItem entry = DailyStandUp();
    entry.SetcIdParent(inbox);
    source.AddItem(entry);

    ItemList list;
    // The range runs from 1 March up to 4 March and yields the 9:00 starts of 1, 2 and 3 March.
    // One stored entry thus becomes three list items, each with the start date of its own
    // occurrence.
    ASSERT_EQ(source.GetClonedItemsList(list, Time64Value(2010, 3, 1).Get(),
                                        Time64Value(2010, 3, 4).Get()),
              0);
    std::vector<std::int64_t> starts;
    // The cast to a reference throws if the list holds anything but calendar entries, so a wrong
    // kind cannot slip by unnoticed.
    for (const ISynchronizableItem* item : list)
        starts.push_back(dynamic_cast<const tvnItem::CCalendarItem&>(*item).GetcDate1().Get());
    EXPECT_EQ(starts, (std::vector<std::int64_t>{Time64Value(2010, 3, 1, 9, 0, 0).Get(),
                                                 Time64Value(2010, 3, 2, 9, 0, 0).Get(),
                                                 Time64Value(2010, 3, 3, 9, 0, 0).Get()}));
    source.FreeList(list);
}

} // namespace
