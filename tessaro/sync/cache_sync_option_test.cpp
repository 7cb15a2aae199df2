/*
 * Pins down how a cache sync option keeps a selection of folders and how its switches, extension
 * restriction and size estimate behave. Each test builds its own options, so no state passes
 * between tests. MakeFolder makes most of the folders; they go in through AddFolder and are then
 * looked up, updated and removed by id, under whatever form of the id compares equal. The estimate
 * is read through GetEstimatedSize or by an observer, with mail sized by a data source when one is
 * given. Selected folders come out as a list that is handed back through FreeFolderList.
 */
#include "tessaro/sync/cache_sync_option.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tvnItem::CFolder;
using namespace tvnSync;

// The estimate weighs contacts and notes by their number of items, but files and mail by their
// size, so a test sets the one that its kind needs.
CFolder MakeFolder(const std::u16string& id, int kind, const std::u16string& parent = u"root",
                   int items = 0, std::uint64_t size = 0) {
    CFolder folder;
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    folder.SetcItemType(kind);
    folder.SetcNbSubItems(items);
    folder.SetcSize(size);
    // The id doubles as the name, so a name that differs from the id shows that a later change got
    // through.
    folder.SetcNom(id);
    return folder;
}

std::vector<std::u16string> Restriction(const ISyncOption& option) {
    // The list goes in with an entry of its own: if the option added to it instead of replacing
    // it, "stale" would turn up in the results compared below.
    ExtensionList list{u"stale"};
    EXPECT_EQ(option.GetFilExtensionRestriction(&list), 0);
    return {list.begin(), list.end()};
}

// Records what the estimate asks of a data source and answers a fixed store size.
class SizingSource : public tvnDB::MemorySource {
public:
    // Each call overwrites what the previous one recorded, so an askedFolders of 2 means that both
    // folders came in a single call rather than one by one.
    int GetEstimatedStoreSize(std::uint32_t& size, tvnDB::ItemList& folders,
                              std::uint32_t word) override {
        askedFolders = folders.size();
        askedWord = word;
        size = storeSize;
        return 0;
    }
    std::uint32_t storeSize = 0;
    std::size_t askedFolders = 0;
    std::uint32_t askedWord = 0;
};

TEST(CacheSyncOptionTest, ExtensionRestrictionFollowsTheCategoriesAndAllFiles) {
    CCacheSyncOption option;
    // With no category on, the list holds one placeholder extension instead of being empty,
    // because an empty list means no restriction at all.
    EXPECT_EQ(Restriction(option), std::vector<std::u16string>{u"noextensionallowed"});

    option.SetSyncDoc(true);
    option.SetSyncMusic(true);
    const auto both = Restriction(option);
    // Documents come before music: 35 entries at 0 to 34, then 13 entries at 35 to 47.
    ASSERT_EQ(both.size(), 35U + 13U) << "duplicates of the tables are kept";
    EXPECT_EQ(both.front(), u"doc");
    EXPECT_EQ(both[34], u"stw");
    EXPECT_EQ(both[35], u"ac3");
    EXPECT_EQ(both.back(), u"mp4");

    option.SetSyncAllFiles(true);
    EXPECT_TRUE(Restriction(option).empty()) << "all files means no restriction";
    EXPECT_EQ(option.GetFilExtensionRestriction(nullptr), SyncOptionNoObject);
}

TEST(CacheSyncOptionTest, CategoryTablesHaveTheirSizesAndOthersAreEmpty) {
    const CCacheSyncOption option;
    // Categories 20 to 26 have a table. 19 and 27 lie just outside at either end and show that
    // such a number gives an empty list.
    const std::pair<int, std::size_t> sizes[] = {{20, 35}, {21, 18}, {22, 19}, {23, 15}, {24, 13},
                                                 {25, 13}, {26, 11}, {19, 0},  {27, 0}};
    for (const auto& [category, size] : sizes)
        EXPECT_EQ(option.GetExtensionsOfCategory(category).size(), size) << category;
}

