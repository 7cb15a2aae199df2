/*
 * Checks the ids, walks and digests of the two DAOs on a disk tree made for each test, where
 * "V/FILES" on the tree is "D:/V/FILES" to the DAOs. Tests that only compare ids create no files,
 * since an id is made from the text of the path. The digest test puts a recording driver under the
 * vault's store, to tell a digest computed from content from one taken from the records.
 */
#include "kessaro_adapter/dao/cellarin_file_daos.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using Ids = std::vector<std::string>;

// A disk driver that keeps each file's digest in its records, as the catalogue does, and
// counts the files it opens for reading.
class DigestKeepingDriver : public DiskFileDriver {
public:
    // Counted before the open, so a failed attempt counts too.
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override {
        ++reads;
        return DiskFileDriver::openInputStream(path);
    }
    drivers::FileAttributes getFileInfo(const std::u16string& path) override {
        drivers::FileAttributes attributes = DiskFileDriver::getFileInfo(path);
        keptDigest(path, attributes);
        return attributes;
    }
    // Both lookups add the kept digest, so a reload finds it whichever of the two it goes through.
    drivers::FileStatus getFileStatus(const std::u16string& path) override {
        drivers::FileStatus status = DiskFileDriver::getFileStatus(path);
        keptDigest(path, status.attributes);
        return status;
    }
    // A path with no record keeps what the disk driver reported. The key is the exact path text,
    // case included.
    void keptDigest(const std::u16string& path, drivers::FileAttributes& attributes) {
        const auto kept = digests.find(path);
        if (kept != digests.end())
            attributes.md5 = kept->second;
    }
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override {
        digests[path] = attributes.md5;
        return DiskFileDriver::setFileInfo(path, attributes);
    }

    int reads = 0;
    std::map<std::u16string, std::string> digests;
};

class CellarinFileDaosTest : public ::testing::Test {
protected:
    // Returned as a temporary, so the DAO is built directly in the caller's variable and need not
    // be copyable. It has no revisions path, verification or cipher.
    static CellarinDeviceFileDao vault(const std::u16string& base,
                                       const std::vector<std::u16string>& targets = {}) {
        return CellarinDeviceFileDao(base, u"", u"SPFS", DiskTree::rule(targets, {}), false,
                                     nullptr, 0);
    }

    DiskTree disk;
};

