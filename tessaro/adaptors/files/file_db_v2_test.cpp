/*
 * Checks CFileDBv2 first as a pure id rule, then against real files: the paths it is given start
 * with D:\, and the stick tree gives the matching place on disk. The fixture opens one source on
 * D:\Data, and its tests list that tree, make a folder unreadable, or change it. Changes are
 * judged twice, by the returned code and by what then stands on disk. Listed items are freed
 * through the source, while items the tests build belong to the fixture.
 */
#include "tessaro/adaptors/files/file_db_v2.h"

#include "platform/files/test_support/status_failures.h"
#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <tuple>
#include <utility>

namespace {

using namespace tvnDB;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

TEST(CurrentFileTreeIds, ResolveIdsFollowsTheRootAndTheGivenParent) {
    const struct {
        const char16_t* root;
        int kind;
        const char16_t* id;
        const char16_t* parent;
        const char16_t* given;
        const char16_t* resolvedId;
        const char16_t* resolvedParent;
    } cases[] = {
        {u"", 8, u"C:", u"", u"", u"C:", u"ROOT"},
        {u"", 512, u"C:\\dir\\a.txt\\", u"", u"", u"C:\\dir\\a.txt", u"C:\\dir"},
        {u"D:\\Docs", 512, u"name.txt", u"", u"", u"D:\\Docs\\name.txt", u"D:\\Docs"},
        {u"D:\\Docs", 8, u"D:\\Docs", u"", u"", u"D:\\Docs", u"ROOT"},
        {u"D:\\Docs", 8, u"D:\\Docs\\Sub", u"", u"", u"D:\\Docs\\Sub", u"D:\\Docs"},
        {u"D:\\Docs", 8, u"D:\\Docs\\Sub", u"ROOT", u"", u"D:\\Docs\\Sub", u"ROOT"},
        {u"D:\\Docs", 512, u"x.txt", u"D:\\Docs\\Sub", u"", u"D:\\Docs\\Sub\\x.txt",
         u"D:\\Docs\\Sub"},
        {u"D:\\Docs", 512, u"D:\\Docs\\x.txt", u"D:\\Docs", u"D:\\Docs\\Other\\",
         u"D:\\Docs\\Other\\x.txt", u"D:\\Docs\\Other"},
    };
    for (const auto& c : cases) {
        CFileDBv2 source;
        // The source is never opened: ResolveIds needs only the root set here.
        source.SetFilePath(c.root);
        std::unique_ptr<tvnItem::ISynchronizableItem> item;
        if (c.kind == 8)
            item = std::make_unique<CFolder>();
        else
            item = std::make_unique<CFileItem>();
        item->SetcId(c.id);
        item->SetcIdParent(c.parent);
        source.ResolveIds(*item, c.given);
        EXPECT_EQ(item->GetcId(), c.resolvedId) << fs::path(std::u16string(c.id)).string();
        EXPECT_EQ(item->GetcIdParent(), c.resolvedParent)
            << fs::path(std::u16string(c.id)).string();
    }
}

class CurrentFileTreeTest : public ::testing::Test {
protected:
    // The files are written before Open. The root is given with a closing backslash, yet ids and
    // the default root come back as D:\Data without it. EXPECT is used because a fatal ASSERT
    // cannot return from a constructor.
    CurrentFileTreeTest() {
        WriteWholeFile(Data("a.b.txt"), "ab");
        WriteWholeFile(Data("Sub/c.txt"), "c");
        source.SetFilePath(u"D:\\Data\\");
        EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    }
    // The list holds plain pointers, so its items must be freed here, while source is still alive.
    ~CurrentFileTreeTest() override { source.FreeList(list); }

    // With no argument this gives the folder itself, with a closing separator, since joining an
    // empty path adds one.
    fs::path Data(const fs::path& below = {}) const { return stick.OnStick("Data") / below; }

    // Pairs each id with its parent id. Being a set, it hides the listing order and any item
    // listed twice.
    std::set<std::pair<std::u16string, std::u16string>> Listed() const {
        std::set<std::pair<std::u16string, std::u16string>> ids;
        for (const auto* item : list)
            ids.insert({item->GetcId(), item->GetcIdParent()});
        return ids;
    }

    // The fixture keeps ownership, so the pointer stays valid until the test ends and must not be
    // deleted by it. Only the id is set, not the name; a test that depends on the name sets it
    // itself.
    tvnItem::ISynchronizableItem* NewFile(const std::u16string& id, const std::string& bytes) {
        auto* file = new CFileItem;
        file->SetcId(id);
        file->SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        file->SetcDateModif(Time64Value(std::int64_t{1500000000}));
        owned.emplace_back(file);
        return file;
    }
    // Id and name are separate so that a test can ask for a renaming: the id says where the folder
    // is, the name what it should become.
    tvnItem::ISynchronizableItem* NewFolder(const std::u16string& id, const std::u16string& name) {
        auto* folder = new CFolder;
        folder->SetcId(id);
        folder->SetcNom(name);
        owned.emplace_back(folder);
        return folder;
    }

