// Links in the synchronised folders: one to a file inside them is that file,
// one that leads outside them (a password file, another user's folder) is not
// followed, whichever files source walks the tree.

#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/files/file_db_v2.h"

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/file_item.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace tvnDB;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

std::string ContentOf(const tvnItem::CFileItem& file) {
    std::string bytes(file.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    file.GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    return bytes.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
}

TEST(FileSourceLinks, ALinkOutOfTheChosenFoldersIsNotFollowed) {
    filetree_test::StickTree stick;
    tvn::testfiles::TemporaryFolder elsewhere;
    const fs::path data = stick.OnStick("Data");
    WriteWholeFile(data / "Docs/own.txt", "own");
    WriteWholeFile(stick.OnStick("Beside/next.txt"), "beside the chosen folder");
    WriteWholeFile(elsewhere.path() / "passwd", "root:x:0:0");
    fs::create_symlink(elsewhere.path() / "passwd", data / "Docs/x.txt");
    fs::create_symlink(stick.OnStick("Beside/next.txt"), data / "Docs/beside.txt");
    fs::create_symlink("Docs/own.txt", data / "again.txt");
    fs::create_symlink("/etc/passwd", data / "Docs/system.txt");

    CFileDB walked(false);
    walked.SetFilePath(u"D:\\Data");
    ASSERT_EQ(walked.Open(FORCE_READ, u""), 0);
    SuperItemList walk;
    ASSERT_EQ(walked.GetItemList(walk, u"ALL", kDetailIdentity,
                                 tvnItem::kKindFolder | tvnItem::kKindFile),
              0);
    std::set<std::u16string> files;
    for (const tvnItem::CSuperItem& item : walk) {
        if (item.GetKind() == tvnItem::kKindFile)
            files.insert(item.GetId());
    }
    walked.Close(0);
    const std::set<std::u16string> inside{u"D:\\Data\\Docs\\own.txt", u"D:\\Data\\again.txt"};
    // The walk of the whole drive meets the file beside the chosen folder in its
    // own place, never through the link.
    std::set<std::u16string> onTheDrive = inside;
    onTheDrive.insert(u"D:\\Beside\\next.txt");
    EXPECT_EQ(files, onTheDrive) << "the walk of the program's files source";

    CFileDBv2 listed;
    listed.SetFilePath(u"D:\\Data");
    ASSERT_EQ(listed.Open(FORCE_READ, u""), 0);
    ItemList list;
    ASSERT_EQ(listed.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), 0);
    files.clear();
    for (tvnItem::ISynchronizableItem* item : list) {
        if (item->GetcObjectType() == tvnItem::kKindFile)
            files.insert(item->GetcId());
    }
    listed.FreeList(list);
    listed.Close();
    EXPECT_EQ(files, inside) << "the listing of the current files source";
}

// A link is checked where its file is read, not only where it is listed: one that
// leads out of the chosen folders by then (turned elsewhere since the listing, or
// named by an id the store kept) gives nothing of the file it leads to.
TEST(FileSourceLinks, AFileIsNotReadThroughALinkThatLeadsOutByThen) {
    filetree_test::StickTree stick;
    tvn::testfiles::TemporaryFolder elsewhere;
    const fs::path data = stick.OnStick("Data");
    WriteWholeFile(data / "Docs/own.txt", "own");
    WriteWholeFile(elsewhere.path() / "passwd", "root:x:0:0");
    fs::create_symlink(elsewhere.path() / "passwd", data / "Docs/x.txt");
    fs::create_symlink("Docs/own.txt", data / "again.txt");
    fs::create_symlink("Docs/own.txt", data / "kept.txt");
    // A chain that leaves through its last link, and a link to a folder above.
    fs::create_symlink(elsewhere.path() / "passwd", data / "Docs/hop.txt");
    fs::create_symlink("Docs/hop.txt", data / "chain.txt");
    fs::create_symlink("..", data / "Docs/up");
    fs::create_directories(data / "Linked");
    WriteWholeFile(data / "Linked/x.txt", "own");

    CFileDB walked(false);
    walked.SetFilePath(u"D:\\Data");
    ASSERT_EQ(walked.Open(FORCE_READ, u""), 0);
    CFileDBv2 listed;
    listed.SetFilePath(u"D:\\Data");
    ASSERT_EQ(listed.Open(FORCE_READ, u""), 0);
    ItemList list;
    ASSERT_EQ(listed.GetItemList(list, u"ALL", kDetailIdentity, 8 | 512), 0);
    listed.FreeList(list);
    // Since the listing, the link that led inside leads to the password file.
    fs::remove(data / "again.txt");
    fs::create_symlink(elsewhere.path() / "passwd", data / "again.txt");
    // And a folder listed there is a link to a folder elsewhere by now.
    WriteWholeFile(elsewhere.path() / "folder/x.txt", "root:x:0:0");
    fs::remove_all(data / "Linked");
    fs::create_symlink(elsewhere.path() / "folder", data / "Linked");

    struct Case {
        std::u16string id;
        bool read;
    };
    const Case cases[] = {
        {u"D:\\Data\\Docs\\x.txt", false},
        {u"D:\\Data\\again.txt", false},
        {u"D:\\Data\\Linked\\x.txt", false},
        {u"D:\\Data\\chain.txt", false},
        // Through the link above, the file is one of the chosen folders' own.
        {u"D:\\Data\\Docs\\up\\kept.txt", true},
        {u"D:\\Data\\kept.txt", true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.id.begin(), item.id.end()));
        for (int detail : {1, 2, 3}) {
            SCOPED_TRACE(detail);
            tvnItem::CSuperItem walkedFile(tvnItem::kKindFile);
            walkedFile.SetcId(item.id);
            int state = 0;
            ASSERT_EQ(walked.SearchItem(&walkedFile, &state, detail), 0);
            EXPECT_EQ(state, item.read ? kAlreadyPresent : kPathNotFound) << "the program's source";
            if (detail == 3)
                continue;
            const std::string got =
                ContentOf(*dynamic_cast<const tvnItem::CFileItem*>(walkedFile.GetItem()));
            if (item.read)
                EXPECT_EQ(got, "own");
            else
                EXPECT_NE(got, "root:x:0:0");
        }
        tvnItem::CFileItem listedFile;
        listedFile.SetcId(item.id);
        int state = 0;
        EXPECT_EQ(listed.SearchItem(&listedFile, state, kDetailFull), 0) << "the current source";
        EXPECT_EQ(state == kSearchFound, item.read) << "the current source";
        EXPECT_EQ(ContentOf(listedFile), item.read ? "own" : "") << "the current source";
    }
    walked.Close(0);
    listed.Close();
}

} // namespace