TEST_F(CellarinFileDaosTest, VaultIdsAreThePathsBelowTheBaseWhereverItIsMounted) {
    struct Case {
        const char16_t* base;
        const char16_t* path;
        std::string id;
    };
    // The first two rows differ only in the drive letter and must give the same id. The others
    // cover a slash after the base and after the path, the base itself, and letters outside ASCII.
    const Case cases[] = {
        {u"D:/V/FILES", u"D:/V/FILES/Docs/a.txt", "DOCS/A.TXT/"},
        {u"F:/V/FILES", u"F:/V/FILES/Docs/a.txt", "DOCS/A.TXT/"},
        {u"D:/V/FILES/", u"D:/V/FILES/Docs/", "DOCS/"},
        {u"D:/V/FILES", u"D:/V/FILES", ""},
        // Upper-cased as every id is, whatever the process locale: other letters stay.
        {u"D:/V/FILES", u"D:/V/FILES/\u00e9t\u00e9.txt", "\xc3\xa9T\xc3\xa9.TXT/"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(tools::toUtf8(row.path));
        EXPECT_EQ(vault(row.base).getIdFromPath(row.path), row.id);
    }
}

TEST_F(CellarinFileDaosTest, APathOutsideTheVaultHasNoId) {
    CellarinDeviceFileDao store = vault(u"D:/V/FILES");
    // A sibling whose name begins with the base's name, the base in another case, and an unrelated
    // folder. A plain comparison of leading text would accept the first one.
    for (const char16_t* path : {u"D:/V/FILES2/a.txt", u"D:/V/files/a.txt", u"D:/W/a.txt"}) {
        SCOPED_TRACE(tools::toUtf8(path));
        EXPECT_THROW(store.getIdFromPath(path), std::invalid_argument);
    }
}

TEST_F(CellarinFileDaosTest, AnIdOfOneElementHasTheRootAsParent) {
    CellarinDeviceFileDao store = vault(u"D:/V/FILES");
    // The empty id of the root is its own parent.
    const std::pair<std::string, std::string> cases[] = {
        {"DOCS/A.TXT/", "DOCS/"}, {"DOCS/", ""}, {"A/B/C/", "A/B/"}, {"", ""}};
    for (const auto& [id, parent] : cases)
        EXPECT_EQ(store.getParentIdOf(id), parent) << id;
}

TEST_F(CellarinFileDaosTest, TheWalkYieldsWhatTheVaultStoresAndNothingOfTheRule) {
    disk.folder("V/FILES");
    CellarinDeviceFileDao empty = vault(u"D:/V/FILES", {u"D:/Docs"});
    EXPECT_EQ(DiskTree::walk(empty), Ids {});
    // The target "D:/Docs" must leave no folder in the base: a walk only reads.
    EXPECT_TRUE(std::filesystem::is_empty(disk.native("V/FILES")));

    disk.file("V/FILES/Docs/a.txt");
    disk.file("V/FILES/b.txt");
    // A second DAO, so that nothing listed by the first one is reused.
    CellarinDeviceFileDao stored = vault(u"D:/V/FILES", {u"D:/Music"});
    // A folder comes before its contents, and the target "D:/Music" adds nothing.
    EXPECT_EQ(DiskTree::walk(stored), (Ids {"B.TXT/", "DOCS/", "DOCS/A.TXT/"}));
}

TEST_F(CellarinFileDaosTest, AFileWithoutDigestIsReadOnceAndItsDigestRecorded) {
    disk.file("V/FILES/Docs/a.txt", "hello vault");
    auto driver = std::make_shared<DigestKeepingDriver>();
    CellarinDeviceFileDao store(u"D:/V/FILES", u"", u"SPFS", DiskTree::rule({}, {}), driver, 0);
    // Listed from the top down, so that findById below has the file's item to return.
    store.getChildren("");
    store.getChildren("DOCS/");
    const auto file = std::dynamic_pointer_cast<filedao::File>(store.findById("DOCS/A.TXT/"));
    ASSERT_TRUE(file);

    // The first getter loads the item, which also computes the digest. "hello vault" is 11 bytes
    // long.
    EXPECT_EQ(file->getFileSize(), 11u);
    const std::string expected = tools::computeMd5("hello vault");
    EXPECT_EQ(file->getMd5(), expected);
    EXPECT_EQ(driver->digests[u"D:/V/FILES/Docs/a.txt"], expected);
    EXPECT_EQ(driver->reads, 1);

    // Forces a second load. The digest now comes from the driver's records, so the count of reads
    // stays at 1.
    file->invalidate();
    EXPECT_EQ(file->getFileSize(), 11u);
    EXPECT_EQ(file->getMd5(), expected);
    EXPECT_EQ(driver->reads, 1);
}

TEST_F(CellarinFileDaosTest, DroppedFilesCarryThePrefixInPlaceOfTheirFolder) {
    disk.file("Drop/x.doc");
    disk.file("elsewhere/z.doc");
    // The root is given with and without its slash, and both forms must behave alike.
    for (const char16_t* root : {u"D:/Drop", u"D:/Drop/"}) {
        SCOPED_TRACE(tools::toUtf8(root));
        CellarinHostFileDao drop(root, u"DROP", "INBOX/",
                                 DiskTree::rule({u"D:/Drop/x.doc", u"D:/elsewhere/z.doc"}, {}),
                                 false, nullptr);
        // Found without any walk, because the constructor registers the root folder under the
        // prefix.
        const auto folder = std::dynamic_pointer_cast<filedao::Folder>(drop.findById("INBOX/"));
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->getPath(), u"D:/Drop/");
        EXPECT_EQ(folder->getName(), u"Drop");
        EXPECT_EQ(drop.getIdFromPath(u"D:/Drop/x.doc"), "INBOX/X.DOC/");
        // Nothing exists at this path: the id needs only the text.
        EXPECT_EQ(drop.getIdFromPath(u"D:/Drop/sub/y"), "INBOX/SUB/Y/");
        EXPECT_EQ(drop.getIdFromPath(u"D:/Drop"), "INBOX/");
        // Without the check, these would be ids made of the wrong bytes.
        EXPECT_THROW(drop.getIdFromPath(u"D:/Dropped/x"), std::invalid_argument);
        EXPECT_THROW(drop.getIdFromPath(u"D:/elsewhere/z.doc"), std::invalid_argument);
        // Of the two targets only the one inside the root is walked, and the root folder "INBOX/"
        // is not yielded itself.
        EXPECT_EQ(DiskTree::walk(drop), Ids {"INBOX/X.DOC/"});
    }
}

} // namespace
} // namespace tvn::diskfiledao
