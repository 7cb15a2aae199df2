/*
 * Changes files and folders through the disk DAOs on a test tree and compares two views
 * afterwards: the entries on the disk and the items the DAO has registered by id. The failure
 * tests make a copy break or collide and require that whatever stood at the target survives in
 * both views. The others follow folders through copy, rename, move and delete, check refusals of
 * unsuitable items, and create an item's counterpart in a second DAO.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "testing/files/temporary_folder.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using Ids = std::vector<std::string>;

// A disk driver that streams only, and whose input streams fail after the first block:
// a copy that breaks half way.
class BreakingDriver : public DiskFileDriver {
public:
    // Direct copying is switched off, so content has to pass through openInputStream, where the
    // failure is planted. With direct copying allowed the tests could succeed without ever meeting
    // it.
    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override {
        return std::make_shared<drivers::DriverCapabilities>(false, true, false, false);
    }
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override {
        class Breaking : public dao::IInputStream {
        public:
            explicit Breaking(std::shared_ptr<dao::IInputStream> inner) : inner(std::move(inner)) {}
            std::streamsize read(char* buffer, std::streamsize count) override {
                // The first read sees 0 and passes; each later one throws, including the read that
                // would merely report the end. A file that fits into one block therefore fails
                // too.
                if (reads++ > 0)
                    throw tools::FileException("Failed to read file", u"", tools::kInputOutputFailure);
                return inner->read(buffer, count);
            }
            // The true size is still reported, so the failure comes as a surprise in the middle of
            // the copy.
            std::uint64_t getSize() override { return inner->getSize(); }

        private:
            std::shared_ptr<dao::IInputStream> inner;
            int reads = 0;
        };
        return std::make_shared<Breaking>(DiskFileDriver::openInputStream(path));
    }
};

class FileDaoChangesTest : public ::testing::Test {
protected:
    // Without a driver the DAO works on the real disk driver. It is walked before it is returned,
    // and the tests then look items up by id, so files must be put on the disk before this call.
    std::shared_ptr<HostFileDao> host(const std::shared_ptr<drivers::IFileDriver>& driver = nullptr) {
        auto rule = DiskTree::rule({u"D:/data"}, {});
        auto made = driver ? std::make_shared<HostFileDao>(u"HPFS", rule, driver)
                           : std::make_shared<HostFileDao>(u"HPFS", rule, false, false);
        DiskTree::walk(*made);
        return made;
    }
    // Takes the operators of both DAOs. Passing the same DAO twice serves copies within it.
    static std::shared_ptr<dao::Conveyor> conveyor(filedao::IFileDao& from, filedao::IFileDao& to) {
        return std::make_shared<dao::Conveyor>(from.getOperator(), to.getOperator(), true);
    }
    DiskTree disk;
};

TEST_F(FileDaoChangesTest, AnUpdateThatBreaksHalfWayKeepsTheOldContent) {
    // Much longer than the old content and made of another letter, so even a partial overwrite
    // would show in the comparison.
    const std::string fresh(10000, 'n');
    disk.file("data/new/doc.txt", fresh);
    disk.file("data/old/doc.txt", "old content");
    auto dao = host(std::make_shared<BreakingDriver>());
    const auto source = dao->findById("D:/DATA/NEW/DOC.TXT/");
    const auto target = dao->findById("D:/DATA/OLD/DOC.TXT/");
    ASSERT_TRUE(source && target);
    EXPECT_THROW(dao->updateItem(source, target, conveyor(*dao, *dao)), tools::FileException);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/old/doc.txt")), "old content");

    // The same update with a working driver. It shows that the items and the call are sound, so
    // the failure above is due to the broken stream.
    auto whole = host();
    whole->updateItem(whole->findById("D:/DATA/NEW/DOC.TXT/"),
                      whole->findById("D:/DATA/OLD/DOC.TXT/"), conveyor(*whole, *whole));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/old/doc.txt")), fresh);
    // The registered item must be refreshed along with the disk: its size has to change from that
    // of the old content to 10000.
    EXPECT_EQ(std::dynamic_pointer_cast<filedao::File>(whole->findById("D:/DATA/OLD/DOC.TXT/"))
                  ->getFileSize(),
              fresh.size());
}

TEST_F(FileDaoChangesTest, ACopyOverAnExistingFileThatFailsKeepsIt) {
    disk.file("data/from/doc.txt", std::string(10000, 'n'));
    disk.file("data/to/doc.txt", "precious");
    disk.folder("data/fresh");
    auto dao = host(std::make_shared<BreakingDriver>());
    // The copy keeps its source's name, so in TO it meets the existing doc.txt, while in FRESH
    // further down the name is free.
    EXPECT_THROW(dao->copyItem(dao->findById("D:/DATA/FROM/DOC.TXT/"), dao->findById("D:/DATA/TO/"),
                               conveyor(*dao, *dao)),
                 tools::FileException);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/to/doc.txt")), "precious");
    // The file kept on disk stays registered, and the next walk of the DAO hands it out.
    const auto kept = dao->findById("D:/DATA/TO/DOC.TXT/");
    EXPECT_TRUE(kept);
    // A lookup by id is not enough here: an item could be registered and still be left out by the
    // walk.
    const Ids walked = DiskTree::walk(*dao);
    EXPECT_NE(std::find(walked.begin(), walked.end(), "D:/DATA/TO/DOC.TXT/"), walked.end());
    // A new file that failed is removed and not left registered.
    EXPECT_THROW(dao->copyItem(dao->findById("D:/DATA/FROM/DOC.TXT/"),
                               dao->findById("D:/DATA/FRESH/"), conveyor(*dao, *dao)),
                 tools::FileException);
    // Both views are checked, since a leftover partial file and a leftover registration are
    // separate mistakes.
    EXPECT_FALSE(testfiles::EntryExists(disk.native("data/fresh/doc.txt")));
    EXPECT_FALSE(dao->findById("D:/DATA/FRESH/DOC.TXT/"));
}

// A folder copied where a file of its name is fails, and the file stays registered: the
// next walk of the DAO still hands it out instead of taking it for deleted.
TEST_F(FileDaoChangesTest, AFolderCopyOntoAFileThatFailsKeepsTheFile) {
    // File ids end in "/" like folder ids, so the folder that is copied and the file already there
    // compete for the same id, D:/DATA/TO/X/. A failed copy must not leave the folder registered
    // in the file's place.
    disk.file("data/from/x/in.txt", "in");
    disk.file("data/to/x", "precious");
    auto dao = host();
    EXPECT_ANY_THROW(dao->copyItem(dao->findById("D:/DATA/FROM/X/"), dao->findById("D:/DATA/TO/"),
                                   conveyor(*dao, *dao)));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/to/x")), "precious");
    // The cast matters: a folder registered under this id would pass a plain lookup.
    EXPECT_TRUE(std::dynamic_pointer_cast<filedao::File>(dao->findById("D:/DATA/TO/X/")));
    const Ids walked = DiskTree::walk(*dao);
    EXPECT_NE(std::find(walked.begin(), walked.end(), "D:/DATA/TO/X/"), walked.end());
}

// A file copied where a folder of its name is fails, and the folder stays the registered
// folder with what is below it.
TEST_F(FileDaoChangesTest, AFileCopyOntoAFolderThatFailsKeepsTheFolder) {
    disk.file("data/from/x", "new");
    disk.file("data/to/x/in.txt", "in");
    auto dao = host();
    const auto folder = dao->findById("D:/DATA/TO/X/");
    ASSERT_TRUE(std::dynamic_pointer_cast<filedao::Folder>(folder));
    EXPECT_ANY_THROW(dao->copyItem(dao->findById("D:/DATA/FROM/X/"), dao->findById("D:/DATA/TO/"),
                                   conveyor(*dao, *dao)));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/to/x/in.txt")), "in");
    // Compares the object itself, not just its id, so replacing the folder with a new item would
    // fail.
    EXPECT_EQ(dao->findById("D:/DATA/TO/X/"), folder);
    const Ids walked = DiskTree::walk(*dao);
    // Looks for the child, because a folder that kept its id but lost its children would pass the
    // check above.
    EXPECT_NE(std::find(walked.begin(), walked.end(), "D:/DATA/TO/X/IN.TXT/"), walked.end());
}

TEST_F(FileDaoChangesTest, FoldersAreCopiedMovedRenamedAndDeletedWithTheirContent) {
    disk.file("data/src/a.txt", "a");
    disk.file("data/src/b.txt", "b");
    disk.folder("data/dst");
    auto dao = host();
    const auto copy = dao->copyItem(dao->findById("D:/DATA/SRC/"), dao->findById("D:/DATA/DST/"),
                                    conveyor(*dao, *dao));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getId(), "D:/DATA/DST/SRC/");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/dst/src/b.txt")), "b");

    // Ids contain the path, so renaming a folder has to change the ids of the items below it as
    // well, and the old ones must stop working.
    dao->renameItem(dao->findById("D:/DATA/DST/SRC/"), u"renamed");
    EXPECT_FALSE(dao->findById("D:/DATA/DST/SRC/A.TXT/"));
    EXPECT_TRUE(dao->findById("D:/DATA/DST/RENAMED/A.TXT/"));

    // The new parent comes first, then the item. The folder moves up one level, from DST to DATA.
    dao->moveItem(dao->findById("D:/DATA/"), dao->findById("D:/DATA/DST/RENAMED/"));
    EXPECT_TRUE(dao->findById("D:/DATA/RENAMED/B.TXT/"));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("data/renamed/b.txt")), "b");

    dao->deleteItem(dao->findById("D:/DATA/RENAMED/"));
    EXPECT_FALSE(dao->findById("D:/DATA/RENAMED/"));
    // The child must leave the registry with its folder, or its id would lead to a file that is
    // gone.
    EXPECT_FALSE(dao->findById("D:/DATA/RENAMED/B.TXT/"));
    EXPECT_FALSE(testfiles::EntryExists(disk.native("data/renamed")));
    // D:/data is the folder the sync rule names, and renaming it is refused.
    EXPECT_THROW(dao->renameItem(dao->findById("D:/DATA/"), u"x"), std::invalid_argument);
}

TEST_F(FileDaoChangesTest, KindsMustMatchAndBadFoldersAreRefused) {
    // Both entries are called x and sit in different folders, so they can exist together and
    // differ in kind.
    disk.file("data/same/x", "file");
    disk.folder("data/other/x");
    auto dao = host();
    const auto file = dao->findById("D:/DATA/SAME/X/");
    const auto folder = dao->findById("D:/DATA/OTHER/X/");
    try {
        dao->updateItem(file, folder, conveyor(*dao, *dao));
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Same name but not same type <=> from is a file & to is a folder.");
    }
    // The opposite direction, with no conveyor: the kinds have to be compared before the conveyor
    // is used.
    EXPECT_THROW(dao->updateItem(folder, file, nullptr), std::invalid_argument);
    // Built by hand rather than found by a walk. Creating and deleting it must both fail, the
    // former again without a conveyor.
    auto bad = std::make_shared<filedao::BadFolder>(u"b", dao.get(), "D:/B/", u"D:/b");
    EXPECT_THROW(dao->createItem(bad, nullptr), tools::FileException);
    EXPECT_THROW(dao->deleteItem(bad), tools::FileException);
}

// Keeps the files of D: under E: with the ids of D:, as a backup drive keeps the PC's.
class MirrorDao : public DiskFileDao {
public:
    MirrorDao() : DiskFileDao(u"E:/", u"SPFS", nullptr, false, false, false, nullptr) {}
    std::string getIdFromPath(const std::u16string& path) override {
        return DiskFileDao::getIdFromPath(toRelativePath(path));
    }
    // Replaces the first two characters, the drive letter and colon, and keeps the rest. A path
    // shorter than that makes substr throw. toRelativePath below is the inverse for paths on these
    // two drives.
    Path toStoragePath(const Path& path) override { return u"E:" + path.substr(2); }
    Path toRelativePath(const Path& path) override { return u"D:" + path.substr(2); }
};

TEST_F(FileDaoChangesTest, ACounterpartGetsItsPlaceAndItsParentChain) {
    disk.file("data/sub/a.txt", "content");
    auto source = host();
    MirrorDao mirror;
    const auto file = source->findById("D:/DATA/SUB/A.TXT/");
    ASSERT_TRUE(file);
    // The place is worked out from the item alone, before anything exists on the mirror's side.
    EXPECT_EQ(mirror.computeLocalPath(file), u"E:/data/sub/a.txt");
    const auto copy = mirror.createItem(file, conveyor(*source, mirror));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getId(), file->getId());
    // Just the file was created explicitly, yet its folder must be known too, so creating an item
    // also supplies its parents.
    EXPECT_EQ(mirror.getParentId(copy->getId()), "D:/DATA/SUB/");
    // The chain ends here. The parent id is empty, although cutting the last part off the text
    // would give "D:/".
    EXPECT_EQ(mirror.getParentId("D:/DATA/"), "");
    const auto stored = std::dynamic_pointer_cast<filedao::File>(copy);
    EXPECT_EQ(stored->getPath(), u"E:/data/sub/a.txt");
    // The two items have different paths and belong to different DAOs, and must still compare as
    // the same file.
    EXPECT_TRUE(stored->isSame(file));
    // The counterpart is found again as the very object createItem returned.
    EXPECT_EQ(mirror.findCounterpart(file), copy);
}

} // namespace
} // namespace tvn::diskfiledao
