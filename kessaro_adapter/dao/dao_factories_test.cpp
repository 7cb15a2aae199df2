/*
 * Builds complete DAO stacks with both factories over a temporary disk tree and checks them from
 * outside: the types in the list, the files on disk, and what the stored bytes decrypt to. The
 * fixture supplies two small source files, a profile folder and the options, and build() passes
 * the same paths to either factory, so tests differ only in factory, password and revision count.
 * The protected tests copy through real conveyors and use OpenSSL helpers as an independent reader
 * of the store.
 */
#include "kessaro_adapter/dao/dao_factories.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/test_support/openssl_reference.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/filedao/chunk_cipher.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

using dao::testing::DiskTree;
namespace fs = std::filesystem;

// The default key for passwords(); the test of refused keys passes an empty string instead.
const std::string kContentKey = "0123456789abcdef0123456789abcdef";

// Joins the raw content of every regular file below the folder, the catalogue included, so that
// one search can show whether clear text was left anywhere. File names are not part of the result,
// and the order of the files is not fixed.
std::string everyByteBelow(const fs::path& folder) {
    std::string bytes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            bytes += testfiles::ReadWholeFile(entry.path());
    }
    return bytes;
}

class DaoFactoriesTest : public ::testing::Test {
protected:
    // The sync rule has to exist with its include before a factory runs, since create() looks the
    // rule up rather than making it. The sources lie in D:/data and the profile in D:/appdata, so
    // the store is never among its own sources.
    DaoFactoriesTest()
        : options(std::make_shared<options::EmptyTargetfactory>(),
                  std::make_shared<options::FilterFactory>(), nullptr) {
        options.getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL)
            ->getTargets()
            ->addInclude(u"D:/data");
        disk.file("data/a.txt", "alpha content");
        disk.file("data/b.txt", "bravo content");
        disk.folder("appdata/Work");
    }

    IDaoFactory::DaoList build(IDaoFactory& factory, std::shared_ptr<PasswordManager> passwords) {
        // The profile's folder holds its catalogue, its backup and its revisions.
        return factory.create(options, u"D:/appdata/Work/FILES", u"D:/appdata/Work/FILES",
                              u"D:/appdata/Work/.FILES", {u"D:/appdata"}, u"D:/appdata/Work",
                              std::move(passwords), true, u"Work");
    }
    // Gives a manager with a fixed password; only the content key varies, because its length
    // decides whether the factories accept it.
    std::shared_ptr<PasswordManager> passwords(const std::string& contentKey = kContentKey) {
        return std::make_shared<PasswordManager>(u"secret", contentKey, makeAes128Cipher);
    }

    DiskTree disk;
    options::Options options;
};

std::vector<std::u16string> idsOf(const IDaoFactory::DaoList& daos) {
    std::vector<std::u16string> ids;
    for (const auto& dao : daos)
        ids.push_back(dao->getDaoId());
    return ids;
}