TEST(CacheSyncOptionTest, SelectingFoldersSwitchesTheirKindOnAndTheLastRemovalOff) {
    CCacheSyncOption option;
    const CFolder first = MakeFolder(u"c1", tvnItem::kKindContact);
    const CFolder second = MakeFolder(u"c2", tvnItem::kKindContact);
    ASSERT_EQ(option.AddFolder(&first), 0);
    EXPECT_TRUE(option.GetSyncContact());
    // Only the first folder of a kind turns its switch on. Switching contacts off by hand while c1
    // is held lets the next add show that c2 does not undo that choice.
    option.SetSyncContact(false);
    ASSERT_EQ(option.AddFolder(&second), 0);
    EXPECT_FALSE(option.GetSyncContact()) << "a second folder of a kind leaves the switch";
    option.SetSyncContact(true);

    // The refused second add must not count c1 twice, or the switch would still be on after both
    // folders are removed below.
    EXPECT_EQ(option.AddFolder(&first), SyncOptionFolderAlreadySelected);
    EXPECT_EQ(option.RemoveFolder(&first), 0);
    EXPECT_TRUE(option.GetSyncContact()) << "one contacts folder is left";
    EXPECT_EQ(option.RemoveFolder(&first), SyncOptionFolderNotSelected);
    EXPECT_EQ(option.RemoveFolder(&second), 0);
    EXPECT_FALSE(option.GetSyncContact());
    EXPECT_EQ(option.RemoveFolder(nullptr), SyncOptionNoObject);
}

TEST(CacheSyncOptionTest, SelectedFoldersAreCopiesMarkedSelected) {
    CCacheSyncOption option;
    CFolder mail = MakeFolder(u"inbox", tvnItem::kKindMail, u"root", 0, 4096);
    ASSERT_EQ(option.AddFolder(&mail), 0);
    // Renaming the caller's folder after the add must not reach the option, which answers from its
    // own copy.
    mail.SetcNom(u"changed by the caller");

    CFolder asked = MakeFolder(u"inbox", tvnItem::kKindMail);
    // The folder passed in serves as both question and answer: its id picks the held folder, whose
    // name and selected mark are then written into it.
    ASSERT_EQ(option.GetSelectedFolder(&asked), 0);
    EXPECT_EQ(asked.GetcNom(), u"inbox");
    EXPECT_EQ(asked.GetcSync(), FolderSelectedForSync);
    CFolder unknown = MakeFolder(u"outbox", tvnItem::kKindMail);
    EXPECT_EQ(option.GetSelectedFolder(&unknown), SyncOptionFolderNotSelected);

    // The test does not mark mail itself as selected, so the option has to put the mark on the
    // copy it takes in with the update.
    ASSERT_EQ(option.UpdateFolder(&mail), 0);
    ASSERT_EQ(option.GetSelectedFolder(&asked), 0);
    EXPECT_EQ(asked.GetcNom(), u"changed by the caller");
    EXPECT_EQ(asked.GetcSync(), FolderSelectedForSync);

    FolderList list;
    option.GetSelectedFolderList(list);
    ASSERT_EQ(list.size(), 1U);
    // Hands the list back to the option, which also empties it.
    option.FreeFolderList(list);
    EXPECT_TRUE(list.empty());
}

