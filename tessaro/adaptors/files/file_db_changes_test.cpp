#include "tessaro/adaptors/files/file_db.h"

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace tvnDB;
using tvnItem::CBookMarkItem;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvnItem::CSuperItem;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

constexpr int changeBit = kFileTreeFailureBit;
// 2100-01-01: past what 32-bit seconds hold.
constexpr std::int64_t kYear2100 = 4102444800;

CSuperItem NewFile(const std::u16string& parent, const std::u16string& name,
                    const std::string& bytes, std::int64_t modified = 1600000000) {
    CSuperItem item(tvnItem::kKindFile);
    item.SetcIdParent(parent);
    auto* file = dynamic_cast<CFileItem*>(item.GetItem());
    file->SetcName(name);
    file->SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    file->SetcDateModif(Time64Value(modified));
    file->SetcDateAcces(Time64Value(modified));
    return item;
}

CSuperItem NewFolder(const std::u16string& parent, const std::u16string& name) {
    CSuperItem item(tvnItem::kKindFolder);
    item.SetcIdParent(parent);
    dynamic_cast<CFolder*>(item.GetItem())->SetcNom(name);
    return item;
}

class FileTreeChangesTest : public ::testing::Test {
protected:
    FileTreeChangesTest() {
        fs::create_directories(Data());
        source.SetFilePath(u"D:\\Data");
        EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
    }

    fs::path Data(const fs::path& below = {}) const { return stick.OnStick("Data") / below; }
    std::int64_t WriteTime(const fs::path& path) const {
        Time64Value modified, accessed, created;
        CFileDB::GetFilesDates(u"D:\\" + fs::relative(path, stick.OnStick()).u16string(),
                               modified, accessed, created, 0);
        return modified.Get();
    }

    // Removing the victim or the folder, and moving "inside.txt" into that folder, are all refused.
    void ExpectNoRemovalOrMoveReaches(const std::u16string& victimId, const std::u16string& folderId) {
        CSuperItem victim(tvnItem::kKindFile);
        victim.SetcId(victimId);
        EXPECT_EQ(source.RemoveItem(&victim, 0), kMissingArgument | changeBit);
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(folderId);
        EXPECT_EQ(source.RemoveItem(&folder, 3), kMissingArgument | changeBit);
        CSuperItem inside = NewFile(u"D:\\Data", u"inside.txt", "");
        inside.SetcId(u"D:\\Data\\inside.txt");
        EXPECT_EQ(source.MoveTo(&inside, folderId), kMissingArgument | changeBit);
        EXPECT_EQ(source.RemoveAllItem(512, folderId), kMissingArgument | changeBit);
        EXPECT_EQ(ReadWholeFile(stick.OnStick("Other/victim.txt")), "victim");
        EXPECT_EQ(ReadWholeFile(Data("inside.txt")), "inside");
    }

    filetree_test::StickTree stick;
    CFileDB source{false};
};

TEST_F(FileTreeChangesTest, InsertsFilesFavouritesAndFoldersUnderTheirParents) {
    CSuperItem top = NewFile(u"ROOT", u"top.txt", "bytes\0and more", kYear2100);
    ASSERT_EQ(source.InsertItem(&top), 0);
    EXPECT_EQ(top.GetId(), u"D:\\Data\\top.txt");
    EXPECT_EQ(ReadWholeFile(Data("top.txt")), std::string("bytes\0and more", 5));
    EXPECT_EQ(WriteTime(Data("top.txt")), kYear2100);
    Time64Value held;
    top.GetcDateModif(held);
    EXPECT_EQ(held.Get(), kYear2100);

    CSuperItem deep = NewFile(u"D:\\Data\\New\\Deeper", u"d.txt", "d");
    ASSERT_EQ(source.InsertItem(&deep), 0);
    EXPECT_EQ(ReadWholeFile(Data("New/Deeper/d.txt")), "d");

    CSuperItem favourite(tvnItem::kKindBookmark);
    favourite.SetcIdParent(u"D:\\Data");
    auto* bookmark = dynamic_cast<CBookMarkItem*>(favourite.GetItem());
    bookmark->SetcName(u"News: a/b?");
    bookmark->SetcWebLink(u"http://news.example/");
    ASSERT_EQ(source.InsertItem(&favourite), 0);
    EXPECT_EQ(favourite.GetId(), u"D:\\Data\\News ab.url");
    EXPECT_EQ(ReadWholeFile(Data("News ab.url")),
              "[DEFAULT]\nBASEURL=http://news.example/\n[InternetShortcut]\nURL=http://news.example/\n");

    CSuperItem folder = NewFolder(u"D:\\Data", u"Folder");
    ASSERT_EQ(source.InsertItem(&folder), 0);
    EXPECT_TRUE(fs::is_directory(Data("Folder")));
    EXPECT_EQ(folder.GetId(), u"D:\\Data\\Folder");
}

