/*
 * Runs the source against real files. A temporary folder becomes HOME and gets a profile list, so
 * Open takes its normal way to the bookmarks file. Tests change the source and then read the file
 * back with a separate parser, which shows what reached the disk; the count of stored items shows
 * what is in memory, and the two can differ. Tests that need a loaded source share a fixture that
 * copies its bookmarks file anew for each test.
 */
#include "tessaro/adaptors/browsers/bookmarks_file_source.h"

#include "platform/places/places.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;
using tvnItem::CBookMarkItem;
using tvnItem::CFolder;
namespace fs = std::filesystem;

// The default profile comes first on purpose. The blank line after "Default=1" must end the
// search, or the path of the second profile would replace "Profiles/abc.default".
constexpr char kProfiles[] = "[General]\nStartWithLastProfile=1\n\n"
                             "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n\n"
                             "[Profile1]\nName=other\nIsRelative=1\nPath=Profiles/other\n";

// A home folder with Firefox's profile list and one profile folder.
class FirefoxHome {
public:
    // HOME has to be set before a source is opened, because the profile list is looked up below
    // it.
    explicit FirefoxHome(const char* profiles = kProfiles) {
        environment_.Set("HOME", home_.Narrow());
        home_.Write(".mozilla/firefox/profiles.ini", profiles);
    }
    fs::path Bookmarks() const { return home_.path() / ".mozilla/firefox/Profiles/abc.default/bookmarks.html"; }
    void WriteBookmarks(const std::string& text) const { tvn::testfiles::WriteWholeFile(Bookmarks(), text); }
    // Tests work on a copy, so the rewriting done by the source does not touch the test data.
    void CopyFixture(const char* name) const {
        WriteBookmarks(ReadWholeFile(SourcePath(fs::path("tessaro/adaptors/browsers/testdata") / name)));
    }

private:
    // Members are destroyed in reverse order, so the environment object goes first, while the
    // folder still exists.
    TemporaryFolder home_;
    ScopedEnvironment environment_;
};

// The file as the reader finds it: ids by list order.
std::vector<std::u16string> IdsInFile(const fs::path& file) {
    // A parser of its own reads the file, so the result does not depend on what the source under
    // test holds in memory.
    CFireFoxBParser parser;
    ItemList items;
    EXPECT_EQ(parser.LoadHTMLFile(file.u16string(), &items), 0);
    std::vector<std::u16string> ids;
    for (auto* item : items)
        ids.push_back(item->GetcId());
    // The loaded items belong to this function and are freed here; the ids were copied out before.
    parser.FreeList(items);
    return ids;
}

// Name and link are made from the id, so a single text identifies the favourite. Tests pass the
// address of such a local object and can read the final id and parent from it after the insert.
CBookMarkItem Favourite(const std::u16string& id, const std::u16string& parent) {
    CBookMarkItem favourite;
    favourite.SetcId(id);
    favourite.SetcIdParent(parent);
    favourite.SetcName(id);
    favourite.SetcWebLink(u"https://example.org/" + id);
    return favourite;
}

CFolder Folder(const std::u16string& id, const std::u16string& parent) {
    CFolder folder;
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    folder.SetcNom(id);
    return folder;
}

// The first list has a marked default profile. The second has none, so the last path wins and its
// closing slash is dropped. The third has no path at all, so the search fails and the path set
// before must survive.
TEST(BookmarksFileSource, TheProfileListGivesTheDefaultProfilesFile) {
    const struct {
        const char* profiles;
        int result;
        const char* below; // the file below the Firefox folder; empty: unchanged
    } cases[] = {
        {kProfiles, 0, "Profiles/abc.default/bookmarks.html"},
        {"[Profile0]\nIsRelative=1\nPath=first\n\n[Profile1]\nIsRelative=1\nPath=last/\n", 0, "last/bookmarks.html"},
        {"[General]\nVersion=2\n", kProfileNotFound, ""},
    };
    for (const auto& c : cases) {
        FirefoxHome home(c.profiles);
        CFireFoxDBv2 source;
        // A recognisable value, to show that a failed search leaves the path alone.
        source.SetFilePath(u"unchanged");
        EXPECT_EQ(source.InitProfiles(), c.result) << c.profiles;
        std::u16string path;
        source.GetFilePath(path);
        if (*c.below == '\0') {
            EXPECT_EQ(path, u"unchanged");
            continue;
        }
        const fs::path expected = platform::KnownPlacePath(platform::KnownPlace::Home) / ".mozilla/firefox" / c.below;
        // The source keeps a path with backslashes, so it is converted before the comparison; the
        // next check makes sure no forward slash was left in it.
        EXPECT_EQ(platform::ToLinuxPath(path), expected) << c.profiles;
        EXPECT_EQ(path.find(u'/'), std::u16string::npos);
    }
    // Here the profile list itself does not exist, which gives the same answer as a list without a
    // path.
    ScopedEnvironment nowhere;
    TemporaryFolder empty;
    nowhere.Set("HOME", empty.Narrow());
    CFireFoxDBv2 source;
    EXPECT_EQ(source.InitProfiles(), kProfileNotFound);
}

