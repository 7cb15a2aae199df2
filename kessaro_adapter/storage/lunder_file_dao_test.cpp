/*
 * Runs the online data-access object against a test storage service, from path conversion up to
 * whole backups through the sync engine. The fixture owns the disk tree, the service and its
 * resource, and its dao method opens a new driver on that resource with each call. The backup
 * tests write local files, run an engine from a host or vault object to an online one, and then
 * compare what the service itself recorded.
 */
#include "kessaro_adapter/storage/lunder_file_dao.h"

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/storage/lunder_file_driver.h"
#include "kessaro_adapter/storage/test_support/storage_test_service.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/sync_engine/vault_drop.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/sync_engine/test_support/backup_run.h"
#include "kessaro_adapter/tools/hex_and_digest.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tvn::ombrel {
namespace {

using dao::testing::DiskTree;

class LunderFileDaoTest : public ::testing::Test {
protected:
    LunderFileDaoTest() : resource(test.service.addResource("Backup")) {}

    // The new driver loads its own tree from the service, so two objects made here share no cache:
    // the second sees only what the first has stored there.
    std::shared_ptr<LunderFileDao> dao(const std::vector<std::u16string>& targets) {
        auto driver = std::make_shared<LunderFileDriver>(
            test.accountId, testing::kTestPartnerKey, test.webServiceBaseUrl(), test.endpointUrl(),
            "Backup", test.connection());
        return std::make_shared<LunderFileDao>(u"backup", u"OSRFS", DiskTree::rule(targets, {}),
                                               std::move(driver));
    }

    // Builds the paths from the service's own folder records, not from the driver's tree, so a
    // folder that existed only in the cache would be missing here.
    std::vector<std::string> folderPaths() const {
        std::map<int, testing::StoredFolder> byId;
        for (const auto& folder : test.service.folders())
            byId[folder.id] = folder;
        std::vector<std::string> paths;
        for (const auto& [id, folder] : byId) {
            std::string path = folder.name;
            // Climbs by id until parent 0: the path starts as Docs, becomes c/Docs and ends as
            // backup/c/Docs. A parent id without a record makes at() throw and the test fail.
            for (int parent = folder.parent; parent != 0; parent = byId.at(parent).parent)
                path = byId.at(parent).name + "/" + path;
            paths.push_back(path);
        }
        // The map gives the order of ids; sorting frees the expectations from the order of
        // creation.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    DiskTree disk;
    testing::StorageTestService test;
    // Declared after test because its initializer calls the service, and members are built in
    // declaration order.
    std::string resource;
};

// Ids are upper case and end in a slash, while storage paths keep the case of everything but the
// drive letter. A path outside the root folder has no relative path and a drive has no parent id;
// both come back empty.
TEST_F(LunderFileDaoTest, PathsIdsAndDrivePathsConvert) {
    auto files = dao({});
    EXPECT_EQ(files->getIdFromPath(u"backup/c/Users/user"), "C:/USERS/USER/");
    EXPECT_EQ(files->getIdFromPath(u"c:/Users/user"), "C:/USERS/USER/");
    EXPECT_EQ(files->getIdFromPath(u"backup/c"), "C:/");
    EXPECT_EQ(files->getIdFromPath(u"c:/Users/"), "C:/USERS/");
    EXPECT_EQ(files->toStoragePath(u"c:/Users/user"), u"backup/c/Users/user");
    EXPECT_EQ(files->toStoragePath(u"C:/Users/user"), u"backup/c/Users/user");
    EXPECT_EQ(files->toStoragePath(u"c:/"), u"backup/c");
    EXPECT_EQ(files->toRelativePath(u"backup/c/Users/user"), u"c:/Users/user");
    EXPECT_EQ(files->toRelativePath(u"elsewhere/x"), u"");
    EXPECT_EQ(files->getParentIdOf("C:/USERS/"), "C:/");
    EXPECT_EQ(files->getParentIdOf("C:/"), "");
}

TEST_F(LunderFileDaoTest, TargetsGetTheirFoldersAndTheDrivesShowOnTop) {
    // The test creates no remote folder by hand: once the top has been listed, the root, both
    // drives and both targets must exist at the service.
    auto files = dao({u"C:/Docs", u"D:/Music"});
    std::vector<std::string> top;
    for (const auto& child : files->getChildren(""))
        top.push_back(child->getId());
    EXPECT_EQ(top, (std::vector<std::string>{"C:/", "D:/"}));
    EXPECT_EQ(folderPaths(), (std::vector<std::string>{"backup", "backup/c", "backup/c/Docs",
                                                       "backup/d", "backup/d/Music"}));
}

TEST_F(LunderFileDaoTest, ABackupUploadsOnceAndAFreshDaoSeesTheSameTree) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/sub/c.txt", "charlie");
    engine::testing::EngineThread thread;
    // Each run builds new host and online objects, so the second run's online object can learn of
    // the stored files only from the service.
    auto run = [&] {
        engine::SyncDaos daos;
        auto rule = DiskTree::rule({u"D:/data"}, {});
        daos.hostDao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
        daos.snapshotDao = dao({u"D:/data"});
        auto events = std::make_shared<sync::SyncEventFactory>();
        thread.run(std::make_shared<engine::TransactedSyncEngine>(
            thread.events, thread.actions, daos,
            std::make_shared<backup::BackupActionFactory>(events, false, 0), events, 1000));
        return daos.snapshotDao;
    };
    run();
    std::map<std::string, std::string> stored;
    for (const auto& file : test.service.files())
        stored[file.name] = file.md5;
    EXPECT_EQ(stored,
              (std::map<std::string, std::string>{{"a.txt", tools::computeMd5("alpha")},
                                                  {"c.txt", tools::computeMd5("charlie")}}));
    // Kept as the mark for the second run, which must not raise it; two files need at least two
    // uploads.
    const std::size_t uploads = test.service.uploadTargets().size();
    EXPECT_GE(uploads, 2u);
    EXPECT_TRUE(test.service.refusals().empty());

