#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "testing/files/scoped_environment.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;

// A home whose documents folder, named by the user's folder list, holds letter.txt and
// the files given.
struct DocumentsHome {
    explicit DocumentsHome(std::initializer_list<const char*> more = {}) {
        disk.folder("home/Documents");
        disk.file("home/Documents/letter.txt");
        for (const char* name : more)
            disk.file(std::string("home/Documents/") + name);
        disk.file("home/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        environment.Set("HOME", disk.native("home"));
        environment.Set("XDG_CONFIG_HOME", disk.native("home/config"));
    }
    DiskTree disk;
    testfiles::ScopedEnvironment environment;
};

TEST(LocalHostFileDao, TheRootShowsTheUserFoldersFirstThenTheDrives) {
    const DocumentsHome home;

    LocalHostFileDao local(u"LHOSTPFS");
    const auto ids = local.loadChildIds("");
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front(), " mydocuments");
    const auto documents = std::dynamic_pointer_cast<dao::MountPoint>(local.findById(ids.front()));
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->getTargetId(), "D:/HOME/DOCUMENTS/");
    EXPECT_EQ(documents->getUri(), "D:/home/Documents");
    // The drives follow in the order of the drive list, named as it names them.
    const auto system = local.findById(ids[1]);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->getId(), "C:/");

    // A walk from the mount point visits its target folder instead, unfiltered.
    dao::DaoIterator at = local.createIterator({documents});
    EXPECT_EQ((*at)->getId(), "D:/HOME/DOCUMENTS/");
    ++at;
    EXPECT_EQ((*at)->getId(), "D:/HOME/DOCUMENTS/LETTER.TXT/");
}

// The mount point lists its target's children, registered below the target: a child
// deleted through the target is gone from the mount point's list too, not left there.
TEST(LocalHostFileDao, AFileDeletedBelowAMountPointLeavesItsList) {
    const DocumentsHome home({"note.txt"});

    LocalHostFileDao local(u"LHOSTPFS");
    const auto ids = local.loadChildIds("");
    ASSERT_FALSE(ids.empty());
    ASSERT_EQ(ids.front(), " mydocuments");
    const auto target = local.getChildren("D:/HOME/DOCUMENTS/");
    ASSERT_EQ(target.size(), 2u);
    ASSERT_EQ(local.getChildren(ids.front()).size(), 2u);
    const auto letter = local.findById("D:/HOME/DOCUMENTS/LETTER.TXT/");
    ASSERT_TRUE(letter);
    local.deleteItem(letter);
    for (const char* id : {" mydocuments", "D:/HOME/DOCUMENTS/"}) {
        const auto children = local.getChildren(id);
        ASSERT_EQ(children.size(), 1u) << id;
        EXPECT_EQ(children[0]->getId(), "D:/HOME/DOCUMENTS/NOTE.TXT/") << id;
    }
    // The mount point forgotten, its target keeps what it holds.
    local.getRepository().remove(ids.front());
    EXPECT_TRUE(local.findById("D:/HOME/DOCUMENTS/NOTE.TXT/"));
    const auto children = local.getChildren("D:/HOME/DOCUMENTS/");
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->getId(), "D:/HOME/DOCUMENTS/NOTE.TXT/");
}

} // namespace
} // namespace tvn::diskfiledao