TEST(BookmarksFileSource, ACurrentExportSurvivesAChangeWithoutLosingItems) {
    FirefoxHome home;
    home.CopyFixture("current_export_bookmarks.html");
    const std::vector<std::u16string> before = IdsInFile(home.Bookmarks());
    ASSERT_EQ(before.size(), 12u);
    CFireFoxDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    CBookMarkItem added = Favourite(u"new", u"ROOT");
    ASSERT_EQ(source.InsertItem(&added), 0);
    // The insert writes the real parent back into the caller's item: "ROOT" is replaced by the top
    // folder.
    EXPECT_EQ(added.GetcIdParent(), u"Bookmarks");

    const std::vector<std::u16string> after = IdsInFile(home.Bookmarks());
    for (const auto& id : before) {
        // One id is allowed to change: the toolbar folder may come back with the "rdf:#$" prefix.
        // Any other id must be found exactly as it was.
        const bool kept = std::find(after.begin(), after.end(), id) != after.end() ||
                          (id == u"personal_toolbar_folder" &&
                           std::find(after.begin(), after.end(), u"rdf:#$personal_toolbar_folder") != after.end());
        EXPECT_TRUE(kept) << fs::path(id).string();
    }
    // Twelve items before and one added. The new one was stored as "new" and is read back with the
    // prefix, at the end of the list.
    EXPECT_EQ(after.size(), 13u);
    EXPECT_EQ(after.back(), u"rdf:#$new");
}

// Current exports carry no ID: two folders of one name and two favourites of
// one title must stay four items, each folder with its own content, and an
// item whose title is unique keeps the id it always had.
TEST(BookmarksFileSource, ItemsOfTheSameTitleKeepTheirOwnIdsThroughAChange) {
    // Both "Docs" folders hold a favourite titled "Home", so folder names and titles both repeat,
    // while "Alpha" and "Unique" occur once.
    FirefoxHome home;
    home.WriteBookmarks("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n"
                        "<DL><p>\n"
                        "<DT><H3>Docs</H3>\n<DL><p>\n<DT><A HREF=\"https://a.example/\">Home</A>\n"
                        "<DT><A HREF=\"https://b.example/\">Alpha</A>\n</DL><p>\n"
                        "<DT><H3>Docs</H3>\n<DL><p>\n<DT><A HREF=\"https://c.example/\">Home</A>\n</DL><p>\n"
                        "<DT><A HREF=\"https://d.example/\">Unique</A>\n"
                        "</DL><p>\n");
    const std::vector<std::u16string> before = IdsInFile(home.Bookmarks());
    ASSERT_EQ(before.size(), 7u); // the top folder, two folders, four favourites
    EXPECT_EQ(std::set<std::u16string>(before.begin(), before.end()).size(), 7u) << "ids are unique";
    for (const char16_t* kept : {u"rdf:#$Alpha", u"rdf:#$Unique"})
        EXPECT_NE(std::find(before.begin(), before.end(), kept), before.end());

    CFireFoxDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    CBookMarkItem added = Favourite(u"new", u"ROOT");
    ASSERT_EQ(source.InsertItem(&added), 0);

    CFireFoxBParser parser;
    ItemList items;
    ASSERT_EQ(parser.LoadHTMLFile(home.Bookmarks().u16string(), &items), 0);
    // Links are the key because they are the only texts here that differ for every favourite, and
    // they do not depend on how ids are made.
    std::map<std::u16string, std::u16string> parentOfLink;
    std::map<std::u16string, std::u16string> nameOfId;
    for (auto* item : items) {
        if (auto* folder = dynamic_cast<CFolder*>(item))
            nameOfId[folder->GetcId()] = folder->GetcNom();
        if (auto* favourite = dynamic_cast<CBookMarkItem*>(item))
            parentOfLink[favourite->GetcWebLink()] = favourite->GetcIdParent();
    }
    // Seven items from the file and the inserted one.
    EXPECT_EQ(items.size(), 8u);
    parser.FreeList(items);
    ASSERT_EQ(parentOfLink.size(), 4u + 1u);
    // The first two links share a folder and the third is in another. Had the two "Docs" folders
    // been merged, the second check would fail.
    EXPECT_EQ(parentOfLink[u"https://a.example/"], parentOfLink[u"https://b.example/"]);
    EXPECT_NE(parentOfLink[u"https://a.example/"], parentOfLink[u"https://c.example/"])
        << "the second folder keeps its own favourite";
    EXPECT_EQ(nameOfId[parentOfLink[u"https://c.example/"]], u"Docs");
}