TEST_F(FileTreeChangesTest, AFileIsWrittenWholeWhateverItsSizeFieldSays) {
    // The own store reads the size field from another column than the data.
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    int number = 0;
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        const std::string name = "sized" + std::to_string(number++) + ".bin";
        CSuperItem item = NewFile(u"D:\\Data", std::u16string(name.begin(), name.end()), bytes);
        dynamic_cast<CFileItem*>(item.GetItem())->SetcDataSize(claimed);
        ASSERT_EQ(source.InsertItem(&item), 0) << claimed;
        EXPECT_TRUE(ReadWholeFile(Data(name)) == bytes) << claimed;
    }
}

TEST_F(FileTreeChangesTest, NamesAndParentsFromItemsNeverLeadOutsideTheRoot) {
    fs::create_directories(stick.OnStick("Other"));
    WriteWholeFile(stick.OnStick("Other/victim.txt"), "victim");
    WriteWholeFile(Data("inside.txt"), "inside");
    const struct {
        const char16_t* parent;
        const char16_t* name;
    } inserts[] = {
        {u"D:\\Data\\..\\Other", u"x.txt"}, {u"D:\\Other", u"x.txt"},
        {u"D:\\Data", u"..\\x.txt"},        {u"D:\\Data", u"../x.txt"},
        {u"D:\\Data", u".."},               {u"D:\\", u"x.txt"},
        {u"D:\\Data2", u"x.txt"},
    };
    for (const auto& c : inserts) {
        CSuperItem file = NewFile(c.parent, c.name, "x");
        EXPECT_EQ(source.InsertItem(&file), kMissingArgument | changeBit);
        CSuperItem folder = NewFolder(c.parent, c.name);
        EXPECT_EQ(source.InsertItem(&folder), kMissingArgument | changeBit);
    }
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/x.txt")));
    EXPECT_FALSE(EntryExists(stick.OnStick("x.txt")));

    ExpectNoRemovalOrMoveReaches(u"D:\\Data\\..\\Other\\victim.txt", u"D:\\Other");
}

// A linked folder inside the tree leads outside it: listings pass it over, and so do writes.
TEST_F(FileTreeChangesTest, NoChangeGoesThroughALinkedFolder) {
    fs::create_directories(stick.OnStick("Other/Sub"));
    WriteWholeFile(stick.OnStick("Other/victim.txt"), "victim");
    WriteWholeFile(Data("inside.txt"), "inside");
    fs::create_directory_symlink(stick.OnStick("Other"), Data("Link"));
    for (const char16_t* parent : {u"D:\\Data\\Link", u"D:\\Data\\Link\\Sub", u"D:\\Data\\Link\\New"}) {
        CSuperItem file = NewFile(parent, u"x.txt", "x");
        EXPECT_EQ(source.InsertItem(&file), kMissingArgument | changeBit);
        CSuperItem folder = NewFolder(parent, u"F");
        EXPECT_EQ(source.InsertItem(&folder), kMissingArgument | changeBit);
    }
    ExpectNoRemovalOrMoveReaches(u"D:\\Data\\Link\\victim.txt", u"D:\\Data\\Link");
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/x.txt")));
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/F")));
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/New")));
    EXPECT_FALSE(EntryExists(stick.OnStick("Other/inside.txt")));
}

// A folder that could not be made is not reported as made; one standing already is taken.
TEST_F(FileTreeChangesTest, AFolderThatCannotBeMadeIsReported) {
    WriteWholeFile(Data("taken"), "a file");
    fs::create_directory(Data("Standing"));
    const struct {
        std::u16string name;
        int result;
    } cases[] = {
        {u"Standing", 0},
        {std::u16string(300, u'a'), kPathNotOpened | changeBit},
        {u"taken", kPathNotOpened | changeBit},
    };
    for (const auto& c : cases) {
        CSuperItem folder = NewFolder(u"D:\\Data", c.name);
        EXPECT_EQ(source.InsertItem(&folder), c.result) << c.name.size();
    }
    EXPECT_EQ(ReadWholeFile(Data("taken")), "a file");
}