TEST(CacheSyncOptionTest, ChildrenCountAtAnyDepthForFilesAndOneLevelOtherwise) {
    CCacheSyncOption option;
    // File folders count at any depth: the parent /home/a/b lies under /home, so /home has a
    // selected child. A task counts for the parent it names and no further: t1 is in store/tasks,
    // so store, one level up, has none.
    const CFolder deepFile = MakeFolder(u"/home/a/b/c", tvnItem::kKindFile, u"/home/a/b");
    const CFolder task = MakeFolder(u"t1", tvnItem::kKindTask, u"store/tasks");
    option.AddFolder(&deepFile);
    option.AddFolder(&task);

    const CFolder home = MakeFolder(u"/home", tvnItem::kKindFile, u"/");
    const CFolder store = MakeFolder(u"store", tvnItem::kKindTask, u"");
    const CFolder tasks = MakeFolder(u"store/tasks", tvnItem::kKindTask, u"store");
    EXPECT_TRUE(option.hasCildrenSelectedToSynchronize(&home));
    EXPECT_FALSE(option.hasCildrenSelectedToSynchronize(&store));
    EXPECT_TRUE(option.hasCildrenSelectedToSynchronize(&tasks));
    EXPECT_TRUE(option.isSelected(&task));
    EXPECT_FALSE(option.isSelected(&tasks));

    // Kinds are bits that are combined into one number, so a file folder and a task folder
    // together give both bits.
    int kinds = 0;
    option.GetFoldersType(kinds);
    EXPECT_EQ(kinds, tvnItem::kKindFile | tvnItem::kKindTask);
}

// Children are found under any form of the parent's id, also after an update rewrote it,
// and leave with their removal; file folders are found by the start of their parent's id.
TEST(CacheSyncOptionTest, ChildrenFollowTheirParentsIdAndLeaveWithTheirRemoval) {
    CCacheSyncOption option;
    const CFolder task = MakeFolder(u"t1", tvnItem::kKindTask, u"!KRV!DEFAULT@tasks!CHKEY@1");
    const CFolder file = MakeFolder(u"/home/a/b", tvnItem::kKindFile, u"/home/a");
    ASSERT_EQ(option.AddFolder(&task), 0);
    ASSERT_EQ(option.AddFolder(&file), 0);
    const auto hasChildren = [&](const std::u16string& id) {
        // The parent asked about is a task even for the /home ids, so it is the held child's kind
        // that decides whether the start of an id is enough.
        const CFolder parent = MakeFolder(id, tvnItem::kKindTask);
        return option.hasCildrenSelectedToSynchronize(&parent);
    };
    EXPECT_TRUE(hasChildren(u"tasks"));
    EXPECT_TRUE(hasChildren(u"!KRV!DEFAULT@tasks!CHKEY@2"));
    // "task" is the start of "tasks", which would do for a file folder but not for a task.
    EXPECT_FALSE(hasChildren(u"task"));
    EXPECT_TRUE(hasChildren(u"/home/a"));
    // The start is compared as plain text and not by path parts, so /ho finds the child whose
    // parent is /home/a. The id /home/a/b is longer than that parent and finds nothing.
    EXPECT_TRUE(hasChildren(u"/ho"));
    EXPECT_FALSE(hasChildren(u"/home/a/b"));

    // The update writes the parent's id in its plain form: still the same parent.
    const CFolder updated = MakeFolder(u"t1", tvnItem::kKindTask, u"tasks");
    ASSERT_EQ(option.UpdateFolder(&updated), 0);
    EXPECT_TRUE(hasChildren(u"tasks"));
    EXPECT_TRUE(hasChildren(u"!KRV!DEFAULT@tasks!CHKEY@3"));
    // The folder passed in still has the long form of the parent's id while the held copy has the
    // plain one, so the removal must work although the two texts differ.
    ASSERT_EQ(option.RemoveFolder(&task), 0);
    EXPECT_FALSE(hasChildren(u"tasks"));
    ASSERT_EQ(option.RemoveFolder(&file), 0);
    EXPECT_FALSE(hasChildren(u"/home/a"));
    // Any text starts with the empty one, so a file parent left behind by the removal would show
    // up here.
    EXPECT_FALSE(hasChildren(u""));
}

TEST(CacheSyncOptionTest, RemovingEmailDataKeepsFilesAndSwitchesMailKindsOff) {
    CCacheSyncOption option;
    const CFolder mail = MakeFolder(u"m", tvnItem::kKindMail);
    const CFolder notes = MakeFolder(u"n", tvnItem::kKindNotes);
    const CFolder files = MakeFolder(u"/f", tvnItem::kKindFile);
    option.AddFolder(&mail);
    option.AddFolder(&notes);
    option.AddFolder(&files);
    // Mail and notes both count as email data, so both folders go and take their switches with
    // them.
    ASSERT_EQ(option.RemoveEmailData(), 0);
    int kinds = 0;
    option.GetFoldersType(kinds);
    EXPECT_EQ(kinds, tvnItem::kKindFile);
    EXPECT_FALSE(option.GetSyncMail());
    EXPECT_FALSE(option.GetSyncNotes());
    EXPECT_TRUE(option.GetSyncFile());
}

