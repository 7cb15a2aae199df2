/*
 * Checks CFileDB and the shortcut helpers, mostly against a temporary folder tree that the source
 * sees as drive D:. FileTreeTest points a closed source at D:\Data, so its tests open the source
 * themselves, while SampleTreeTest adds four files and opens it. Listings pass through Take, which
 * turns them into sets so that their order does not matter. The rule tests at the end of the path
 * handling use table cases and look at names and paths alone.
 */
#include "tessaro/adaptors/files/file_db.h"

#include "tessaro/adaptors/files/favourite_shortcut.h"
#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

using namespace tvnDB;
using tvnItem::CBookMarkItem;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvnItem::CSuperItem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

// Some expected results carry this bit on top of the code and others are the bare code, so the
// tests spell it out where it belongs.
constexpr int bit = kFileTreeFailureBit;

// id, parent id, kind
using Listed = std::set<std::tuple<std::u16string, std::u16string, int>>;

// A set drops repeated entries, so a test that cares about duplicates must also compare the size
// of the list.
Listed Take(const SuperItemList& list) {
    Listed listed;
    for (const CSuperItem& item : list)
        listed.insert({item.GetId(), item.GetIdParent(), item.GetKind()});
    return listed;
}

// The item must hold a folder: the cast gives null for other kinds, and that null would be
// dereferenced. Callers with mixed listings test the kind first.
const CFolder& Folder(const CSuperItem& item) {
    return *dynamic_cast<const CFolder*>(item.GetItem());
}