TEST(BookmarksFileSource, AFavouriteInANestedFolderMovesItsFolderToTheEndOfItsParent) {
    FirefoxHome home;
    home.CopyFixture("current_export_bookmarks.html");
    CFireFoxDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    // The parent is a folder inside the file and not the top folder, so the insert also affects
    // where that folder is written.
    CBookMarkItem added = Favourite(u"rfc9110", u"rdf:#$Standards");
    ASSERT_EQ(source.InsertItem(&added), 0);
    const std::vector<std::u16string> ids = IdsInFile(home.Bookmarks());
    // The count is asserted first because the tail below steps back four places from the end.
    ASSERT_EQ(ids.size(), 13u);
    // The folder re-stored by the roll-up is written last under the top
    // folder, with its content after it.
    const std::vector<std::u16string> tail(ids.end() - 4, ids.end());
    EXPECT_EQ(tail, (std::vector<std::u16string>{u"rdf:#$Standards", u"rdf:#$RFC 5545 iCalendar",
                                                 u"rdf:#$RFC 5322 \"Internet Message Format\"", u"rdf:#$rfc9110"}));
}

// One file has text that the parser rejects and the other does not exist. Both must leave the
// source open but unable to save.
TEST(BookmarksFileSource, AFileThatDidNotLoadIsNeverRewritten) {
    const struct {
        const char* text; // nullptr: no file
        int openResult;
    } cases[] = {
        {"<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF=\"x\" ID=\"a\">a</A>\n<br>\n<DT><A HREF=\"y\" ID=\"b\">b</A>\n", 0x210004},
        {nullptr, 0x210004},
    };
    for (const auto& c : cases) {
        FirefoxHome home;
        if (c.text != nullptr)
            home.WriteBookmarks(c.text);
        CFireFoxDBv2 source;
        EXPECT_EQ(source.Open(0, u""), c.openResult);
        EXPECT_TRUE(source.isOpen());
        CBookMarkItem added = Favourite(u"new", u"ROOT");
        // The insert gets as far as WriteFile, which refuses, so the caller learns that the change
        // is not on the disk.
        EXPECT_EQ(source.InsertItem(&added), kBookmarksNotWritten);
        // A missing file must not be created, and a rejected one must keep its exact text,
        // including the part that could not be read.
        if (c.text == nullptr)
            EXPECT_FALSE(fs::exists(home.Bookmarks()));
        else
            EXPECT_EQ(ReadWholeFile(home.Bookmarks()), c.text);
    }
}

