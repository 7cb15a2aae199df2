/*
 * Checks the bookmarks source against real SQLite files laid out like Firefox 3, plus schemas it
 * must refuse. The fixture builds the database and opens the source on it; tests then act through
 * source_ and look at the stored rows through profile_, so a wrong row is not hidden by the code
 * that wrote it. Expected ids and positions rest on the prepared data, which has 15 bookmark rows
 * and 4 place rows, so changing that data shifts many numbers below.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/test_support/places_profile.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace tvnDB {
namespace {

using places_test::PlacesProfile;
using tvnItem::CBookMarkItem;
using tvnItem::CFolder;

// The bit that failing calls add to their code. Where an expectation leaves it out, that call
// returns the plain code.
constexpr int High = kPlacesHighBit;

// The Firefox 3 tables, opened through the profile list in a temporary home.
class FirefoxThreePlaces : public ::testing::Test {
protected:
    // The file must exist before Open, which does not create one. The schema check stops a test
    // early if the prepared tables are taken for another layout.
    void SetUp() override {
        profile_.BuildFirefoxThreeDatabase();
        ASSERT_EQ(source_.Open(0, u""), 0);
        ASSERT_EQ(source_.GetSchema(), PlacesSchema::FirefoxThree);
    }
    // Some tests close the source themselves, and a second Close would fail. The expected 0 also
    // catches a statement that was never finalized, since SQLite then refuses to close.
    void TearDown() override {
        if (source_.isOpen()) {
            EXPECT_EQ(source_.Close(), 0);
        }
    }

    // The items in the returned list stay allocated until the caller passes it to FreeList.
    ItemList List(const std::u16string& parent, int option = kDetailFull, DWORD mask = 0x408) {
        ItemList list;
        EXPECT_EQ(source_.GetItemList(list, parent, option, mask), 0);
        return list;
    }
    std::vector<std::u16string> Ids(const std::u16string& parent) {
        ItemList list = List(parent);
        std::vector<std::u16string> ids;
        // The ids are copied out before FreeList, as the items cannot be read after it.
        for (ISynchronizableItem* item : list)
            ids.push_back(item->GetcId());
        source_.FreeList(list);
        return ids;
    }
    // Joins type, place id, parent, position and title with bars: "2|NULL|2|3|New" is a folder
    // without a place, under row 2, at position 3, titled New. NULL is spelled out so that it
    // differs from an empty title, and a missing row reads "gone".
    std::string Row(int id) {
        const auto rows = profile_.Rows("SELECT type, IFNULL(fk, 'NULL'), parent, position, "
                                        "IFNULL(title, 'NULL') FROM moz_bookmarks WHERE id = " +
                                        std::to_string(id));
        if (rows.empty())
            return "gone";
        std::string text;
        for (const std::string& column : rows.front())
            text += (text.empty() ? "" : "|") + column;
        return text;
    }
    // Both parts are pasted into the statement, so the table may carry an alias or a join, and the
    // condition "1" counts all rows.
    std::string Count(const std::string& table, const std::string& condition) {
        return profile_.Value("SELECT COUNT (*) FROM " + table + " WHERE " + condition);
    }
    // Counts rows whose parent no longer exists, which is what a removal that forgets part of a
    // tree leaves behind. Parent 0 means no parent and is not counted.
    std::string Orphans() {
        return Count("moz_bookmarks b", "parent <> 0 AND NOT EXISTS (SELECT 1 FROM moz_bookmarks "
                                        "p WHERE p.id = b.parent)");
    }

    PlacesProfile profile_;
    CFirefoxDBv3 source_;
};

// The second expectation pins that adding a prefix twice doubles it, while removing one from a
// bare id changes nothing.
TEST(PlacesIds, PrefixesAsTheSourceHandsThemOut) {
    EXPECT_EQ(CFirefoxDBv3::AddIdPrefix(u"5"), u"FF3_5");
    EXPECT_EQ(CFirefoxDBv3::AddIdPrefix(u"FF3_5"), u"FF3_FF3_5");
    EXPECT_EQ(CFirefoxDBv3::AddIdPrefix(u"ROOT"), u"ROOT");
    EXPECT_EQ(CFirefoxDBv3::AddIdPrefix(u"ALL"), u"ALL");
    EXPECT_EQ(CFirefoxDBv3::RemoveIdPrefix(u"FF3_5"), u"5");
    EXPECT_EQ(CFirefoxDBv3::RemoveIdPrefix(u"ROOT"), u"ROOT");
    EXPECT_EQ(CFirefoxDBv3::RemoveIdPrefix(u"7"), u"7");
}

TEST(PlacesUrls, NormalisedAndReversedHosts) {
    EXPECT_EQ(CFirefoxDBv3::NormalizeWebLink(u"example.com/x"), u"http://example.com/x");
    EXPECT_EQ(CFirefoxDBv3::NormalizeWebLink(u":oops"), u"about:blank");
    EXPECT_EQ(CFirefoxDBv3::NormalizeWebLink(u"ftp://a.b/"), u"ftp://a.b/");
    // The host is reversed letter by letter and gets a closing dot. A port is reversed along with
    // it: "a.b:8080" turns into "0808:b.a" and then the dot.
    EXPECT_EQ(CFirefoxDBv3::RevertString("http://a.b.c/d/e"), "c.b.a.");
    EXPECT_EQ(CFirefoxDBv3::RevertString("http://a.b:8080/"), "0808:b.a.");
}

TEST_F(FirefoxThreePlaces, TopFoldersOfTheRootInTitleOrder) {
    ItemList list = List(u"FF3_1");
    std::vector<std::u16string> names;
    for (ISynchronizableItem* item : list) {
        EXPECT_EQ(item->GetcIdParent(), u"FF3_1");
        names.push_back(static_cast<CFolder*>(item)->GetcNom());
    }
    source_.FreeList(list);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Bookmarks Menu", u"Bookmarks Toolbar", u"Tags",
                                                  u"Unsorted Bookmarks"}));
}

// Ten of the 15 rows are listed; rows 2 to 5 and row 12, which has no title, are missing. Folders
// come by title and not by id: Deep is 13, Empty 8, Empty on toolbar 15 and Work 6.
TEST_F(FirefoxThreePlaces, WholeTreeListsRootThenFoldersBelowTopThenNamedBookmarks) {
    EXPECT_EQ(Ids(u"ALL"), (std::vector<std::u16string>{u"FF3_1", u"FF3_13", u"FF3_8", u"FF3_15",
                                                        u"FF3_6", u"FF3_11", u"FF3_7", u"FF3_9",
                                                        u"FF3_10", u"FF3_14"}));
}

TEST_F(FirefoxThreePlaces, ItemsCarryTheRowsValues) {
    ItemList list = List(u"FF3_6");
    // Stops here on a wrong size, because front and back of an empty list must not be touched.
    ASSERT_EQ(list.size(), 2u);
    auto* deep = dynamic_cast<CFolder*>(list.front());
    auto* example = dynamic_cast<CBookMarkItem*>(list.back());
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(deep->GetcNom(), u"Deep");
    // Folders report -1 as their date, whereas the bookmark below carries the value of its row.
    EXPECT_EQ(deep->GetcDateModif().Get(), -1);
    EXPECT_EQ(deep->GetcSubFolders(), 0);
    EXPECT_EQ(deep->GetcNbSubItems(), 1);
    EXPECT_EQ(deep->GetcItemType(), tvnItem::kKindBookmark);
    EXPECT_EQ(example->GetcName(), u"Example");
    EXPECT_EQ(example->GetcWebLink(), u"http://example.com/");
    EXPECT_EQ(example->GetcDateModif().Get(), 1200000201);
    EXPECT_EQ(example->GetcIdParent(), u"FF3_6");
    source_.FreeList(list);

    // The first list is freed before the variable is used again, or its items would be lost. The
    // mask now leaves only the bookmark, and the identity detail leaves its link empty.
    list = List(u"FF3_6", kDetailIdentity, tvnItem::kKindBookmark);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(static_cast<CBookMarkItem*>(list.front())->GetcWebLink(), u"");
    source_.FreeList(list);
}

TEST_F(FirefoxThreePlaces, SearchFindsRowsAndTheRoot) {
    CFolder root;
    root.SetcId(u"FF3_1");
    int state = 0;
    EXPECT_EQ(source_.SearchItem(&root, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(root.GetcNom(), u"Bookmarks");
    // The root's parent is the marker ROOT, which never takes a prefix.
    EXPECT_EQ(root.GetcIdParent(), u"ROOT");

    CFolder work;
    work.SetcId(u"FF3_6");
    EXPECT_EQ(source_.SearchItem(&work, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(work.GetcNom(), u"Work");
    EXPECT_EQ(work.GetcId(), u"FF3_6");
    EXPECT_EQ(work.GetcSubFolders(), 1);

    // An id that is no number is not an error: the call returns 0 and only state tells. state
    // still holds kSearchFound from the search before, so the check also proves that it is
    // written.
    CBookMarkItem missing;
    missing.SetcId(u"FF3_abc");
    EXPECT_EQ(source_.SearchItem(&missing, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

TEST_F(FirefoxThreePlaces, DefaultFolders) {
    std::u16string id;
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultFavourites), 0);
    EXPECT_EQ(id, u"FF3_1");
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultRoot), 0);
    EXPECT_EQ(id, u"FF3_2");
    // A kind the source does not serve clears the id left by the call before.
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultDocuments), kSearchNotFound | High);
    EXPECT_EQ(id, u"");
    // The id is remembered even though it is refused, so the next lookup asks for row 999 and
    // finds nothing.
    EXPECT_EQ(source_.SetDefaultFolder(u"FF3_999", kDefaultMain), kMissingArgument | High);
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultMain), kSearchNotFound | High);
    EXPECT_EQ(source_.SetDefaultFolder(u"FF3_6", kDefaultMain), 0);
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultMain), 0);
    EXPECT_EQ(id, u"FF3_6");
}

TEST_F(FirefoxThreePlaces, OpenTwiceAndClosedSource) {
    EXPECT_EQ(source_.Open(0, u""), kAlreadyOpen | High);
    EXPECT_EQ(source_.Close(), 0);
    EXPECT_EQ(source_.Close(), kNotOpen | High);
    ItemList list;
    // GetItemList returns the plain code here, while Open and Close add the high bit.
    EXPECT_EQ(source_.GetItemList(list, u"ALL", kDetailFull, 0x408), kNotOpen);
}

TEST_F(FirefoxThreePlaces, InsertedFolderGoesToTheEndOfTheMenu) {
    CFolder folder;
    // ROOT as parent stands for the menu folder, row 2, and the item is updated to say so.
    // Positions 0 to 2 there are taken by rows 6, 8 and 9, so the new folder gets 3.
    folder.SetcIdParent(u"ROOT");
    folder.SetcNom(u"New");
    ASSERT_EQ(source_.InsertItem(&folder), 0);
    EXPECT_EQ(folder.GetcIdParent(), u"FF3_2");
    EXPECT_EQ(folder.GetcId(), u"FF3_16");
    EXPECT_EQ(Row(16), "2|NULL|2|3|New");

    CBookMarkItem first;
    first.SetcIdParent(u"FF3_16");
    first.SetcName(u"First");
    first.SetcWebLink(u"example.com/");
    ASSERT_EQ(source_.InsertItem(&first), 0);
    EXPECT_EQ(first.GetcWebLink(), u"http://example.com/");
    EXPECT_EQ(Row(17), "1|1|16|0|First") << "an empty folder's first child is at 0, the known "
                                            "place row is used again";
    EXPECT_EQ(Count("moz_places", "1"), "4");
}

TEST_F(FirefoxThreePlaces, InsertedBookmarkWithANewUrlGetsItsPlaceRow) {
    CBookMarkItem bookmark;
    // The item's own id does not choose the row: the new one is 16. With no name given, the id
    // without its prefix, "12", serves as the title of both the bookmark and its place.
    bookmark.SetcId(u"FF3_12");
    bookmark.SetcIdParent(u"FF3_6");
    bookmark.SetcWebLink(u"https://new.example.org/page");
    bookmark.SetcDateModif(Time64Value(std::int64_t{1300000000}));
    ASSERT_EQ(source_.InsertItem(&bookmark), 0);
    EXPECT_EQ(bookmark.GetcName(), u"12");
    // The link is unknown, so place 5 is added after the four prepared ones. Rows 7 and 13 hold
    // positions 0 and 1 of folder 6, which leaves 2.
    EXPECT_EQ(Row(16), "1|5|6|2|12");
    EXPECT_EQ(profile_.Rows("SELECT url, title, rev_host, visit_count, frecency FROM moz_places "
                            "WHERE id = 5"),
              (std::vector<std::vector<std::string>>{
                  {"https://new.example.org/page", "12", "gro.elpmaxe.wen.", "0", "-1"}}));
    // The Firefox 3 layout stores the item's seconds unchanged, and a new row takes them for both
    // dates.
    EXPECT_EQ(profile_.Value("SELECT dateAdded || ' ' || lastModified FROM moz_bookmarks WHERE "
                             "id = 16"),
              "1300000000 1300000000");
}

TEST_F(FirefoxThreePlaces, ParentMustBeAnExistingFolder) {
    // Row 999 does not exist and row 7 is a bookmark, so neither can hold children. Inserting and
    // moving must refuse both alike.
    for (const std::u16string parent : {u"FF3_999", u"FF3_7"}) {
        CFolder folder;
        folder.SetcIdParent(parent);
        folder.SetcNom(u"Nowhere");
        EXPECT_EQ(source_.InsertItem(&folder), kMissingArgument | High);
        CBookMarkItem example;
        example.SetcId(u"FF3_7");
        example.SetcName(u"Example");
        example.SetcWebLink(u"http://example.com/");
        EXPECT_EQ(source_.MoveTo(&example, parent), kMissingArgument | High);
    }
    EXPECT_EQ(Count("moz_bookmarks", "1"), "15");
    EXPECT_EQ(Row(7), "1|1|6|0|Example");
}

TEST_F(FirefoxThreePlaces, TextsAreStoredAsGivenNeverAsSql) {
    // The title would close a quoted text and start a second statement if it were pasted into the
    // SQL. Bound as a value it is plain text, so 16 rows remain: the 15 prepared and the new one.
    const std::u16string name = u"O'Brien'); DELETE FROM moz_bookmarks; --";
    CFolder folder;
    folder.SetcIdParent(u"FF3_2");
    folder.SetcNom(name);
    ASSERT_EQ(source_.InsertItem(&folder), 0);
    EXPECT_EQ(Row(16), "2|NULL|2|3|O'Brien'); DELETE FROM moz_bookmarks; --");
    EXPECT_EQ(Count("moz_bookmarks", "1"), "16");
}

TEST_F(FirefoxThreePlaces, UpdatesWriteTheRowAndTheSpecialTargets) {
    CBookMarkItem untouched;
    untouched.SetcId(u"FF3_7");
    EXPECT_EQ(source_.UpdateItem(&untouched, u"FF3_7", 2), 0);
    EXPECT_EQ(untouched.GetcId(), u"FF3_7");

    // With the root as target the item itself is filled in: its id changes from FF3_2 to FF3_1 and
    // it takes the root's title.
    CFolder root;
    root.SetcId(u"FF3_2");
    EXPECT_EQ(source_.UpdateItem(&root, u"FF3_1", 1), 0);
    EXPECT_EQ(root.GetcId(), u"FF3_1");
    EXPECT_EQ(root.GetcNom(), u"Bookmarks");

    CBookMarkItem example;
    example.SetcId(u"FF3_7");
    example.SetcIdParent(u"FF3_6");
    example.SetcName(u"Renamed");
    // This link already has place row 3, so the bookmark changes from place 1 to place 3 and keeps
    // its parent and position.
    example.SetcWebLink(u"http://deep.example/a");
    example.SetcDateModif(Time64Value(std::int64_t{1250000000}));
    ASSERT_EQ(source_.UpdateItem(&example, u"FF3_7", 1), 0);
    EXPECT_EQ(Row(7), "1|3|6|0|Renamed");
    EXPECT_EQ(profile_.Value("SELECT lastModified FROM moz_bookmarks WHERE id = 7"), "1250000000");
}

// The update reports success, yet neither the new title nor anything else reaches the row.
TEST_F(FirefoxThreePlaces, TopFoldersKeepTheirPlaceAndTitle) {
    CFolder menu;
    menu.SetcId(u"FF3_2");
    menu.SetcIdParent(u"FF3_1");
    menu.SetcNom(u"Renamed menu");
    EXPECT_EQ(source_.UpdateItem(&menu, u"FF3_2", 1), 0);
    EXPECT_EQ(Row(2), "2|NULL|1|0|Bookmarks Menu");
}

TEST_F(FirefoxThreePlaces, MoveAppendsAtTheEndOfTheTargetAndClosesTheGap) {
    CBookMarkItem example;
    example.SetcId(u"FF3_7");
    example.SetcName(u"Example");
    example.SetcWebLink(u"http://example.com/");
    ASSERT_EQ(source_.MoveTo(&example, u"FF3_3"), 0);
    // Rows 10 and 15 hold positions 0 and 1 of folder 3, so the moved bookmark gets 2. Deep, left
    // alone in folder 6, drops from 1 to 0.
    EXPECT_EQ(Row(7), "1|1|3|2|Example");
    EXPECT_EQ(Row(13), "2|NULL|6|0|Deep");
    // Looks for two rows with the same parent and position. Comparing the ids keeps a row from
    // matching itself and counts each pair once.
    EXPECT_EQ(Count("moz_bookmarks a JOIN moz_bookmarks b ON a.parent = b.parent AND a.position "
                    "= b.position AND a.id < b.id",
                    "1"),
              "0");
}

// Row 13 lies inside row 6, so the move would make a loop that no longer hangs from the root.
TEST_F(FirefoxThreePlaces, FolderIsNeverMovedBelowItself) {
    CFolder work;
    work.SetcId(u"FF3_6");
    work.SetcNom(u"Work");
    EXPECT_EQ(source_.MoveTo(&work, u"FF3_13"), kMissingArgument | High);
    EXPECT_EQ(Row(6), "2|NULL|2|0|Work");
}

TEST_F(FirefoxThreePlaces, RootsAndNonEmptyFoldersRefuseRemoval) {
    for (const std::u16string id : {u"FF3_1", u"FF3_2", u"FF3_3", u"FF3_4"}) {
        for (DWORD option : {1u, 2u, 3u})
            EXPECT_EQ(source_.RemoveItem(id, tvnItem::kKindFolder, option),
                      kFolderNotRemovable | High);
    }
    // Option 1 refuses a folder that still has content; options 2 and 3 take the content along, as
    // the next test shows.
    EXPECT_EQ(source_.RemoveItem(u"FF3_6", tvnItem::kKindFolder, 1), kFolderNotRemovable | High);
    EXPECT_EQ(Count("moz_bookmarks", "1"), "15");
}

TEST_F(FirefoxThreePlaces, RemovedFolderTakesItsWholeContentWithIt) {
    for (DWORD option : {2u, 3u}) {
        SCOPED_TRACE(option);
        // Each option needs a database of its own, since the removal uses up the folder it is
        // tried on.
        PlacesProfile fresh;
        fresh.BuildFirefoxThreeDatabase();
        CFirefoxDBv3 source;
        ASSERT_EQ(source.Open(0, u""), 0);
        CFolder work;
        work.SetcId(u"FF3_6");
        work.SetcIdParent(u"FF3_2");
        EXPECT_EQ(source.RemoveItem(&work, option), 0);
        EXPECT_EQ(source.Close(), 0);
        // group_concat over no rows gives NULL, so this proves that the folder, its bookmark, the
        // subfolder and the bookmark in that are all gone.
        EXPECT_EQ(fresh.Value("SELECT group_concat(id) FROM moz_bookmarks WHERE id IN (6, 7, 13, "
                              "14)"),
                  "NULL");
        // Row 8 was at position 1 and row 9 at 2; both move up to fill the gap left by the removed
        // folder.
        EXPECT_EQ(fresh.Value("SELECT group_concat(id || ':' || position) FROM moz_bookmarks "
                              "WHERE parent = 2"),
                  "8:0,9:1");
        EXPECT_EQ(fresh.Value("SELECT group_concat(id) FROM moz_places"), "1,2,4")
            << "the unvisited place no bookmark uses goes, the tag keeps its place";
    }
}

TEST_F(FirefoxThreePlaces, RemovedBookmarkTakesItsPlaceOnlyWhenUnusedAndUnvisited) {
    EXPECT_EQ(source_.RemoveItem(u"FF3_9", tvnItem::kKindBookmark, 0), 0);
    EXPECT_EQ(Row(9), "gone");
    // Rows 9 and 10 share place 2, so it survives the first removal and goes with the second.
    EXPECT_EQ(Count("moz_places", "id = 2"), "1");
    EXPECT_EQ(source_.RemoveItem(u"FF3_10", tvnItem::kKindBookmark, 0), 0);
    EXPECT_EQ(Count("moz_places", "id = 2"), "0");
    EXPECT_EQ(source_.RemoveItem(u"FF3_8", tvnItem::kKindBookmark, 0), 0);
    EXPECT_EQ(Row(8), "2|NULL|2|1|Empty") << "a folder is not removed as a bookmark";
}

TEST_F(FirefoxThreePlaces, BulkRemovalsStayBelowTheMenu) {
    // Without RemoveRecursive only empty folders go. Rows 8 and 15 are both empty, but 15 sits on
    // the toolbar, outside the menu that ALL covers here.
    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindFolder, u"ALL"), 0);
    EXPECT_EQ(Row(8), "gone");
    EXPECT_EQ(Row(6), "2|NULL|2|0|Work") << "not empty";
    EXPECT_EQ(Row(15), "2|NULL|3|1|Empty on toolbar");

    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindBookmark, u"ALL"), 0);
    EXPECT_EQ(Count("moz_bookmarks", "type = 1 AND id IN (7, 9, 14)"), "0");
    EXPECT_EQ(Row(10), "1|2|3|0|Shared on toolbar");
    EXPECT_EQ(Row(12), "1|1|11|0|NULL") << "tags stay";
    EXPECT_EQ(Orphans(), "0");
}

TEST_F(FirefoxThreePlaces, RecursiveBulkRemovalKeepsTheRememberedFolder) {
    // Deep, row 13, becomes the remembered folder, which even a recursive removal of the contents
    // of its parent must spare.
    ASSERT_EQ(source_.SetDefaultFolder(u"FF3_13", kDefaultMain), 0);
    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindFolder | RemoveRecursive, u"FF3_6"), 0);
    EXPECT_EQ(Row(13), "2|NULL|6|1|Deep");
    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindBookmark, u"FF3_6"), 0);
    EXPECT_EQ(Row(7), "gone");
    EXPECT_EQ(Row(14), "1|3|13|0|Deep link") << "only the folder's own bookmarks";

    // An empty mask is refused with the plain code, without the high bit.
    EXPECT_EQ(source_.RemoveAllFolders(0), kMissingArgument);
    EXPECT_EQ(source_.RemoveAllFolders(tvnItem::kKindFolder | RemoveRecursive), 0);
    // The position is 0 now because row 7, which stood before Deep, was removed above.
    EXPECT_EQ(Row(13), "2|NULL|6|0|Deep") << "the remembered folder stays while it has content";
    EXPECT_EQ(Row(6), "2|NULL|2|0|Work") << "and so does the folder that holds it";
    EXPECT_EQ(Row(8), "gone");
    EXPECT_EQ(Row(15), "2|NULL|3|1|Empty on toolbar");
    EXPECT_EQ(Orphans(), "0");
}

TEST_F(FirefoxThreePlaces, FailedChangeLeavesNothingBehind) {
    // The first trigger refuses the bookmark row, the second the deletion of a place. Each makes a
    // later step of a change fail, so the checks show whether the earlier steps are undone.
    profile_.Execute("CREATE TRIGGER refuse BEFORE INSERT ON moz_bookmarks WHEN NEW.title = "
                     "'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                     "CREATE TRIGGER keep BEFORE DELETE ON moz_places BEGIN SELECT RAISE(ABORT, "
                     "'kept'); END;");
    CBookMarkItem bookmark;
    bookmark.SetcIdParent(u"FF3_6");
    bookmark.SetcName(u"boom");
    bookmark.SetcWebLink(u"http://never.example/");
    EXPECT_NE(source_.InsertItem(&bookmark), 0);
    EXPECT_EQ(Count("moz_places", "url = 'http://never.example/'"), "0");

    // Place 3 belongs to row 14 alone and was never visited, so removing the bookmark also tries
    // to delete the place and fails. The bookmark must then be back.
    EXPECT_NE(source_.RemoveItem(u"FF3_14", tvnItem::kKindBookmark, 0), 0);
    EXPECT_EQ(Row(14), "1|3|13|0|Deep link");
    EXPECT_NE(source_.RemoveItem(u"FF3_6", tvnItem::kKindFolder, 3), 0);
    EXPECT_EQ(Row(6), "2|NULL|2|0|Work");
    EXPECT_EQ(Row(7), "1|1|6|0|Example");
}

TEST_F(FirefoxThreePlaces, BulkRemovalReportsAFailedFolderStepAndUndoesItAll) {
    // Only folder deletions are refused. The count stays at 15 only if the bookmarks covered by
    // the same call are kept as well.
    profile_.Execute("CREATE TRIGGER keep BEFORE DELETE ON moz_bookmarks WHEN OLD.type = 2 BEGIN "
                     "SELECT RAISE(ABORT, 'kept'); END;");
    EXPECT_NE(source_.RemoveAllItem(tvnItem::kKindFolder | tvnItem::kKindBookmark, u"ALL"), 0);
    EXPECT_EQ(Count("moz_bookmarks", "1"), "15");
}

TEST_F(FirefoxThreePlaces, LockedDatabaseFailsWithinTheBoundAskingToCloseFirefox) {
    // Shortens the default wait of 2000 ms, which several calls below would otherwise sit out in
    // full.
    source_.SetBusyWaitMilliseconds(50);
    sqlite3* firefox = nullptr;
    ASSERT_EQ(sqlite3_open(profile_.PlacesFile().c_str(), &firefox), SQLITE_OK);
    // A second connection plays the part of Firefox; its exclusive lock keeps others from reading
    // as well as writing.
    ASSERT_EQ(sqlite3_exec(firefox, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    ItemList list;
    EXPECT_EQ(source_.GetItemList(list, u"ALL", kDetailFull, 0x408) & 0xFF, SQLITE_BUSY);
    EXPECT_TRUE(list.empty());
    CFolder folder;
    folder.SetcNom(u"Later");
    EXPECT_EQ(source_.InsertItem(&folder), SQLITE_BUSY | High);
    EXPECT_NE(source_.GetLastErrorText().find(u"Close Firefox"), std::u16string::npos);
    EXPECT_EQ(source_.Close(), 0);

    CFirefoxDBv3 second;
    second.SetBusyWaitMilliseconds(50);
    // Opening the file itself needs no lock, so it is the schema check that meets it and makes
    // Open fail.
    EXPECT_EQ(second.Open(0, u"") & ~High, SQLITE_BUSY);
    EXPECT_NE(second.GetLastErrorText().find(u"Close Firefox"), std::u16string::npos);

    sqlite3_exec(firefox, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(firefox);
    // The failed Open left this source closed, so the same object can be opened once the lock is
    // gone, and does not answer kAlreadyOpen.
    EXPECT_EQ(second.Open(0, u""), 0);
}

TEST(PlacesSchemas, UnknownSchemaIsRefusedWithAClearError) {
    PlacesProfile profile;
    profile.BuildFirefoxThreeDatabase();
    // The guid column rules out the Firefox 3 layout, and 99 is above the newest version accepted
    // as current, so neither branch matches.
    profile.Execute("ALTER TABLE moz_bookmarks ADD COLUMN guid TEXT; PRAGMA user_version = 99;");
    CFirefoxDBv3 source;
    EXPECT_EQ(source.Open(0, u""), kUnknownPlacesSchema | High);
    EXPECT_FALSE(source.isOpen());
    EXPECT_NE(source.GetLastErrorText().find(u"schema version 99"), std::u16string::npos);

    // With neither bookmarks nor places table the column sets are empty, which fits no known
    // layout either.
    PlacesProfile empty;
    empty.Execute("CREATE TABLE other (x);");
    EXPECT_EQ(source.Open(0, u""), kUnknownPlacesSchema | High);
}

// Open must fail without leaving a file, since an empty one would also make IsPlacesFilePressent
// answer true.
TEST(PlacesSchemas, MissingDatabaseIsNotCreated) {
    PlacesProfile profile;
    CFirefoxDBv3 source;
    EXPECT_NE(source.Open(0, u""), 0);
    EXPECT_FALSE(std::filesystem::exists(profile.PlacesFile()));
    EXPECT_FALSE(CFirefoxDBv3::IsPlacesFilePressent());
    profile.BuildFirefoxThreeDatabase();
    EXPECT_TRUE(CFirefoxDBv3::IsPlacesFilePressent());
}

} // namespace
} // namespace tvnDB