    filetree_test::StickTree stick;
    CFileDBv2 source;
    ItemList list;
    std::vector<std::unique_ptr<tvnItem::ISynchronizableItem>> owned;
};

TEST_F(CurrentFileTreeTest, ListsOneLevelAndEverythingWithPathIds) {
    // One level leaves out Sub\c.txt; "ALL" below also gives the root folder itself, with ROOT as
    // its parent.
    ASSERT_EQ(source.GetItemList(list, u"D:\\Data", kDetailIdentity, 8 | 512), 0);
    EXPECT_EQ(Listed(), (std::set<std::pair<std::u16string, std::u16string>>{
                            {u"D:\\Data\\a.b.txt", u"D:\\Data"}, {u"D:\\Data\\Sub", u"D:\\Data"}}));
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), 0);
    EXPECT_EQ(Listed(), (std::set<std::pair<std::u16string, std::u16string>>{
                            {u"D:\\Data", u"ROOT"},
                            {u"D:\\Data\\a.b.txt", u"D:\\Data"},
                            {u"D:\\Data\\Sub", u"D:\\Data"},
                            {u"D:\\Data\\Sub\\c.txt", u"D:\\Data\\Sub"}}));
    source.Close();
    EXPECT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), kNotOpen);
}

// A walk lists each folder once and takes the folder's counts from that listing: they
// must be those a one-level listing gives.
TEST_F(CurrentFileTreeTest, AFoldersCountsAreTheSameInAWalkAndInAOneLevelListing) {
    // Sub now holds two files, c.txt and d.txt, and one folder, Inner: hence the 1 and 2 expected
    // below.
    WriteWholeFile(Data("Sub/d.txt"), "dddd");
    fs::create_directories(Data("Sub/Inner"));
    const auto subCounts = [&](const ItemList& items) {
        for (const auto* item : items)
            if (item->GetcId() == u"D:\\Data\\Sub") {
                const auto* folder = static_cast<const CFolder*>(item);
                return std::tuple(folder->GetcSubFolders(), folder->GetcNbSubItems(),
                                  folder->GetcSize());
            }
        // Returned when Sub is not in the list. The checks for 1 and 2 then fail, so two listings
        // that both lack Sub cannot pass as equal.
        return std::tuple(-1, -1, ~std::uint64_t{0});
    };
    ASSERT_EQ(source.GetItemList(list, u"D:\\Data", 1, 8 | 512), 0);
    const auto oneLevel = subCounts(list);
    EXPECT_EQ(std::get<0>(oneLevel), 1);
    EXPECT_EQ(std::get<1>(oneLevel), 2);
    ASSERT_EQ(source.GetItemList(list, u"ALL", 1, 8 | 512), 0);
    EXPECT_EQ(subCounts(list), oneLevel);
}

// A folder that cannot be listed whole, at the top or anywhere below (and whichever of
// its siblings come after it), fails the listing: part of the tree would pass for all of
// it, and a sync would take the rest for deleted.
TEST_F(CurrentFileTreeTest, AFolderThatCannotBeListedWholeFailsTheListing) {
    for (const char* sibling : {"Alpha/x.txt", "Omega/y.txt", "Zulu/z.txt"})
        WriteWholeFile(Data(sibling), "sibling");
    // The first file lies directly in the root folder, the second one level down in Sub.
    for (const char* unreadable : {"a.b.txt", "c.txt"}) {
        SCOPED_TRACE(unreadable);
        platform::testing::StatusFailures failures({{unreadable, EIO}}, false);
        EXPECT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), kPathNotFound);
        // The items met before the failure must not be left in the list either.
        EXPECT_TRUE(list.empty());
    }
    ASSERT_EQ(source.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), 0);
    // Data, a.b.txt, Sub and c.txt make four; the three sibling folders with one file each add
    // six.
    EXPECT_EQ(Listed().size(), 10u);
}