// The home is declared before the source, so HOME and the profile list are ready when SetUp opens
// it, and the source is destroyed first.
class LoadedSource : public ::testing::Test {
protected:
    void SetUp() override {
        home.CopyFixture("old_dialect_bookmarks.html");
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    // Counts what is in memory, whatever the file says. The listed items are freed here after
    // counting.
    std::size_t Stored() {
        ItemList all;
        source.GetItemList(all, u"ALL", kDetailIdentity, ~DWORD{0});
        const std::size_t count = all.size();
        source.FreeList(all);
        return count;
    }
    FirefoxHome home;
    CFireFoxDBv2 source;
};

TEST_F(LoadedSource, ATakenIdGetsDIdOnItsBase) {
    // Each round inserts a fresh folder that asks for "F". The third finds "F" and "FdId" taken,
    // so it is renamed twice within one call.
    for (const char16_t* expected : {u"F", u"FdId", u"FdIddId"}) {
        CFolder folder = Folder(u"F", u"Bookmarks");
        ASSERT_EQ(source.InsertItem(&folder), 0);
        EXPECT_EQ(folder.GetcId(), expected);
    }
    // With a feed and an icon in the id, the mark has to land on the base "f" and leave the rest
    // readable.
    for (const char16_t* expected : {u"fFEEDURL=http://feed/ICON=i", u"fdIdFEEDURL=http://feed/ICON=i"}) {
        CBookMarkItem favourite = Favourite(u"fFEEDURL=http://feed/ICON=i", u"Bookmarks");
        ASSERT_EQ(source.InsertItem(&favourite), 0);
        EXPECT_EQ(favourite.GetcId(), expected);
    }
}

// Insert and update report success without doing anything, while removal is refused. Only the
// removal by item has the file bit in its code. File and store must both be unchanged after the
// four calls.
TEST_F(LoadedSource, TheTopFolderCannotBeChanged) {
    const std::string file = ReadWholeFile(home.Bookmarks());
    CFolder top = Folder(u"Bookmarks", u"ROOT");
    EXPECT_EQ(source.InsertItem(&top), 0);
    EXPECT_EQ(source.UpdateItem(&top, u"Bookmarks", 1), 0);
    EXPECT_EQ(source.RemoveItem(&top, 0), kFolderNotEmpty | kBookmarksFileBit);
    EXPECT_EQ(source.RemoveItem(u"Bookmarks", tvnItem::kKindFolder, 0), kFolderNotEmpty);
    EXPECT_EQ(ReadWholeFile(home.Bookmarks()), file);
    EXPECT_EQ(Stored(), 8u);
}

TEST_F(LoadedSource, RemovingByItemRewritesTheFileAndByIdDoesNot) {
    const std::string file = ReadWholeFile(home.Bookmarks());
    // This removal changes memory only, so the file is compared with its earlier text.
    EXPECT_EQ(source.RemoveItem(u"rdf:#$LvPhC3", tvnItem::kKindBookmark, 0), 0);
    EXPECT_EQ(ReadWholeFile(home.Bookmarks()), file);
    CBookMarkItem debian = Favourite(u"rdf:#$GvPhC3", u"");
    EXPECT_EQ(source.RemoveItem(&debian, 0), 0);
    const auto ids = IdsInFile(home.Bookmarks());
    // The file had eight items. Six are left because the second removal saves the whole store, and
    // with it the earlier removal by id.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), u"rdf:#$GvPhC3"), 0);
}

// Eight items are loaded and one empty folder is added, which makes nine. The first call removes
// that folder and one link, leaving seven.
TEST_F(LoadedSource, RemoveAllKeepsFullFoldersUnlessAskedAndTheTopFolderAlways) {
    CFolder empty = Folder(u"empty", u"Bookmarks");
    ASSERT_EQ(source.InsertItem(&empty), 0);
    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindFolder | tvnItem::kKindBookmark, u"Bookmarks"), 0);
    // The empty folder and the link under the top folder went; both full folders stay.
    auto ids = IdsInFile(home.Bookmarks());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), u"rdf:#$empty"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), u"rdf:#$HvPhC3"), 1);
    EXPECT_EQ(Stored(), 7u);

    // With the extra flag the full folders go together with their content, and only the top folder
    // remains in the file.
    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindFolder | tvnItem::kKindBookmark | kRemoveFullFolders, u"Bookmarks"), 0);
    EXPECT_EQ(IdsInFile(home.Bookmarks()), std::vector<std::u16string>{u"Bookmarks"});

    // Removing all folders must leave the top folder in place, even when it is the only item.
    ASSERT_EQ(source.RemoveAllFolders(tvnItem::kKindBookmark), 0);
    EXPECT_EQ(IdsInFile(home.Bookmarks()), std::vector<std::u16string>{u"Bookmarks"});
}

TEST_F(LoadedSource, OpenTwiceIsRefusedAndReopeningReloadsTheFile) {
    // The refusal comes before anything is cleared or loaded, so the source can still be closed
    // normally.
    EXPECT_EQ(source.Open(0, u""), kAlreadyOpen);
    ASSERT_EQ(source.Close(), 0);
    home.WriteBookmarks("<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF=\"x\" ID=\"a\">a</A>\n</DL><p>\n");
    ASSERT_EQ(source.Open(0, u""), 0);
    // The new text gives the top folder and one favourite. A higher count would mean that items
    // from the first load were still stored.
    EXPECT_EQ(Stored(), 2u);
}

// No file or HOME is set up, since these answers must not depend on a loaded store.
TEST(BookmarksFileSourceDefaults, TheTopFolderIsEveryDefaultFolderEvenBeforeOpen) {
    CFireFoxDBv2 source;
    for (int kind : {10, 11, 13}) {
        std::u16string id;
        EXPECT_EQ(source.GetDefaultFolder(id, kind), 0);
        EXPECT_EQ(id, u"Bookmarks");
    }
    // The id starts with a value so that the check can show it being cleared for an unknown kind.
    std::u16string id = u"x";
    EXPECT_EQ(source.GetDefaultFolder(id, 5), kSearchNotFound);
    EXPECT_TRUE(id.empty());
    DWORD mask = 0;
    source.GetSupportMask(mask);
    EXPECT_EQ(mask, 1032u);
}

} // namespace