std::string Bytes(const CFileItem& file) {
    // One byte more than the data keeps the buffer non-empty even for an empty file.
    std::string bytes(file.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    file.GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    // A negative length counts as no data; cast to an unsigned size it would become a huge number
    // and return the whole buffer.
    return bytes.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
}

// The tree is declared before the source, so it is built first and outlives the source that reads
// it.
class FileTreeTest : public ::testing::Test {
protected:
    FileTreeTest() {
        fs::create_directories(stick.OnStick("Data"));
        source.SetFilePath(u"D:\\Data");
    }

    fs::path Data(const fs::path& below = {}) const { return stick.OnStick("Data") / below; }

    filetree_test::StickTree stick;
    CFileDB source{false};
};

// Data\top.txt, Data\Docs\{a.txt, b.url, Inner\c.txt}
class SampleTreeTest : public FileTreeTest {
protected:
    // The files are written before the source is opened. The result is checked with EXPECT because
    // the fatal ASSERT macros cannot be used in a constructor.
    SampleTreeTest() {
        WriteWholeFile(Data("top.txt"), "top");
        WriteWholeFile(Data("Docs/a.txt"), "alpha");
        WriteWholeFile(Data("Docs/b.url"), "[InternetShortcut]\r\nURL=http://example.org/\r\n");
        WriteWholeFile(Data("Docs/Inner/c.txt"), "gamma");
        EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    }
};

TEST_F(SampleTreeTest, ListsRootOneFolderAndEverythingWithPathIdsParentsAndCounts) {
    SuperItemList roots;
    ASSERT_EQ(source.GetFolderList(roots, u"ROOT", 3), 0);
    ASSERT_EQ(roots.size(), 1u);
    // The root level is the drive, not the folder the source was pointed at; D:\Data shows up one
    // level lower, with D: as its parent.
    EXPECT_EQ(roots.front().GetId(), u"D:");
    EXPECT_EQ(roots.front().GetIdParent(), u"ROOT");
    EXPECT_EQ(Folder(roots.front()).GetcNom(), u"D:");
    EXPECT_EQ(Folder(roots.front()).GetcItemType(), 512);

    SuperItemList level;
    ASSERT_EQ(source.GetItemList(level, u"D:\\Data", 3, 8 | 512), 0);
    EXPECT_EQ(Take(level), (Listed{{u"D:\\Data\\Docs", u"D:\\Data", 8},
                                   {u"D:\\Data\\top.txt", u"D:\\Data", 512}}));
    for (const CSuperItem& item : level) {
        if (item.GetKind() != 8)
            continue;
        // Counts cover the direct content alone: Inner is the one subfolder, a.txt and b.url are
        // the two items, and c.txt inside Inner adds to neither.
        EXPECT_EQ(Folder(item).GetcSubFolders(), 1);
        EXPECT_EQ(Folder(item).GetcNbSubItems(), 2);
        EXPECT_EQ(Folder(item).GetcNom(), u"Docs");
    }

    SuperItemList everything;
    // Asking for everything also returns D:\Data itself, but not the drive above it.
    ASSERT_EQ(source.GetItemList(everything, u"ALL", 3, 8 | 512), 0);
    EXPECT_EQ(Take(everything), (Listed{{u"D:\\Data", u"D:", 8},
                                        {u"D:\\Data\\Docs", u"D:\\Data", 8},
                                        {u"D:\\Data\\Docs\\Inner", u"D:\\Data\\Docs", 8},
                                        {u"D:\\Data\\top.txt", u"D:\\Data", 512},
                                        {u"D:\\Data\\Docs\\a.txt", u"D:\\Data\\Docs", 512},
                                        {u"D:\\Data\\Docs\\b.url", u"D:\\Data\\Docs", 512},
                                        {u"D:\\Data\\Docs\\Inner\\c.txt",
                                         u"D:\\Data\\Docs\\Inner", 512}}));
}

// Every listing of the whole tree names each item once: a walk that took the top level
// twice would hand the sync every top item twice.
TEST_F(SampleTreeTest, EveryWholeTreeListingNamesEachItemOnce) {
    for (const char16_t* everything : {u"ALL", u""}) {
        // Both spellings of "everything" go through both entry points, which makes four runs.
        for (const bool recursiveCall : {false, true}) {
            SCOPED_TRACE(recursiveCall ? "rGetItemList" : "GetItemList");
            SuperItemList listed;
            const int result = recursiveCall ? source.rGetItemList(listed, everything, 3, 8 | 512)
                                             : source.GetItemList(listed, everything, 3, 8 | 512);
            ASSERT_EQ(result, 0);
            // Three folders (Data, Docs, Inner) and four files make seven. The next check catches
            // a repeat that happens to keep the total right, since the set would then be smaller
            // than the list.
            EXPECT_EQ(listed.size(), 7u);
            EXPECT_EQ(Take(listed).size(), listed.size());
        }
    }
}

// Two names that differ only in bytes that are not UTF-8 are two items, each with its own data.
TEST_F(FileTreeTest, NamesThatAreNotUtf8KeepTheirOwnIdsAndData) {
    WriteWholeFile(Data("x\xff.txt"), "first");
    WriteWholeFile(Data("x\xfe.txt"), "second");
    // On this file system a backslash is an ordinary character in a name, yet it is also the
    // separator inside ids, so this name must not be taken for b.txt in a folder a.
    WriteWholeFile(Data("a\\b.txt"), "third");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    SuperItemList files;
    ASSERT_EQ(source.GetFileList(files, u"D:\\Data", 3), 0);
    std::set<std::u16string> ids;
    std::set<std::string> contents;
    for (const CSuperItem& listed : files) {
        ids.insert(listed.GetId());
        // Reading back through the listed id proves that the id leads to its own file; two names
        // folded into one id would return the same content twice.
        CSuperItem full(512);
        full.SetcId(listed.GetId());
        int state = 0;
        ASSERT_EQ(source.SearchItem(&full, &state, 1), 0);
        contents.insert(Bytes(*dynamic_cast<const CFileItem*>(full.GetItem())));
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second", "third"}));
}

TEST_F(SampleTreeTest, LightAndFullReadsAndFavourites) {
    // A read at detail 3 gives the true size, 5 for "alpha", but a fixed marker in place of the
    // content. Code that copies such an item must not take the marker for file data.
    CSuperItem light(512);
    light.SetcId(u"D:\\Data\\Docs\\a.txt");
    int state = 0;
    ASSERT_EQ(source.SearchItem(&light, &state, 3), 0);
    ASSERT_EQ(state, kAlreadyPresent);
    const auto& lightFile = *dynamic_cast<const CFileItem*>(light.GetItem());
    EXPECT_EQ(lightFile.GetcSize(), 5u);
    EXPECT_EQ(Bytes(lightFile), "EXTRA_LIGHT_ITEM");

    CSuperItem full(512);
    // Forward slashes are accepted in an id, and the parent id keeps them as given.
    full.SetcId(u"D:/Data/Docs/a.txt");
    ASSERT_EQ(source.SearchItem(&full, &state, 1), 0);
    const auto& fullFile = *dynamic_cast<const CFileItem*>(full.GetItem());
    EXPECT_EQ(Bytes(fullFile), "alpha");
    EXPECT_EQ(full.GetIdParent(), u"D:/Data/Docs");

    SuperItemList favourites;
    // A shortcut listed as a favourite loses its ending in the name, while its id remains the full
    // path with .url.
    ASSERT_EQ(source.GetBookMarkList(favourites, u"D:\\Data\\Docs", 3), 0);
    ASSERT_EQ(favourites.size(), 1u);
    const auto& favourite = *dynamic_cast<const CBookMarkItem*>(favourites.front().GetItem());
    EXPECT_EQ(favourites.front().GetId(), u"D:\\Data\\Docs\\b.url");
    EXPECT_EQ(favourite.GetcName(), u"b");
    EXPECT_EQ(favourite.GetcWebLink(), u"http://example.org/");

    // Both kinds at once: the shortcut comes back once, as a file.
    SuperItemList both;
    ASSERT_EQ(source.RetreiveAllIntoRoot(512 | 1024, both, u"D:\\Data\\Docs", 3), 0);
    EXPECT_EQ(Take(both), (Listed{{u"D:\\Data\\Docs\\a.txt", u"D:\\Data\\Docs", 512},
                                  {u"D:\\Data\\Docs\\b.url", u"D:\\Data\\Docs", 512}}));

    CSuperItem missing(512);
    missing.SetcId(u"D:\\Data\\nothing.txt");
    // A missing file is not a failed call: the result is 0 and only the state tells that nothing
    // was found.
    EXPECT_EQ(source.SearchItem(&missing, &state, 1), 0);
    EXPECT_EQ(state, kPathNotFound);
}

TEST_F(SampleTreeTest, RootListingsAndUnreadableFolders) {
    SuperItemList list;
    // The root level holds drives alone, so asking it for files succeeds with an empty list.
    EXPECT_EQ(source.GetFileList(list, u"ROOT", 3), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(source.GetFolderList(list, u"D:\\Data\\absent", 3), kPathNotFound);
    EXPECT_TRUE(list.empty());
    // The root level can be listed on a closed source too.
    source.Close(0);
    EXPECT_EQ(source.GetFolderList(list, u"ROOT", 3), 0);
    EXPECT_EQ(list.size(), 1u);
}

TEST(FileTreeRules, ExtensionsFollowTheLowerCaseEntries) {
    CFileDB source(false);
    // With no entries the filter is off and any extension passes; the first entry turns it on,
    // which is why a.doc fails in the table below.
    EXPECT_TRUE(source.isAuthorizedExtension(u"a.doc"));
    source.AddAuthorizedExtension(u"url");
    EXPECT_EQ(source.AddAuthorizedExtension(u"url"), kAlreadyPresent);
    const struct {
        // The name is matched without regard to case, on its last extension. ".url" fails because
        // nothing stands before the dot, and the dot in the folder my.url does not count for the
        // file below it.
        const char16_t* name;
        bool passes;
    } cases[] = {
        {u"b.url", true},           {u"B.URL", true},  {u"b.urls", false},
        {u".url", false},           {u"a.doc", false}, {u"C:\\my.url\\file", false},
        {u"C:\\dir.x\\fav.url", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(source.isAuthorizedExtension(c.name), c.passes) << std::u16string(c.name).size();
    // Setting replaces the former entries, so "url" is gone. The new upper-case entry does not
    // match, because entries are expected in lower case already.
    source.SetAuthorizedExtension({u"URL"});
    EXPECT_FALSE(source.isAuthorizedExtension(u"b.url"));
    source.ClearAuthorizedExtension();
    EXPECT_TRUE(source.isAuthorizedExtension(u".profile"));
}

// Only a final ".db" is cut, so Sync.4.0.db becomes Sync.4.0 and a.db.old stays whole.
TEST(FileTreeRules, RootPathLosesItsTrailingSeparatorAndStoreEnding) {
    const struct {
        const char16_t* given;
        const char16_t* kept;
        int result;
    } cases[] = {
        {u"C:\\Users\\Ann\\", u"C:\\Users\\Ann", 0},
        {u"E:/Data/Sync.4.0.db", u"E:/Data/Sync.4.0", 0},
        {u"E:\\a.db.old", u"E:\\a.db.old", 0},
        {u"", u"E:\\before", kMissingArgument | bit},
    };
    for (const auto& c : cases) {
        CFileDB source(false);
        // A path set beforehand shows that the refused empty path leaves the former one in place.
        source.SetFilePath(u"E:\\before");
        EXPECT_EQ(source.SetFilePath(c.given), c.result);
        std::u16string kept;
        source.GetFilePath(kept);
        EXPECT_EQ(kept, c.kept);
    }
}

// The filter works only when the source is built with true, and only for drive C: the same My
// Music folder on D: stays listed. Folders below a filtered one are left out as well.
TEST(FileTreeRules, CompatibilityFoldersOfDriveCAreLeftOut) {
    CFileDB filtered(true);
    CFileDB plain(false);
    const struct {
        const char16_t* path;
        bool listed;
    } cases[] = {
        {u"C:\\Users\\ann\\Documents\\My Music", false},
        {u"C:\\Users\\ann\\Documents\\My Pictures\\2020", false},
        {u"C:\\Users\\ann\\Documents\\My Videos", false},
        {u"C:\\Documents and Settings\\ann", false},
        {u"C:\\Users\\ann\\Documents\\Music", true},
        {u"D:\\Users\\ann\\Documents\\My Music", true},
        {u"C:\\Users\\ann", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filtered.lIsVistaValidFolder(c.path), c.listed);
        EXPECT_TRUE(plain.lIsVistaValidFolder(c.path));
    }
}

// The link is taken from a URL= line that has a line break before it and one after it. BASEURL= is
// therefore passed over, a text that begins with URL= gives nothing, and so does an address that
// the text ends without a line break. A break at the very start of the text does not count either.
TEST(FavouriteShortcut, LinkFollowsTheFirstUrlLineThatEnds) {
    const struct {
        const char16_t* text;
        const char16_t* link;
    } cases[] = {
        {u"[DEFAULT]\nBASEURL=a\n[InternetShortcut]\nURL=http://x/\n", u"http://x/"},
        {u"[InternetShortcut]\r\nURL=http://y/\r\nIconIndex=0\r\n", u"http://y/"},
        {u"URL=http://first/\n", u""},
        {u"[InternetShortcut]\nURL=http://unended/", u""},
        {u"\nURL=http://start/\n", u""},
        {u"no marker", u""},
    };
    for (const auto& c : cases) {
        // Starting from "old" shows that a text without a link clears the result instead of
        // leaving it untouched.
        std::u16string link = u"old";
        GetUrlFromShortcut(c.text, link);
        EXPECT_EQ(link, c.link);
    }
    std::string bytes;
    // The accented letter is written as the single byte E9, not as its two bytes in UTF-8.
    BuildShortcutText(u"http://caf\u00e9/", bytes);
    EXPECT_EQ(bytes, "[DEFAULT]\nBASEURL=http://caf\xE9/\n[InternetShortcut]\nURL=http://caf\xE9/\n");
    // An empty link empties the output, which still held the former text.
    BuildShortcutText(u"", bytes);
    EXPECT_TRUE(bytes.empty());
    std::u16string name = u"a:b*c/d\\e<f>g?h\"i|j";
    RemoveBadSymbols(name);
    EXPECT_EQ(name, u"abcdefghij");
    StripUrlExtension(u"x.url", name);
    EXPECT_EQ(name, u"x");
    // A name that is nothing but the ending is kept, since cutting it would leave no name at all.
    StripUrlExtension(u".url", name);
    EXPECT_EQ(name, u".url");
}

// Creating must never empty or replace a folder that is already there.
TEST_F(FileTreeTest, OpenWithForceCreateKeepsAnExistingFolder) {
    WriteWholeFile(Data("precious.txt"), "keep me");
    EXPECT_EQ(source.Open(FORCE_CREATE | EMULATE_NOTHING, u""), 0);
    EXPECT_EQ(ReadWholeFile(Data("precious.txt")), "keep me");
}

TEST_F(FileTreeTest, OpenModes) {
    // FORCE_CREATE alone is refused; it takes EMULATE_NOTHING with it, as further down.
    EXPECT_EQ(source.Open(FORCE_CREATE, u""), kMissingArgument | bit);
    source.SetFilePath(u"D:\\Missing\\Deeper");
    // A failed opening leaves the source closed, so the next attempt with another mode is allowed.
    // Reading does not create the missing folders.
    EXPECT_EQ(source.Open(FORCE_READ, u""), kPathNotOpened | bit);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.Open(FORCE_CREATE | EMULATE_NOTHING, u""), 0);
    EXPECT_TRUE(fs::is_directory(stick.OnStick("Missing/Deeper")));
    EXPECT_EQ(source.Open(FORCE_READ, u""), kAlreadyOpen | bit);
    EXPECT_EQ(source.Close(0), 0);
    EXPECT_EQ(source.Close(0), kNotOpen | bit);
    CFileDB empty(false);
    EXPECT_EQ(empty.Open(FORCE_READ, u""), kPathNotOpened | bit);
}

TEST_F(SampleTreeTest, FolderOfOnlySubFoldersHasSizeOne) {
    CFolder inner;
    inner.SetcId(u"D:\\Data\\Docs");
    ASSERT_EQ(source.GetFolderSize(&inner), 0);
    // 5 bytes of "alpha" plus 45 of the shortcut: 20 for its first line and 25 for the second,
    // line breaks included. The file in Inner is not added.
    EXPECT_EQ(inner.GetcSize(), 5u + 45u);
    fs::create_directories(Data("Only/Sub"));
    CFolder only;
    only.SetcId(u"D:\\Data\\Only");
    // Updating a folder also computes its size, here 1 and not 0, because the folder holds a
    // subfolder but no file.
    ASSERT_EQ(source.UpdateItem(static_cast<tvnItem::CPyxItem*>(&only)), 0);
    EXPECT_EQ(only.GetcSize(), 1u);
}

TEST_F(SampleTreeTest, DefaultFoldersAndTheirTransfer) {
    std::u16string path;
    ASSERT_EQ(source.GetDefaultFolder(path, kDefaultRoot), 0);
    EXPECT_EQ(path, u"D:\\Data");
    // The target has a path but is not opened, which is enough for the transfer to be refused.
    CFileDB target(false);
    target.SetFilePath(u"D:\\Other");
    EXPECT_EQ(source.TransferDefaultFoldersId(&target), kNotOpen);
}

} // namespace