TEST_F(CurrentFileTreeTest, OpeningDefaultFoldersAndListening) {
    CFileDBv2 relative;
    relative.SetFilePath(u"relative\\path");
    // SetFilePath takes the relative path without complaint here; Open is what refuses it.
    EXPECT_EQ(relative.Open(FORCE_READ, u""), kMissingArgument);
    CFileDBv2 fresh;
    fresh.SetFilePath(u"D:\\Fresh\\Deep");
    // A refused Open does not spoil the source: the next call, on the same object, succeeds and
    // leaves both Fresh and Deep on disk.
    EXPECT_EQ(fresh.Open(0x40, u""), kMissingArgument);
    EXPECT_EQ(fresh.Open(FORCE_READ, u""), 0);
    EXPECT_TRUE(fs::is_directory(stick.OnStick("Fresh/Deep")));

    // The old value shows that a failed lookup empties the path instead of leaving it alone.
    std::u16string path = u"old";
    EXPECT_EQ(source.GetDefaultFolder(path, kDefaultFavourites), kSearchNotFound);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(source.GetDefaultFolder(path, kDefaultRoot), 0);
    EXPECT_EQ(path, u"D:\\Data");
    // A source listens from its construction, so even the first StartListening reports that it
    // already does.
    EXPECT_EQ(source.StartListening(), kAlreadyListening);
    EXPECT_EQ(source.UpdateItem_ExtraLight(nullptr, u"x"), kFileTreeFailureBit);
}

TEST_F(CurrentFileTreeTest, ChangesStayInsideTheRootAndNeverRemoveWhatStandsAtTheTarget) {
    // Other exists, so a missing folder cannot be the reason for the refusal below.
    fs::create_directories(stick.OnStick("Other"));
    auto* escaping = NewFile(u"x.txt", "x");
    // The id is harmless; the name alone would lead from D:\Data up to its parent.
    static_cast<CFileItem*>(escaping)->SetcName(u"..");
    EXPECT_EQ(source.InsertItem(escaping), kMissingArgument);
    auto* outside = NewFile(u"x.txt", "x");
    outside->SetcIdParent(u"D:\\Other");
    EXPECT_EQ(source.InsertItem(outside), kMissingArgument);
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/x.txt")));

    auto* inserted = NewFile(u"new.txt", "new");
    ASSERT_EQ(source.InsertItem(inserted), 0);
    // InsertItem writes the resolved id back: new.txt, with no parent, became a full path below
    // the root.
    EXPECT_EQ(inserted->GetcId(), u"D:\\Data\\new.txt");
    EXPECT_EQ(ReadWholeFile(Data("new.txt")), "new");

    // A move and a folder renaming onto something that exists are refused.
    auto* moved = NewFile(u"D:\\Data\\a.b.txt", "");
    // The move keeps the last name, so its target is exactly this file; afterwards both files must
    // have their old content.
    WriteWholeFile(Data("Sub/a.b.txt"), "kept");
    EXPECT_EQ(source.MoveTo(moved, u"D:\\Data\\Sub"), kMoveFailed);
    EXPECT_EQ(ReadWholeFile(Data("Sub/a.b.txt")), "kept");
    EXPECT_EQ(ReadWholeFile(Data("a.b.txt")), "ab");
    fs::create_directories(Data("Taken/inner"));
    auto* renamed = NewFolder(u"D:\\Data\\Sub", u"Taken");
    renamed->SetcIdParent(u"D:\\Data");
    // The target is the parent joined with the new name, D:\Data\Taken. Here the move failure
    // comes combined with the failure bit, whereas MoveTo returns it bare.
    EXPECT_EQ(source.UpdateItem(renamed, u"D:\\Data\\Sub", 1), kMoveFailed | kFileTreeFailureBit);
    EXPECT_TRUE(fs::is_directory(Data("Taken/inner")));
    EXPECT_EQ(ReadWholeFile(Data("Sub/c.txt")), "c");

    // A file update replaces the content in place; a removal goes to the trash.
    auto* updated = NewFile(u"D:\\Data\\a.b.txt", "changed");
    // Parent and name give the same path as the old id, so only the content changes.
    updated->SetcIdParent(u"D:\\Data");
    static_cast<CFileItem*>(updated)->SetcName(u"a.b.txt");
    EXPECT_EQ(source.UpdateItem(updated, u"D:\\Data\\a.b.txt", 1), 0);
    EXPECT_EQ(ReadWholeFile(Data("a.b.txt")), "changed");
    EXPECT_EQ(source.RemoveItem(u"D:\\Data\\a.b.txt", 512, 0), 0);
    EXPECT_EQ(ReadWholeFile(stick.Trash() / "files/a.b.txt"), "changed");
    // For the root itself the call returns 0 yet the folder stays, so 0 does not prove that a
    // folder is gone.
    EXPECT_EQ(source.RemoveItem(u"D:\\Data", 8, 0), 0);
    EXPECT_TRUE(fs::is_directory(Data()));
}

} // namespace