TEST(CacheSyncOptionTest, BookmarkAndExchangeSwitchesKeepWhatTheOtherSideChose) {
    CCacheSyncOption option;
    EXPECT_TRUE(option.GetSyncIEBookmark()) << "Internet Explorer by default";
    // Both browsers share one setting. Choosing Firefox replaces Internet Explorer, and switching
    // a browser off clears the setting only if that browser is the one chosen.
    option.SetSyncFFBookmark(true);
    option.SetSyncIEBookmark(false);
    EXPECT_TRUE(option.GetSyncFFBookmark()) << "switching the other browser off keeps Firefox";
    option.SetSyncIEBookmark(true);
    // This leaves no browser at all: the Firefox choice made earlier was replaced and does not
    // come back.
    option.SetSyncIEBookmark(false);
    EXPECT_EQ(option.GetDesktopPolicy().GetBookmarkBrowser(), BrowserNone);
    option.SetSyncFFBookmark(false);
    EXPECT_EQ(option.GetDesktopPolicy().GetBookmarkBrowser(), BrowserNone);

    option.SetSyncAttached(false);
    EXPECT_TRUE(option.GetSyncAttached());

    option.SetSyncExchange(2);
    // Setting 0 does not lose the earlier 2: argument 0 reads the present value, argument 1 the
    // one that was kept.
    option.SetSyncExchange(0);
    EXPECT_EQ(option.GetSyncExchange(0), 0);
    EXPECT_EQ(option.GetSyncExchange(1), 2);
}

TEST(CacheSyncOptionTest, EstimateWeighsItemsInSinglePrecisionAndNeverGoesBelowZero) {
    CCacheSyncOption option;
    const CFolder contacts = MakeFolder(u"c", tvnItem::kKindContact, u"root", 10);
    option.AddFolder(&contacts);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // Ten contacts give 6300 low, or 630 each, and 7701 high, which is about 770 each with the
    // total rounded up to a whole byte.
    option.GetEstimatedSize(low, high, nullptr, true);
    EXPECT_EQ(low, 6300U);
    EXPECT_EQ(high, 7701U);

    option.GetEstimatedSize(low, high, nullptr, false);
    EXPECT_EQ(low, 6300U) << "an unchanged selection keeps its estimate";

    // From here on the last argument is false, and the estimate still follows each add and
    // removal: 1000 bytes of files add 900 low and 1130 high to the contacts' share.
    const CFolder files = MakeFolder(u"/f", tvnItem::kKindFile, u"/", 0, 1000);
    option.AddFolder(&files);
    option.GetEstimatedSize(low, high, nullptr, false);
    EXPECT_EQ(low, 6300U + 900U);
    EXPECT_EQ(high, 7701U + 1130U);

    // Removing the contacts takes off exactly what they had added, 6300 and 7701, and leaves the
    // share of the files.
    option.RemoveFolder(&contacts);
    option.GetEstimatedSize(low, high, nullptr, false);
    EXPECT_EQ(low, 900U);
    EXPECT_EQ(high, 1130U);

    // Removing more than the estimate still holds stops at 0 rather than wrapping round.
    option.ResetFileEstimate();
    // The file share is already 0 after the reset, so this removal has 900 and 1130 to take off
    // and nothing to take them from.
    option.RemoveFolder(&files);
    option.GetEstimatedSize(low, high, nullptr, false);
    EXPECT_EQ(low, 0U);
    EXPECT_EQ(high, 0U);
}