    thread.pushed->clear();
    run();
    EXPECT_EQ(test.service.uploadTargets().size(), uploads) << "a second run uploaded again";
    EXPECT_EQ(thread.pushed->items(),
              (std::vector<std::string>{"NOP D:/data", "NOP D:/data/a.txt", "NOP D:/data/sub",
                                        "NOP D:/data/sub/c.txt"}));

    // This object took part in neither run, so it must rebuild the tree from the service. Ids of
    // files end in a slash too.
    auto fresh = dao({u"D:/data"});
    EXPECT_EQ(DiskTree::walk(*fresh),
              (std::vector<std::string>{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/SUB/",
                                        "D:/DATA/SUB/C.TXT/"}));
}

// The host's disk driver as an online backup makes it, counting the reads of its own digests.
class DigestCountingDriver : public diskfiledao::DiskFileDriver {
public:
    DigestCountingDriver() : DiskFileDriver(std::make_shared<diskfiledao::DigestMemo>()) {}
    // Adds the growth of the shared counter during the base call alone; a digest answered without
    // reading a file adds nothing.
    std::string computeMd5(const std::u16string& path) override {
        const std::size_t before = tools::FileDigestReadsSoFar();
        std::string md5 = DiskFileDriver::computeMd5(path);
        reads += tools::FileDigestReadsSoFar() - before;
        return md5;
    }
    std::size_t reads = 0;
};

// The host digests each file it backs up; its upload takes that digest and reads the file
// only as the body.
TEST_F(LunderFileDaoTest, AnUploadOfABackupReadsNoFileForItsDigest) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/sub/big.bin", std::string(5 << 20, 'b'));
    engine::testing::EngineThread thread;
    engine::SyncDaos daos;
    auto rule = DiskTree::rule({u"D:/data"}, {});
    auto host = std::make_shared<DigestCountingDriver>();
    daos.hostDao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, host);
    daos.snapshotDao = dao({u"D:/data"});
    auto events = std::make_shared<sync::SyncEventFactory>();
    // The counter runs on across tests in the same process, so only its growth from here belongs
    // to this run.
    const std::size_t before = tools::FileDigestReadsSoFar();
    thread.run(std::make_shared<engine::TransactedSyncEngine>(
        thread.events, thread.actions, daos,
        std::make_shared<backup::BackupActionFactory>(events, false, 0), events, 1000));
    std::map<std::string, std::string> stored;
    for (const auto& file : test.service.files())
        stored[file.name] = file.md5;
    EXPECT_EQ(stored, (std::map<std::string, std::string>{
                          {"a.txt", tools::computeMd5("alpha")},
                          {"big.bin", tools::computeMd5(std::string(5 << 20, 'b'))}}));
    EXPECT_TRUE(test.service.refusals().empty());
    // Needed for the next check, which would also hold with no reads on either side.
    EXPECT_GT(host->reads, 0u);
    // A digest read by the upload would raise the left side alone: two host reads and one more
    // would give 3 against 2.
    EXPECT_EQ(tools::FileDigestReadsSoFar() - before, host->reads);
}