TEST_F(DaoFactoriesTest, WithoutAPasswordTheStacksArePlain) {
    BackupDaoFactory backup;
    const auto daos = build(backup, nullptr);
    ASSERT_EQ(idsOf(daos), (std::vector<std::u16string>{u"HPFS", u"DPFS", u"SPFS"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::HostFileDao>(daos[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::NullFileDao>(daos[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::VersionnedDeviceFileDao>(daos[2]));
    // The store's base is the snapshot path that build() passed, not the revisions path.
    EXPECT_EQ(daos[2]->getBasePath(), u"D:/appdata/Work/FILES");

    CellarinDaoFactory vault;
    const auto vaultDaos = build(vault, nullptr);
    ASSERT_EQ(idsOf(vaultDaos), (std::vector<std::u16string>{u"HPFS", u"DPFS", u"SPFS"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::NullFileDao>(vaultDaos[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::NullFileDao>(vaultDaos[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::CellarinDeviceFileDao>(vaultDaos[2]));

    // Neither factory may leave traces of a catalogue when there is no cypher: the opener is not
    // called and no decorator is made.
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/database.db")));
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/.tmp")));
}

TEST_F(DaoFactoriesTest, WithAPasswordTheStoreIsCatalogued) {
    const struct {
        std::shared_ptr<IDaoFactory> factory;
        bool vault;
    } cases[] = {{std::make_shared<BackupDaoFactory>(), false},
                 {std::make_shared<CellarinDaoFactory>(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vault ? "vault" : "backup");
        const auto daos = build(*c.factory, passwords());
        // The cast succeeds only if the device was wrapped, and the checks below then look at the
        // device inside.
        const auto store = std::dynamic_pointer_cast<filedao::CatalogDecorator>(daos[2]);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getDaoId(), u"SPFS");
        const auto device = store->getDecoratedDao();
        EXPECT_EQ(std::dynamic_pointer_cast<diskfiledao::CellarinDeviceFileDao>(device) != nullptr,
                  c.vault);
        // Holds for both factories: the vault's device type is also a versioned one, so only the
        // check before this tells them apart.
        EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::VersionnedDeviceFileDao>(device));
        EXPECT_TRUE(fs::is_regular_file(disk.native("appdata/Work/database.db")));
        EXPECT_TRUE(fs::is_directory(disk.native("appdata/Work/.tmp")));
    }
}

TEST_F(DaoFactoriesTest, AProtectedBackupStoresNumberedContentWithNothingInClear) {
    BackupDaoFactory factory;
    const auto manager = passwords();
    const auto daos = build(factory, manager);
    DiskTree::walk(*daos[0]);
    DiskTree::walk(*daos[2]);
    // The check is on, so each copy is also read back and compared by digest; a mismatch would
    // throw and fail the test.
    auto conveyor =
        std::make_shared<dao::Conveyor>(daos[0]->getOperator(), daos[2]->getOperator(), true);
    for (const char* id : {"D:/DATA/A.TXT/", "D:/DATA/B.TXT/"}) {
        const auto source = daos[0]->findById(id);
        ASSERT_TRUE(source) << id;
        ASSERT_TRUE(daos[2]->createItem(source, conveyor)) << id;
    }

    // Content files are numbered from 1 within the folder 00000000, one for each source file. The
    // absent D folder shows that the source's own path is not repeated in the store.
    EXPECT_TRUE(fs::is_regular_file(disk.native("appdata/Work/FILES/00000000/1")));
    EXPECT_TRUE(fs::is_regular_file(disk.native("appdata/Work/FILES/00000000/2")));
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/FILES/D")));
    // Only appdata is searched, as the sources under data are in clear by nature. The words cover
    // file names, the folder name and the contents, so both the catalogue and the content files
    // must hide them.
    const std::string stored = everyByteBelow(disk.native("appdata"));
    for (const char* clear : {"a.txt", "b.txt", "data", "alpha", "bravo"})
        EXPECT_EQ(stored.find(clear), std::string::npos) << clear;

    // The content key the stack derives opens the stored file with OpenSSL's own tool.
    const std::string key = manager->getEncryptionKey().substr(0, 16);
    // The clear text starts with the content's length, 13 for "alpha content", and is filled up
    // with dollar signs. The last three of them and the 13 bytes of content make up one 16-byte
    // AES block.
    EXPECT_EQ(dao::testing::opensslToolDecrypt(key, disk.native("appdata/Work/FILES/00000000/1")),
              "13 $$$$$$$$$$$$$" + std::string(3, '$') + "alpha content");

    // A new stack over the same store reads both files back.
    const auto reopened = build(factory, manager);
    EXPECT_EQ(DiskTree::walk(*reopened[2]),
              (std::vector<std::string>{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B.TXT/"}));
}

TEST_F(DaoFactoriesTest, AContentKeyShorterThanSixteenBytesBuildsNothing) {
    for (const auto& factory : std::vector<std::shared_ptr<IDaoFactory>>{
             std::make_shared<BackupDaoFactory>(), std::make_shared<CellarinDaoFactory>()}) {
        try {
            // An empty content key leaves nothing to cut 16 bytes from, so the algorithm's
            // constructor throws and build() returns no list.
            build(*factory, passwords(""));
            ADD_FAILURE();
        } catch (const encrypt::CryptoExceptionInvalidArgument& error) {
            EXPECT_STREQ(error.what(), "tvn::encrypt::AES128CryptoAlgorithm::AES128CryptoAlgorithm "
                                       "-> Invalid key size.");
        }
    }
    // Holds because both factories make the cypher before they open the catalogue.
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/database.db")));
}

TEST_F(DaoFactoriesTest, TheVaultHoldsAFolderOfTheProfileNameAndASecondStackFindsIt) {
    CellarinDaoFactory factory;
    const auto first = build(factory, passwords());
    // Ids are in upper case and a folder's id ends in a slash, so the profile folder Work is found
    // as WORK/.
    EXPECT_TRUE(first[2]->findById("WORK/"));
    const auto second = build(factory, passwords());
    EXPECT_TRUE(second[2]->findById("WORK/"));
    // The second build adds the same folder again. Exactly one entry must come out, which shows
    // that repeating the registration leaves no duplicate.
    EXPECT_EQ(DiskTree::walk(*second[2]), std::vector<std::string>{"WORK/"});
}

// Revisions of a protected store are catalogued content files too, pruned with their rows.
TEST_F(DaoFactoriesTest, AProtectedBackupKeepsItsNewestRevisionsCiphered) {
    // Must be set before build(), because the factory reads the count once and hands it to the
    // device as a plain number.
    options.getEngine()->setNbRevisionToKeep(3);
    BackupDaoFactory factory;
    const auto manager = passwords();
    const auto daos = build(factory, manager);
    const auto store = daos[2];
    // Takes the host as a parameter because each round below has a host DAO of its own, while the
    // store stays the same.
    auto copyInto = [&](const std::shared_ptr<filedao::IFileDao>& host) {
        return std::make_shared<dao::Conveyor>(host->getOperator(), store->getOperator(), true);
    };
    DiskTree::walk(*daos[0]);
    DiskTree::walk(*store);
    store->createItem(daos[0]->findById("D:/DATA/A.TXT/"), copyInto(daos[0]));
    // Each update leaves the previous content under the next free number: round 1 puts "alpha
    // content" in 2, round 2 puts version 1 in 3, round 3 version 2 in 4, and round 4 version 3 in
    // 5. That makes four revisions where three are kept, so number 2 goes. Number 1 holds the
    // current copy throughout.
    for (int round = 1; round <= 4; ++round) {
        disk.file("data/a.txt", "alpha version " + std::to_string(round));
        // Each version a different modification time, so each revision a name of its own.
        fs::last_write_time(disk.native("data/a.txt"),
                            fs::file_time_type::clock::now() + std::chrono::hours(round));
        // A new host DAO is walked in each round, so the item handed to updateItem comes from a
        // scan made after the file was rewritten.
        auto host = std::make_shared<diskfiledao::HostFileDao>(
            u"HPFS", options.findSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL), false,
            false);
        DiskTree::walk(*host);
        store->updateItem(host->findById("D:/DATA/A.TXT/"), store->findById("D:/DATA/A.TXT/"),
                          copyInto(host));
    }
    const auto file =
        std::dynamic_pointer_cast<filedao::VirtualFile>(store->findById("D:/DATA/A.TXT/"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getRevisionCount(), 3u);

    const std::string key = manager->getEncryptionKey().substr(0, 16);
    // Decrypts a content file with OpenSSL and takes the body out of its envelope, so the store's
    // own reading code plays no part in the comparison.
    auto content = [&](const char* id) {
        return dao::testing::envelopeBody(dao::testing::opensslEcbDecrypt(
            key, testfiles::ReadWholeFile(disk.native(std::string("appdata/Work/FILES/") + id))));
    };
    // The current copy, then the three newest earlier versions; the first one is gone.
    EXPECT_EQ(content("00000000/1"), "alpha version 4");
    EXPECT_EQ(content("00000000/3"), "alpha version 1");
    EXPECT_EQ(content("00000000/4"), "alpha version 2");
    EXPECT_EQ(content("00000000/5"), "alpha version 3");
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/FILES/00000000/2")));
    EXPECT_EQ(everyByteBelow(disk.native("appdata")).find("alpha"), std::string::npos);
}

// A conveyor whose copies all fail, as from a source that cannot be read.
class BrokenConveyor : public dao::Conveyor {
public:
    using Conveyor::Conveyor;
    // Throws before anything is written. The inherited constructor still checks the driver pair,
    // so the failure comes during the update and not while the conveyor is made.
    void copy(const std::u16string&, const std::u16string&) override {
        throw std::runtime_error("source unreadable");
    }
};

TEST_F(DaoFactoriesTest, AFailedUpdateOfAProtectedFileLeavesNoRevisionBehind) {
    // Revisions are switched on, so that their absence at the end comes from the failed copy and
    // not from the setting.
    options.getEngine()->setNbRevisionToKeep(3);
    BackupDaoFactory factory;
    const auto daos = build(factory, passwords());
    const auto store = daos[2];
    DiskTree::walk(*daos[0]);
    DiskTree::walk(*store);
    const auto source = daos[0]->findById("D:/DATA/A.TXT/");
    store->createItem(source, std::make_shared<dao::Conveyor>(daos[0]->getOperator(),
                                                              store->getOperator(), true));
    // Keeps the ciphered bytes as they lie on disk; comparing them later shows that the stored
    // file itself was left alone, without any decryption.
    const std::string before =
        testfiles::ReadWholeFile(disk.native("appdata/Work/FILES/00000000/1"));

    // The conveyor's own exception must reach the caller: the update may tidy up after the failure
    // but may not swallow it.
    EXPECT_THROW(store->updateItem(source, store->findById("D:/DATA/A.TXT/"),
                                   std::make_shared<BrokenConveyor>(daos[0]->getOperator(),
                                                                    store->getOperator(), true)),
                 std::runtime_error);
    const auto file =
        std::dynamic_pointer_cast<filedao::VirtualFile>(store->findById("D:/DATA/A.TXT/"));
    ASSERT_TRUE(file);
    // The version kept is still the stored copy itself: a revision of it would push an
    // older one out.
    EXPECT_EQ(file->getRevisionCount(), 0u);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("appdata/Work/FILES/00000000/1")), before);
    // Number 2 is where the first revision of this file would have been stored, as the revision
    // test above shows.
    EXPECT_FALSE(fs::exists(disk.native("appdata/Work/FILES/00000000/2")));
}

} // namespace
} // namespace tvn::app