TEST(CacheSyncOptionTest, MailIsWeighedByTheMailClient) {
    struct Case {
        int mailClient;
        std::uint64_t high;
    };
    // The single-precision weights lie a little above 0.6, 1.2 and 0.85: whole bytes round up.
    for (const Case& c : {Case{1, 1201}, Case{3, 1201}, Case{2, 851}, Case{11, 0}}) {
        // A fresh option for each client keeps the estimate of one case out of the next.
        CCacheSyncOption option;
        option.SetSyncOutlook(c.mailClient);
        const CFolder mail = MakeFolder(u"m", tvnItem::kKindMail, u"root", 0, 1000);
        option.AddFolder(&mail);
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        option.GetEstimatedSize(low, high, nullptr, true);
        // The low weight is the same for all four clients, while the high one depends on the
        // client: 1000 bytes give 1201 or 851, and 0 for client 11.
        EXPECT_EQ(low, 601U) << c.mailClient;
        EXPECT_EQ(high, c.high) << c.mailClient;
    }
}

TEST(CacheSyncOptionTest, MailFoldersAreSizedByTheDataSourceWhenOneIsGiven) {
    CCacheSyncOption option;
    option.SetSyncOutlook(MailClientOutlook);
    // The folders' own sizes are there to be ignored. With them the low figure would be over a
    // million, instead of the 6001 that 0.6 of the store's 10000 bytes rounds up to.
    const CFolder inbox = MakeFolder(u"in", tvnItem::kKindMail, u"root", 0, 999999);
    const CFolder sent = MakeFolder(u"out", tvnItem::kKindMail, u"root", 0, 999999);
    option.AddFolder(&inbox);
    option.AddFolder(&sent);
    SizingSource source;
    source.storeSize = 10000;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    option.GetEstimatedSize(low, high, &source, true);
    EXPECT_EQ(source.askedFolders, 2U);
    EXPECT_EQ(source.askedWord, 18U);
    EXPECT_EQ(low, 6001U);
    EXPECT_EQ(high, 12001U);
}

// Keeps the figures of the last estimate it was told of and fails the test if a different kind of
// notification arrives.
class EstimateListener : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        const auto* estimate = dynamic_cast<CEstimatedSizeNotification*>(notification);
        // A failed ASSERT_NE returns from Update and not from the test, which is enough to keep
        // the null pointer from being read below.
        ASSERT_NE(estimate, nullptr);
        low = estimate->GetLow();
        high = estimate->GetHigh();
    }
    // The starting values differ from both expected figures, so a notification that does not
    // arrive is noticed.
    std::uint64_t low = 1;
    std::uint64_t high = 1;
};

TEST(CacheSyncOptionTest, ObserversHearTheEstimate) {
    CCacheSyncOption option;
    const CFolder notes = MakeFolder(u"n", tvnItem::kKindNotes, u"root", 1);
    option.AddFolder(&notes);
    EstimateListener listener;
    option.AddObserver(&listener);
    option.SendUpdateSizeNotification(nullptr, true);
    EXPECT_EQ(listener.low, 1080U);
    EXPECT_EQ(listener.high, 1321U);
    // The listener is declared after the option and so is destroyed before it. Detaching it here
    // keeps the option from holding a pointer to a dead object.
    option.DeleteObserver(&listener);
}

