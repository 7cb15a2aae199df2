// Links in the synchronised folders: one to a file inside them is that file,
// one that leads outside them (a password file, another user's folder) is not
// followed, whichever files source walks the tree.

#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/files/file_db_v2.h"

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace tvnDB;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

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

} // namespace