TEST_F(FileTreeChangesTest, UpdateReplacesThroughATemporaryFileAndReportsFailure) {
    WriteWholeFile(Data("doc.txt"), "old");
    CSuperItem doc = NewFile(u"D:\\Data", u"doc.txt", "new content");
    doc.SetcId(u"D:\\Data\\doc.txt");
    ASSERT_EQ(source.UpdateItem(&doc, u"D:\\Data\\doc.txt", 1), 0);
    EXPECT_EQ(ReadWholeFile(Data("doc.txt")), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(Data()), fs::directory_iterator()), 1);
    EXPECT_FALSE(EntryExists(stick.Trash() / "files/doc.txt"));

    // A folder stands where the file goes: nothing is written and it is said.
    fs::create_directories(Data("taken.txt"));
    CSuperItem taken = NewFile(u"D:\\Data", u"taken.txt", "x");
    taken.SetcId(u"D:\\Data\\taken.txt");
    EXPECT_EQ(source.UpdateItem(&taken, u"D:\\Data\\taken.txt", 1), kPathNotOpened | changeBit);
    EXPECT_TRUE(fs::is_directory(Data("taken.txt")));
}

TEST_F(FileTreeChangesTest, UpdateAndMoveNeverRemoveWhatStandsAtTheTarget) {
    WriteWholeFile(Data("a.txt"), "a");
    WriteWholeFile(Data("b.txt"), "b");
    WriteWholeFile(Data("Sub/a.txt"), "other a");
    fs::create_directories(Data("Left/inner"));
    fs::create_directories(Data("Right/kept"));

    CSuperItem renamed = NewFile(u"D:\\Data", u"b.txt", "a renamed");
    renamed.SetcId(u"D:\\Data\\a.txt");
    EXPECT_EQ(source.UpdateItem(&renamed, u"D:\\Data\\a.txt", 1), kMoveFailed | changeBit);
    CSuperItem moved = NewFile(u"D:\\Data", u"a.txt", "");
    moved.SetcId(u"D:\\Data\\a.txt");
    EXPECT_EQ(source.MoveTo(&moved, u"D:\\Data\\Sub"), kMoveFailed);
    EXPECT_EQ(moved.GetId(), u"D:\\Data\\a.txt");
    CSuperItem folder = NewFolder(u"D:\\Data", u"Right");
    folder.SetcId(u"D:\\Data\\Left");
    EXPECT_EQ(source.UpdateItem(&folder, u"D:\\Data\\Left", 1), kMoveFailed | changeBit);

    EXPECT_EQ(ReadWholeFile(Data("a.txt")), "a");
    EXPECT_EQ(ReadWholeFile(Data("b.txt")), "b");
    EXPECT_EQ(ReadWholeFile(Data("Sub/a.txt")), "other a");
    EXPECT_TRUE(fs::is_directory(Data("Right/kept")));
    EXPECT_TRUE(fs::is_directory(Data("Left/inner")));

    // A free name is taken: the new file first, then the old one to the trash.
    CSuperItem free = NewFile(u"D:\\Data", u"c.txt", "a as c");
    free.SetcId(u"D:\\Data\\a.txt");
    EXPECT_EQ(source.UpdateItem(&free, u"D:\\Data\\a.txt", 1), 0);
    EXPECT_EQ(ReadWholeFile(Data("c.txt")), "a as c");
    EXPECT_FALSE(EntryExists(Data("a.txt")));
    EXPECT_EQ(ReadWholeFile(stick.Trash() / "files/a.txt"), "a");
    CSuperItem into = NewFile(u"D:\\Data", u"b.txt", "");
    into.SetcId(u"D:\\Data\\b.txt");
    EXPECT_EQ(source.MoveTo(&into, u"D:\\Data\\Sub"), 0);
    EXPECT_EQ(into.GetId(), u"D:\\Data\\Sub\\b.txt");
    EXPECT_EQ(ReadWholeFile(Data("Sub/b.txt")), "b");
}