// The online copy of a password-protected vault: the vault keeps its files ciphered under
// numbered names, and its catalogue gives each file's size and digest, so each reaches the
// service whole, as the user's original.
TEST_F(LunderFileDaoTest, AProtectedVaultsFilesReachTheServiceAsTheOriginals) {
    disk.file("drop/a.txt", "alpha");
    disk.file("drop/sub/c.txt", "charlie");
    disk.folder("appdata/Work");
    options::Options options(std::make_shared<options::EmptyTargetfactory>(),
                             std::make_shared<options::FilterFactory>(), nullptr);
    options.getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
    app::CellarinDaoFactory factory;
    const auto passwords = std::make_shared<app::PasswordManager>(
        u"secret", "0123456789abcdef0123456789abcdef", app::makeAes128Cipher);
    const auto vault =
        factory
            .create(options, u"D:/appdata/Work/FILES", u"D:/appdata/Work/FILES",
                    u"D:/appdata/Work/.FILES", {}, u"D:/appdata/Work", passwords, true, u"Work")
            .back();
    // Fills the vault by running the drop action directly, before any engine exists. The folder
    // sub is named without its content and must bring c.txt along.
    app::CellarinDroppedItemsAction("WORK/", vault,
                                    {{"D:/drop", {"D:/drop/a.txt", "D:/drop/sub"}}},
                                    std::make_shared<events::EventQueue>())
        .execute();
    // Joins all regular files under appdata into one text, so a clear copy is found whatever name
    // or folder the vault gave it.
    std::string kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.native("appdata")))
        if (entry.is_regular_file())
            kept += testfiles::ReadWholeFile(entry.path());
    // Ends the test at once, because with clear files in the vault the later checks would say
    // nothing about deciphering.
    ASSERT_EQ(kept.find("alpha"), std::string::npos) << "the vault keeps the file in clear";

    engine::testing::EngineThread thread;
    engine::SyncDaos daos;
    daos.hostDao = vault;
    daos.snapshotDao = dao({});
    auto events = std::make_shared<sync::SyncEventFactory>();
    thread.run(std::make_shared<engine::TransactedSyncEngine>(
        thread.events, thread.actions, daos,
        std::make_shared<backup::BackupActionFactory>(events, false, 0), events, 1000));
    // Size is compared as well as digest: 5 and 7 are the lengths of the clear texts alpha and
    // charlie.
    std::map<std::string, std::pair<std::int64_t, std::string>> stored;
    for (const auto& file : test.service.files())
        stored[file.name] = {file.size, file.md5};
    EXPECT_EQ(stored, (std::map<std::string, std::pair<std::int64_t, std::string>>{
                          {"a.txt", {5, tools::computeMd5("alpha")}},
                          {"c.txt", {7, tools::computeMd5("charlie")}}}));
    EXPECT_TRUE(test.service.refusals().empty());
    // The order counts: a folder is finished before the items in it are begun, as an upload needs
    // its parent folder in the driver's tree.
    EXPECT_EQ(thread.pushed->items(),
              (std::vector<std::string>{
                  "BACKINGUP D:/appdata/Work/FILES/Work", "BACKEDUP D:/appdata/Work/FILES/Work",
                  "BACKINGUP D:/appdata/Work/FILES/Work/a.txt",
                  "BACKEDUP D:/appdata/Work/FILES/Work/a.txt",
                  "BACKINGUP D:/appdata/Work/FILES/Work/sub",
                  "BACKEDUP D:/appdata/Work/FILES/Work/sub",
                  "BACKINGUP D:/appdata/Work/FILES/Work/sub/c.txt",
                  "BACKEDUP D:/appdata/Work/FILES/Work/sub/c.txt"}));
}

} // namespace
} // namespace tvn::ombrel