TEST(CacheSyncOptionTest, AssignCopiesValuesAndSelectionButNotCorelOrTheEstimate) {
    CDefaultOption source;
    source.SetSyncOutlook(MailClientWindowsMail);
    source.SetMailSizeFilter(5000000);
    source.SetWallpaper(2, u"wall.bmp");
    source.SetSpareText2(u"spare");
    // The target keeps its own true, yet the two options compare equal after Assign, so IsEqual
    // leaves this value out as well.
    source.SetUseCorel(false);
    source.SetSyncFFBookmark(true);
    const CFolder task = MakeFolder(u"t", tvnItem::kKindTask, u"root", 3);
    source.AddFolder(&task);

    CCacheSyncOption target;
    const CFolder stale = MakeFolder(u"old", tvnItem::kKindNotes, u"root", 3);
    // Gives the target a folder of its own that Assign has to drop, since the selection is
    // replaced and not merged.
    target.AddFolder(&stale);
    EXPECT_FALSE(target.IsEqual(source));
    target.Assign(source);
    EXPECT_TRUE(target.IsEqual(source));
    EXPECT_TRUE(source.IsEqual(target));
    EXPECT_TRUE(target.GetUseCorel()) << "use Corel is not copied";
    EXPECT_FALSE(target.isSelected(&stale));
    EXPECT_TRUE(target.isSelected(&task));

    // The estimate no longer counts the folder the assignment dropped.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    target.GetEstimatedSize(low, high, nullptr, false);
    // The task with its 3 items is selected by now, but Assign brings no estimate along with it,
    // so the figure is 0.
    EXPECT_EQ(low, 0U);

    target.SetSpareText1(u"x");
    EXPECT_FALSE(target.IsEqual(source));
}

std::u16string Numbered(std::u16string_view prefix, int number) {
    // The digits are plain ASCII, so widening them one char at a time gives valid UTF-16.
    const std::string digits = std::to_string(number);
    return std::u16string(prefix) + std::u16string(digits.begin(), digits.end());
}

std::vector<std::u16string> SelectedIds(const ISyncOption& option) {
    FolderList list;
    option.GetSelectedFolderList(list);
    std::vector<std::u16string> ids;
    for (const CFolder* folder : list)
        ids.push_back(folder->GetcId());
    // The ids are copied out first, because the folders in the list must not be used once it has
    // been freed.
    option.FreeFolderList(list);
    return ids;
}

// A folder is found under any form of its id that compares equal to the held one, beside
// many others held, and under no form that does not.
TEST(CacheSyncOptionTest, AFolderIsFoundUnderEveryFormOfItsIdAndNoOther) {
    // Where both ids have a DEFAULT part, that part decides: abc matches abc whatever its CHKEY,
    // while x and y differ despite the same EID. A plain id or a part with an empty name counts as
    // DEFAULT. Where either side lacks it, EID decides, and an EID alone even equals the empty id.
    // With nothing but CHKEY, the CHKEY values have to match.
    const struct {
        std::u16string held;
        std::u16string asked;
        bool same;
    } cases[] = {
        {u"abc", u"abc", true},
        {u"abc", u"abd", false},
        {u"!KRV!DEFAULT@abc!CHKEY@1", u"abc", true},
        {u"abc", u"!KRV!DEFAULT@abc", true},
        {u"abc", u"!KRV!DEFAULT@abd", false},
        {u"!KRV!DEFAULT@abc!CHKEY@1", u"!KRV!DEFAULT@abc!CHKEY@2", true},
        {u"!KRV!EID@e1!CHKEY@1", u"!KRV!DEFAULT@x!EID@e1", true},
        {u"!KRV!EID@e1!DEFAULT@x", u"!KRV!DEFAULT@y!EID@e1", false},
        {u"!KRV!EID@e1", u"!KRV!EID@e2", false},
        {u"!KRV!CHKEY@1", u"!KRV!CHKEY@1", true},
        {u"!KRV!CHKEY@1", u"!KRV!CHKEY@2", false},
        {u"!KRV!EID@e1", u"", true},
        {u"!KRV!@abc", u"!KRV!DEFAULT@abc", true},
        {u"!KRV!DEFAULT@abc", u"!KRV!@abc", true},
    };
    for (const auto& each : cases) {
        const std::string label(each.held.begin(), each.held.end());
        // The table is checked against CompareID first, so that the lookup cannot drift away from
        // the comparison unnoticed.
        ASSERT_EQ(tvnItem::CPyxItem::CompareID(each.held, each.asked), each.same) << label;
        CCacheSyncOption option;
        for (int i = 0; i < 50; ++i) {
            const CFolder other = MakeFolder(Numbered(u"!KRV!DEFAULT@o", i), tvnItem::kKindMail);
            ASSERT_EQ(option.AddFolder(&other), 0);
        }
        const CFolder held = MakeFolder(each.held, tvnItem::kKindMail);
        ASSERT_EQ(option.AddFolder(&held), 0) << label;
        CFolder asked = MakeFolder(each.asked, tvnItem::kKindMail);
        asked.SetcNom(u"renamed");
        EXPECT_EQ(option.isSelected(&asked), each.same) << label;
        EXPECT_EQ(option.GetSelectedFolder(&asked) == 0, each.same) << label;
        // Updating a folder that is not held also answers 0 but adds nothing: in the cases that
        // differ, the AddFolder below still takes the folder as new.
        ASSERT_EQ(option.UpdateFolder(&asked), 0);
        EXPECT_EQ(option.AddFolder(&asked), each.same ? SyncOptionFolderAlreadySelected : 0)
            << label;
        EXPECT_EQ(option.RemoveFolder(&asked), 0) << label;
        // When both ids name one folder, removing asked has already removed held. Otherwise the
        // two were held side by side, and each needs its own removal.
        EXPECT_EQ(option.RemoveFolder(&held), each.same ? SyncOptionFolderNotSelected : 0) << label;
        EXPECT_EQ(option.RemoveFolder(&asked), SyncOptionFolderNotSelected) << label;
        EXPECT_EQ(SelectedIds(option).size(), 50U) << label;
    }
}