TEST_F(FileTreeChangesTest, RemovalSendsFilesToTheUsersTrash) {
    WriteWholeFile(Data("gone.txt"), "gone");
    CSuperItem gone(tvnItem::kKindFile);
    gone.SetcId(u"D:\\Data\\gone.txt");
    ASSERT_EQ(source.RemoveItem(&gone, 1), 0);
    EXPECT_FALSE(EntryExists(Data("gone.txt")));
    EXPECT_EQ(ReadWholeFile(stick.Trash() / "files/gone.txt"), "gone");
    EXPECT_NE(ReadWholeFile(stick.Trash() / "info/gone.txt.trashinfo").find("Path="),
              std::string::npos);
    EXPECT_NE(source.RemoveItem(&gone, 1), 0);
}

TEST_F(FileTreeChangesTest, BulkRemovalTakesOneFolderAndReportsAFailedListing) {
    WriteWholeFile(Data("Box/a.txt"), "a");
    WriteWholeFile(Data("Box/b.url"), "[InternetShortcut]\nURL=http://b/\n");
    WriteWholeFile(Data("Box/Full/c.txt"), "c");
    fs::create_directories(Data("Box/Empty"));

    EXPECT_EQ(source.RemoveAllItem(512, u"D:\\Data\\Box"), 0);
    EXPECT_FALSE(EntryExists(Data("Box/a.txt")));
    EXPECT_FALSE(EntryExists(Data("Box/b.url")));
    EXPECT_TRUE(EntryExists(Data("Box/Full/c.txt")));
    EXPECT_TRUE(EntryExists(Data("Box/Empty")));

    EXPECT_EQ(source.RemoveAllItem(kEveryStoredKind, u"D:\\Data\\Box"), kFolderNotEmpty | changeBit);
    EXPECT_FALSE(EntryExists(Data("Box/Empty")));
    EXPECT_TRUE(EntryExists(Data("Box/Full/c.txt")));

    EXPECT_EQ(source.RemoveAllItem(512, u"D:\\Data\\NoSuchFolder"), kPathNotFound | changeBit);
    EXPECT_EQ(source.RemoveAllItem(512, u"ALL"), kMissingArgument | changeBit);
}

TEST_F(FileTreeChangesTest, FolderRemovalModes) {
    WriteWholeFile(Data("Tree/x/y.txt"), "y");
    CSuperItem tree(tvnItem::kKindFolder);
    tree.SetcId(u"D:\\Data\\Tree");
    EXPECT_EQ(source.RemoveItem(&tree, 1), kFolderNotEmpty | changeBit);
    EXPECT_EQ(source.RemoveItem(&tree, 3), 0);
    EXPECT_FALSE(EntryExists(Data("Tree")));
    CSuperItem root(tvnItem::kKindFolder);
    root.SetcId(u"D:\\Data");
    EXPECT_EQ(source.RemoveItem(&root, 3), kMissingArgument | changeBit);
}

TEST_F(FileTreeChangesTest, TimesAreReadWithoutOpeningAndKeptInSixtyFourBits) {
    WriteWholeFile(Data("t.txt"), "content");
    const std::u16string path = u"D:\\Data\\t.txt";
    ASSERT_EQ(CFileDB::SetFilesDates(path, Time64Value(kYear2100), Time64Value(kYear2100 + 7),
                                     Time64Value(1)),
              0);
    Time64Value modified, accessed, created;
    // CREATE_ALWAYS (2) would truncate a file opened to read its times.
    ASSERT_EQ(CFileDB::GetFilesDates(path, modified, accessed, created, 2), 0);
    EXPECT_EQ(modified.Get(), kYear2100);
    EXPECT_EQ(accessed.Get(), kYear2100 + 7);
    EXPECT_EQ(ReadWholeFile(Data("t.txt")), "content");

    const std::u16string missing = u"D:\\Data\\missing.txt";
    Time64Value untouched(std::int64_t{42});
    EXPECT_EQ(CFileDB::GetFilesDates(missing, untouched, accessed, created, 2), kPathNotOpened);
    EXPECT_EQ(untouched.Get(), 42);
    EXPECT_EQ(CFileDB::SetFilesDates(missing, untouched, untouched, untouched), kPathNotOpened);
    EXPECT_FALSE(EntryExists(Data("missing.txt")));

    std::uint64_t size = 99;
    EXPECT_EQ(CFileDB::GetFileSize(missing, size), 0);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(CFileDB::GetFileSize(path, size), 0);
    EXPECT_EQ(size, 7u);
}

} // namespace