// Adds, removals and updates keep the order in which the folders came: the option file
// is written in that order.
TEST(CacheSyncOptionTest, TheSelectionKeepsTheOrderFoldersCameIn) {
    CCacheSyncOption option;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 40; ++i) {
        // Plain and long ids and both kinds are mixed, so an order that grouped folders by form or
        // by kind would fail.
        const std::u16string id = i % 3 ? Numbered(u"f", i) : Numbered(u"!KRV!DEFAULT@p", i);
        const CFolder folder = MakeFolder(id, i % 2 ? tvnItem::kKindFile : tvnItem::kKindTask);
        ASSERT_EQ(option.AddFolder(&folder), 0);
        expected.push_back(id);
    }
    for (int i = 0; i < 40; i += 7) {
        // The folder is asked for as a task whatever it was added as: f7 went in as a file folder
        // and is still found, because the id decides.
        const CFolder asked = MakeFolder(expected[i], tvnItem::kKindTask);
        ASSERT_EQ(option.RemoveFolder(&asked), 0);
    }
    std::vector<std::u16string> kept;
    for (int i = 0; i < 40; ++i)
        if (i % 7)
            kept.push_back(expected[i]);
    const CFolder again = MakeFolder(expected[0], tvnItem::kKindTask);
    // A folder that comes back goes to the end and not to its former place, so p0 follows the 34
    // kept ids. The update of f5 below leaves that folder where it is.
    ASSERT_EQ(option.AddFolder(&again), 0);
    kept.push_back(expected[0]);
    CFolder updated = MakeFolder(expected[5], tvnItem::kKindTask);
    updated.SetcNom(u"new name");
    ASSERT_EQ(option.UpdateFolder(&updated), 0);
    EXPECT_EQ(SelectedIds(option), kept);

    CCacheSyncOption copy;
    copy.Assign(option);
    EXPECT_EQ(SelectedIds(copy), kept);
    EXPECT_TRUE(copy.IsEqual(option));
    EXPECT_TRUE(option.IsEqual(copy));
}

// Every per-folder call looks at a few held folders, however many are held: ten times the
// folders cost at most 1.5 times the comparisons per folder.
TEST(CacheSyncOptionTest, EachFolderCallComparesAFewFoldersHoweverManyAreSelected) {
    // Runs the per-folder calls over count folders and returns the average number of comparisons
    // for each. Counting comparisons instead of time makes the result independent of the machine's
    // speed.
    const auto comparisonsPerFolder = [](int count) {
        CCacheSyncOption option;
        std::vector<CFolder> folders;
        const int kinds[] = {tvnItem::kKindMail, tvnItem::kKindFile, tvnItem::kKindContact};
        for (int i = 0; i < count; ++i) {
            // The + binds more tightly than the conditional, so the CHKEY suffix goes to the long
            // ids at even i alone. Ten folders in a row share a parent: 0 to 9 have p0.
            const std::u16string id =
                i % 2 ? Numbered(u"/home/u/f", i) : Numbered(u"!KRV!DEFAULT@m", i) + u"!CHKEY@7";
            folders.push_back(MakeFolder(id, kinds[i % 3], Numbered(u"p", i / 10), 2, 100));
        }
        for (const CFolder& folder : folders)
            EXPECT_EQ(option.AddFolder(&folder), 0);
        for (const CFolder& folder : folders) {
            EXPECT_EQ(option.AddFolder(&folder), SyncOptionFolderAlreadySelected);
            EXPECT_TRUE(option.isSelected(&folder));
            CFolder asked = folder;
            EXPECT_EQ(option.GetSelectedFolder(&asked), 0);
            EXPECT_EQ(option.UpdateFolder(&folder), 0);
            // Parents are named p0, p1 and so on, which is no folder's own id, so none of the
            // folders has a selected child.
            EXPECT_FALSE(option.hasCildrenSelectedToSynchronize(&folder));
        }
        for (int i = 0; i < count; i += 10) {
            const CFolder parent = MakeFolder(Numbered(u"p", i / 10), kinds[i % 3]);
            EXPECT_TRUE(option.hasCildrenSelectedToSynchronize(&parent));
        }
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        option.GetEstimatedSize(low, high, nullptr, true);
        CCacheSyncOption copy;
        copy.Assign(option);
        EXPECT_TRUE(copy.IsEqual(option));
        // Every second folder leaves and comes back at the end, so the calls that follow are also
        // counted on a selection that has been through removals.
        for (std::size_t i = 0; i < folders.size(); i += 2)
            EXPECT_EQ(option.RemoveFolder(&folders[i]), 0);
        for (std::size_t i = 0; i < folders.size(); i += 2)
            EXPECT_EQ(option.AddFolder(&folders[i]), 0);
        for (const CFolder& folder : folders)
            EXPECT_EQ(option.UpdateFolder(&folder), 0);
        option.GetEstimatedSize(low, high, nullptr, false);
        EXPECT_EQ(SelectedIds(option).size(), folders.size());
        // The copy's count is added because Assign and IsEqual put work on it too. Converting the
        // sum to double before the division keeps the fraction.
        return static_cast<double>(option.FolderComparisons() + copy.FolderComparisons()) / count;
    };
    const double small = comparisonsPerFolder(100);
    const double large = comparisonsPerFolder(1000);
    // If each call walked through the whole selection, the figure at 1000 would be about ten times
    // the one at 100, far over the limit.
    EXPECT_LE(large, 1.5 * small) << small << " per folder at 100, " << large << " at 1000";
}

TEST(CacheSyncOptionTest, PresetsSwitchOnWhatTheyPromise) {
    const CDefaultOption defaults;
    EXPECT_TRUE(defaults.GetSyncMail() && defaults.GetSyncSMS() && defaults.GetSyncDoc() &&
                defaults.GetSyncXls() && defaults.GetSyncPpt() && defaults.GetUseSkype());
    EXPECT_FALSE(defaults.GetSyncPictures() || defaults.GetSyncAllFiles());
    EXPECT_EQ(defaults.GetSyncOutlook(), MailClientNone);

    const CAllTrueOption all;
    EXPECT_TRUE(all.GetSyncAllFiles() && all.GetSyncVideo() && all.GetSyncSMS() &&
                all.GetSyncWallpaper() && all.GetApplyAutoSecureBrowsing());
    // The mail client is a choice and not a switch, so even the preset that turns everything on
    // leaves it at none.
    EXPECT_EQ(all.GetSyncOutlook(), MailClientNone);
    EXPECT_EQ(all.GetMailSizeFilter(), 307200U);
    EXPECT_TRUE(all.GetSyncIEBookmark());
}

} // namespace
