/*
 * Exercises a catalogued store end to end: source files under data are backed up through a
 * conveyor, and the tests then compare what the store reports, what the catalogue's rows say and
 * what bytes lie on the disk. Content is decrypted with a separate OpenSSL helper, so a mistake
 * shared by the store's own writing and reading would still show. Small subclasses of the
 * catalogue, the disk driver and the conveyor bring about failures at chosen moments. Most checks
 * rest on new content being numbered from 1 in the order of the backups.
 */
#include "kessaro_adapter/dao/catalog_decorator.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/catalog_file_operator.h"
#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/device_file_dao.h"
#include "kessaro_adapter/dao/sql_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/test_support/openssl_reference.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/temporary_folder.h"

namespace tvn::filedao {
namespace {

using dao::testing::DiskTree;
namespace fs = std::filesystem;

// Exactly sixteen characters, the key length AES-128 needs; the store and the OpenSSL check must
// use the same one.
const std::string kStoreKey = "catalogue key 16";

std::shared_ptr<dao::ICypher> storeCypher() {
    return dao::makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(kStoreKey));
}

// The content an envelope holds, read with OpenSSL alone.
std::string opensslContent(const std::string& stored) {
    return dao::testing::envelopeBody(dao::testing::opensslEcbDecrypt(kStoreKey, stored));
}

// A catalogue whose row removals fail, as a full or locked database would.
class RefusingCatalog : public diskfiledao::SQLFileDriver {
public:
    using SQLFileDriver::SQLFileDriver;
    // Throws before the base class is reached, so a refused removal leaves the row exactly as it
    // was.
    bool removeFile(const std::u16string& path) override {
        if (refuse)
            throw std::runtime_error("database is locked");
        return SQLFileDriver::removeFile(path);
    }
    bool refuse = false;
};

// A disk driver whose renames fail, as on a file another program holds.
class StuckDiskDriver : public diskfiledao::DiskFileDriver {
public:
    // Reports the failure by returning false, not by throwing, so the caller has to look at the
    // result. Other operations still work, which lets a test back files up first and set stuck
    // afterwards.
    bool moveFile(const std::u16string& from, const std::u16string& to) override {
        return stuck ? false : DiskFileDriver::moveFile(from, to);
    }
    bool stuck = false;
};

// A conveyor whose first copies fail the way the test says.
class FailingConveyor : public dao::Conveyor {
public:
    FailingConveyor(std::shared_ptr<dao::IOperator> from, std::shared_ptr<dao::IOperator> to,
                    std::function<void()> failure, int failures)
        : Conveyor(std::move(from), std::move(to), false), failure(std::move(failure)),
          failures(failures) {}
    void copy(const std::u16string& source, const std::u16string& target) override {
        // Recorded before the failure is raised, so the size of copied counts attempts, failed
        // ones included.
        copied.push_back(source);
        // The counter drops on each call: with failures at 1 the first call sees 1 and fails, the
        // second sees 0 and copies. The callback has to throw, since returning from it would let
        // the copy go ahead.
        if (failures-- > 0)
            failure();
        Conveyor::copy(source, target);
        // What the temporary folder held: a file lying there must be no clear copy.
        for (const std::u16string& path : {source, target}) {
            // Read after the copy has finished, when a temporary file is complete whether it was
            // the source or the target. nativeOf must be set before a copy touches this folder, as
            // calling an empty std::function throws.
            if (path.starts_with(u"D:/profile/.tmp/"))
                temporaryBytes += testfiles::ReadWholeFile(nativeOf(path));
        }
    }
    std::function<std::string(const std::u16string&)> nativeOf;
    std::vector<std::u16string> copied;
    std::string temporaryBytes;

private:
    std::function<void()> failure;
    int failures;
};

using KillHere = std::function<void()>;

// A conveyor whose process dies with the new content half written.
class KilledMidCopy : public dao::Conveyor {
public:
    // The base class is initialised first and takes copies of both operators; only then is the
    // second one moved into the member. Moving it into the base as well would leave the member
    // null.
    KilledMidCopy(std::shared_ptr<dao::IOperator> from, std::shared_ptr<dao::IOperator> to,
                  KillHere killHere)
        : Conveyor(from, to, false), to(std::move(to)), killHere(std::move(killHere)) {}
    void copy(const std::u16string&, const std::u16string& target) override {
        // Announces 22 bytes but writes 10, and the kill comes while the stream is still open. No
        // destructor runs in the killed process, so nothing there can finish or tidy up the
        // partial output.
        const auto output = to->getDriver()->openOutputStream(target, 22);
        output->write("a longer a", 10);
        killHere();
    }

private:
    std::shared_ptr<dao::IOperator> to;
    KillHere killHere;
};

// Gives each test a disk of its own on which D:/x and disk.native("x") name the same place. Items
// are looked up by an upper-case id with a closing slash, such as D:/DATA/A.TXT/, while the
// catalogue lists the same file as D:/profile/FILES/D/data/a.txt, with the drive letter as a
// folder and the case kept.
class CatalogDecoratorTest : public ::testing::Test {
protected:
    CatalogDecoratorTest() {
        disk.file("data/a.txt", "alpha content");
        disk.file("data/b.txt", "bravo content");
        disk.file("data/sub/c.txt", "charlie content");
        // Walked here, before the test body runs. A test that later adds or changes a source file
        // builds and walks a new host DAO, so that its items reflect the change.
        host = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
        DiskTree::walk(*host);
    }

    // Builds the whole stack and replaces the members, so calling it again opens the same store
    // afresh. The disk parameter hides the fixture's member of that name. A driver passed in takes
    // the place of the ciphered default, so tests that decrypt the stored bytes leave it out.
    void makeStore(std::shared_ptr<drivers::IFileDriver> disk = nullptr,
                   const std::u16string& base = u"D:/profile/FILES") {
        // Assigned before the decorator is built, so a test can still question this catalogue when
        // the decorator's constructor throws.
        catalog =
            std::make_shared<RefusingCatalog>(u"D:/profile/database.db", u"D:/profile", cypher);
        device = disk ? std::make_shared<diskfiledao::DeviceFileDao>(base, u"SPFS", rule, disk)
                      : std::make_shared<diskfiledao::DeviceFileDao>(base, u"SPFS", rule, false,
                                                                     cypher);
        // The driver has to be fetched before the decorator exists, because the decorator replaces
        // the device's operator with the catalogue's own.
        auto driver =
            std::dynamic_pointer_cast<drivers::IFileDriver>(device->getOperator()->getDriver());
        store = std::make_shared<CatalogDecorator>(device, driver, catalog, u"D:/profile/.tmp");
        DiskTree::walk(*store);
    }

    // Runs the work in a child process on a store of its own and kills the child once
    // the work says so; the store is then opened again.
    void killedWhile(const std::function<void(const KillHere&)>& work) {
        // The child calls makeStore itself, so the work runs on connections opened in that process
        // and not on ones taken over from the parent. An exception in the child is swallowed and
        // ends it without a signal; the assertion below then reports that the kill never took
        // place.
        const bool killed = platform::KillChildWhenItSignals([&](const KillHere& killHere) {
            try {
                makeStore();
                work(killHere);
            } catch (...) {
            }
        });
        ASSERT_TRUE(killed) << "the child ended early";
        // Taken down first, so the old decorator releases its catalogue before the new one
        // registers.
        store.reset();
        makeStore();
    }

    // Null when the device has some other operator, which is how a test can tell whether the
    // decorator has put its own in place.
    std::shared_ptr<CatalogFileOperator> catalogOperator() {
        return std::dynamic_pointer_cast<CatalogFileOperator>(device->getOperator());
    }
    // Made anew on each call, because the store's operator changes whenever makeStore runs.
    std::shared_ptr<dao::Conveyor> conveyor() {
        return std::make_shared<dao::Conveyor>(host->getOperator(), store->getOperator(), false);
    }
    // Uses EXPECT and not ASSERT because GoogleTest's fatal assertions return without a value and
    // so do not compile in a function that returns one.
    dao::BusinessObject backUp(const std::string& id) {
        const auto source = host->findById(id);
        EXPECT_TRUE(source) << id;
        return store->createItem(source, conveyor());
    }
    // Gives the raw bytes as they lie on the disk, still ciphered; opensslContent turns them into
    // the content.
    std::string stored(const std::string& relative) {
        return testfiles::ReadWholeFile(disk.native("profile/FILES/" + relative));
    }
    bool onDisk(const std::string& relative) {
        return fs::exists(disk.native("profile/FILES/" + relative));
    }

    // Declared first and so destroyed last: the DAOs and the catalogue are gone before the disk
    // tree they work on.
    DiskTree disk;
    std::shared_ptr<options::SyncRule> rule = DiskTree::rule({u"D:/data"}, {});
    std::shared_ptr<dao::ICypher> cypher = storeCypher();
    std::shared_ptr<diskfiledao::HostFileDao> host;
    std::shared_ptr<RefusingCatalog> catalog;
    std::shared_ptr<diskfiledao::DeviceFileDao> device;
    std::shared_ptr<CatalogDecorator> store;
};

// A versioned store's file rebuilds its revisions when it loads: a revisions folder the
// catalogue never held is no error, and the file gets its recorded times.
TEST_F(CatalogDecoratorTest, AVersionedStoresFileLoadsItsRecordedTimes) {
    // This time is 14:07:02 UTC on 5 March 2009, the value expected at the end in its compact
    // form. The host DAO is rebuilt below because the fixture walked the file before its time was
    // changed.
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/data/a.txt", 1236262022));
    host = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
    DiskTree::walk(*host);
    catalog = std::make_shared<RefusingCatalog>(u"D:/profile/database.db", u"D:/profile", cypher);
    device = std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
        u"D:/profile/FILES", u"D:/profile/.FILES", u"SPFS", rule, false, cypher, 3);
    auto driver = std::dynamic_pointer_cast<drivers::IFileDriver>(device->getOperator()->getDriver());
    store = std::make_shared<CatalogDecorator>(device, driver, catalog, u"D:/profile/.tmp");
    DiskTree::walk(*store);
    const auto file = std::dynamic_pointer_cast<File>(backUp("D:/DATA/A.TXT/"));
    ASSERT_TRUE(file);
    // Drops what the item holds from the backup, so the time checked next has to be loaded again.
    file->invalidate();
    EXPECT_EQ(file->getLastModificationTimeUtc(), "20090305T140702");
}

TEST_F(CatalogDecoratorTest, ContentIdsMapToFoldersOfFiveHundredFiles) {
    makeStore();
    // The folder is the id divided by 500, padded to eight digits, and the file is the remainder:
    // 123456 gives 246 and 456. 499 and 500 lie on either side of a folder change, and five
    // thousand million does not fit in 32 bits, so a narrowed id would show.
    const struct {
        std::uint64_t id;
        const char16_t* path;
    } cases[] = {
        {0, u"D:/profile/FILES/00000000/0"},
        {499, u"D:/profile/FILES/00000000/499"},
        {500, u"D:/profile/FILES/00000001/0"},
        {123456, u"D:/profile/FILES/00000246/456"},
        {5'000'000'000ull, u"D:/profile/FILES/10000000/0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogOperator()->getPathForId(c.id), c.path) << c.id;
}

TEST_F(CatalogDecoratorTest, TheDecoratedDeviceWorksThroughTheCatalogueWhileItLives) {
    // Compared with a starting count and not with a fixed number, since the registry is reached
    // through a global function and may already hold other drivers.
    const std::size_t before = getOperatorRegistry().driverCount();
    makeStore();
    EXPECT_EQ(store->getDecoratedDao(), device);
    EXPECT_TRUE(catalogOperator());
    EXPECT_EQ(getOperatorRegistry().driverCount(), before + 1);
    EXPECT_TRUE(catalogOperator()->getChildren(u"").empty());
    // The store's base folder stands for itself; numbered paths are for file content.
    EXPECT_EQ(catalogOperator()->getPhysicalPath(u"D:/profile/FILES"), u"D:/profile/FILES");
    EXPECT_TRUE(fs::is_directory(disk.native("profile/.tmp")));
    store.reset();
    EXPECT_EQ(getOperatorRegistry().driverCount(), before);
}

// A run may begin while an older stack, on another catalogue, is still being freed: that
// catalogue joins the run's transaction and goes in the middle of it. The run's own rows
// are then stored by the commit, and none by a rollback.
TEST_F(CatalogDecoratorTest, ACatalogueFreedDuringARunLeavesTheRunsRowsToItsEnding) {
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "commit" : "rollback");
        auto oldCatalog =
            std::make_shared<diskfiledao::SQLFileDriver>(u"D:/old/database.db", u"D:/old", cypher);
        auto oldDevice = std::make_shared<diskfiledao::DeviceFileDao>(u"D:/old/FILES", u"SPFS",
                                                                      rule, false, cypher);
        auto oldStore = std::make_shared<CatalogDecorator>(
            oldDevice,
            std::dynamic_pointer_cast<drivers::IFileDriver>(oldDevice->getOperator()->getDriver()),
            oldCatalog, u"D:/old/.tmp");
        // Noted before the run begins, to show at the end that the run changed nothing in the old
        // catalogue.
        const auto oldRows = oldCatalog->getChildren(u"D:/old");
        makeStore();
        const std::size_t listed = getOperatorRegistry().driverCount();
        getOperatorRegistry().beginAll();
        // Each listed driver has an open transaction at this point, the old catalogue's included,
        // so releasing it below happens in the middle of the run.
        EXPECT_EQ(getOperatorRegistry().openCount(), listed);
        // Three owners hold the old catalogue: the decorator, the operator it set on the device,
        // and this test. Dropping the decorator takes the driver off the registry; dropping the
        // other two as well lets the catalogue itself go while the run is open.
        oldStore.reset();
        oldDevice.reset();
        oldCatalog.reset();
        EXPECT_EQ(getOperatorRegistry().driverCount(), listed - 1);
        backUp("D:/DATA/A.TXT/");
        backUp("D:/DATA/SUB/C.TXT/");
        if (commits)
            getOperatorRegistry().commitAll();
        else
            getOperatorRegistry().rollbackAll();
        EXPECT_EQ(getOperatorRegistry().openCount(), 0u);
        // Read through a connection of its own: only what was committed.
        diskfiledao::SQLFileDriver reader(u"D:/profile/database.db", u"D:/profile", cypher);
        // The loop variable is the expected answer: rows are found after a commit and absent after
        // a rollback.
        EXPECT_EQ(reader.find(u"D:/profile/FILES/D/data/a.txt"), commits);
        EXPECT_EQ(reader.find(u"D:/profile/FILES/D/data/sub/c.txt"), commits);
        diskfiledao::SQLFileDriver old(u"D:/old/database.db", u"D:/old", cypher);
        EXPECT_EQ(old.getChildren(u"D:/old"), oldRows);
        // The stack is dropped and both folders deleted, so the second pass starts from an empty
        // store and not from rows the first one committed.
        store.reset();
        device.reset();
        catalog.reset();
        fs::remove_all(disk.native("profile"));
        fs::remove_all(disk.native("old"));
    }
}

// A leftover copy is a plain file named with eight digits, a T and six digits. The others each
// miss by one thing: a letter among the digits, a seventh digit at the end, an unrelated name, or
// a folder where a file is expected.
TEST_F(CatalogDecoratorTest, OpeningRemovesOnlyTheTemporaryCopiesAStoppedRunLeft) {
    disk.file("profile/.tmp/20261217T074500", "left by a killed run");
    disk.file("profile/.tmp/notes.txt", "someone else's");
    disk.file("profile/.tmp/2026121xT074500", "not a copy's name");
    disk.file("profile/.tmp/20261217T0745000", "not a copy's name");
    disk.folder("profile/.tmp/20261217T074501");
    makeStore();
    EXPECT_FALSE(fs::exists(disk.native("profile/.tmp/20261217T074500")));
    for (const char* kept : {"notes.txt", "2026121xT074500", "20261217T0745000", "20261217T074501"})
        EXPECT_TRUE(fs::exists(disk.native(std::string("profile/.tmp/") + kept))) << kept;
}

// The catalogue keeps paths relative to the profile folder; a store outside it would be
// listed under wrong paths.
TEST_F(CatalogDecoratorTest, AStoreOutsideTheCatalogueFolderIsRefused) {
    // The second base begins with the same text as D:/profile but is a sibling folder, so
    // comparing bare prefixes would let it through. The third is the parent of the catalogue's
    // folder, not something below it.
    for (const char16_t* base : {u"D:/backup/FILES", u"D:/profile2/FILES", u"D:/"}) {
        EXPECT_THROW(makeStore(nullptr, base), std::invalid_argument) << tools::toUtf8(base);
        // A refused store must not leave a row for its base folder in the catalogue.
        EXPECT_FALSE(catalog->find(base)) << tools::toUtf8(base);
    }
    EXPECT_NO_THROW(makeStore(nullptr, u"D:/profile/FILES"));
}

TEST_F(CatalogDecoratorTest, BackedUpFilesAreNumberedCipheredContentWithNoNameInClear) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    backUp("D:/DATA/B.TXT/");
    // Ids start at 1 in an empty store, so the first file is 00000000/1 and the second 00000000/2.
    const std::string first = stored("00000000/1");
    // The plain envelope starts with the content's length, 13, and a space, filled up with $
    // signs; three more come before the content. That makes 16 + 3 + 13 = 32 bytes, two whole AES
    // blocks.
    EXPECT_EQ(dao::testing::opensslEcbDecrypt(kStoreKey, first),
              "13 $$$$$$$$$$$$$" + std::string(3, '$') + "alpha content");
    EXPECT_EQ(opensslContent(stored("00000000/2")), "bravo content");
    // The source's folders exist as rows only; no folder for the drive is made on the disk.
    EXPECT_FALSE(onDisk("D"));

    const std::string database = testfiles::ReadWholeFile(disk.native("profile/database.db"));
    for (const char* clear : {"a.txt", "data", "alpha"})
        EXPECT_EQ(database.find(clear), std::string::npos) << clear;

    // A fresh stack over the same store walks and reads what was stored.
    store.reset();
    makeStore();
    EXPECT_EQ(DiskTree::walk(*store),
              (std::vector<std::string>{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B.TXT/"}));
    const auto a = std::dynamic_pointer_cast<File>(store->findById("D:/DATA/A.TXT/"));
    ASSERT_TRUE(a);
    // The length of the content, not the 32 bytes its envelope takes on the disk.
    EXPECT_EQ(a->getFileSize(), 13u);
    EXPECT_EQ(store->getLocalPath(a), u"D:/profile/FILES/00000000/1");
}

TEST_F(CatalogDecoratorTest, RemovingAFileRemovesItsContentAndItsRowTogether) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    const auto b = backUp("D:/DATA/B.TXT/");
    const std::u16string uri = u"D:/profile/FILES/D/data/b.txt";

    // A row that cannot go keeps its content.
    catalog->refuse = true;
    // The error reaches the caller, and the content is back under its own number: neither a
    // missing file nor one left under the .removing name is accepted.
    EXPECT_THROW(store->deleteItem(b), std::runtime_error);
    EXPECT_TRUE(onDisk("00000000/2"));
    EXPECT_TRUE(catalog->find(uri));
    EXPECT_FALSE(onDisk("00000000/2.removing"));

    catalog->refuse = false;
    store->deleteItem(b);
    EXPECT_FALSE(onDisk("00000000/2"));
    EXPECT_FALSE(catalog->find(uri));
    EXPECT_TRUE(onDisk("00000000/1"));
    EXPECT_FALSE(store->findById("D:/DATA/B.TXT/"));
}

// Inside a transaction the content of a removed row goes only once the removal is
// committed: a rollback brings the rows back, and they must find their content.
TEST_F(CatalogDecoratorTest, ContentOfRowsRemovedInATransactionGoesOnlyWithTheCommit) {
    disk.file("data/d.txt", "delta content");
    // Needed because the fixture walked the source before d.txt existed.
    host = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
    DiskTree::walk(*host);
    makeStore();
    const auto a = backUp("D:/DATA/A.TXT/");
    backUp("D:/DATA/SUB/C.TXT/");
    const auto b = backUp("D:/DATA/B.TXT/");
    const std::u16string bUri = u"D:/profile/FILES/D/data/b.txt";
    // Backed up third, so it has id 3; a.txt has 1 and sub/c.txt has 2.
    ASSERT_EQ(catalogOperator()->getPhysicalPath(bUri), u"D:/profile/FILES/00000000/3");

    auto transaction = catalog->beginTransaction();
    transaction->begin();
    store->deleteItem(b);
    // Removing the folder takes c.txt with it, so ids 2 and 3 both lose their rows within the
    // transaction.
    store->deleteItem(store->findById("D:/DATA/SUB/"));
    // The highest ids are free again inside the transaction: a new row must not take one.
    backUp("D:/DATA/D.TXT/");
    // Were 2 or 3 given out again, the new content would overwrite what the rollback is about to
    // bring back. d.txt therefore gets 4, though the highest id still in a row is 1.
    EXPECT_EQ(catalogOperator()->getPhysicalPath(u"D:/profile/FILES/D/data/d.txt"),
              u"D:/profile/FILES/00000000/4");
    transaction->rollback();

    EXPECT_TRUE(catalog->find(bUri));
    EXPECT_EQ(catalogOperator()->getPhysicalPath(bUri), u"D:/profile/FILES/00000000/3");
    EXPECT_EQ(opensslContent(stored("00000000/3")), "bravo content");
    EXPECT_EQ(opensslContent(stored("00000000/2")), "charlie content");
    EXPECT_EQ(opensslContent(stored("00000000/1")), "alpha content");

    // The same object starts a second transaction. This time the content is still there after the
    // removal and goes with the commit, while 00000000/3, whose row was not removed, stays.
    transaction->begin();
    store->deleteItem(a);
    EXPECT_TRUE(onDisk("00000000/1"));
    transaction->commit();
    EXPECT_FALSE(catalog->find(u"D:/profile/FILES/D/data/a.txt"));
    EXPECT_FALSE(onDisk("00000000/1"));
    EXPECT_TRUE(onDisk("00000000/3"));
}

// A process killed in the middle of a change leaves the old content or the new one, with
// its row, and a catalogue that opens.
TEST_F(CatalogDecoratorTest, AProcessKilledMidChangeLeavesEveryStoredFileReadable) {
    disk.file("data/a.txt", "alpha content");
    makeStore();
    backUp("D:/DATA/A.TXT/");
    backUp("D:/DATA/B.TXT/");
    // The lambdas run in the child after it has called makeStore, so the store and catalog they
    // reach through this are the child's own.
    const struct {
        const char* what;
        std::function<void(const KillHere&)> work;
    } cases[] = {
        {"an update half written",
         [this](const KillHere& killHere) {
             const auto a = store->findById("D:/DATA/A.TXT/");
             store->updateItem(host->findById("D:/DATA/A.TXT/"), a,
                               std::make_shared<KilledMidCopy>(host->getOperator(),
                                                               store->getOperator(), killHere));
         }},
        {"removals inside an open transaction",
         [this](const KillHere& killHere) {
             auto transaction = catalog->beginTransaction();
             transaction->begin();
             store->deleteItem(store->findById("D:/DATA/B.TXT/"));
             store->deleteItem(store->findById("D:/DATA/A.TXT/"));
             killHere();
         }},
    };
    for (const auto& c : cases) {
        // Both cases work on the same disk, one after the other, so the second also relies on the
        // first having left the store whole.
        killedWhile(c.work);
        EXPECT_EQ(DiskTree::walk(*store),
                  (std::vector<std::string>{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B.TXT/"}))
            << c.what;
        EXPECT_EQ(opensslContent(stored("00000000/1")), "alpha content") << c.what;
        EXPECT_EQ(opensslContent(stored("00000000/2")), "bravo content") << c.what;
        EXPECT_EQ(catalogOperator()->getFileInfo(u"D:/profile/FILES/D/data/a.txt").size, 13u)
            << c.what;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk.native("profile/FILES/00000000")))
            names.insert(entry.path().filename().string());
        // An exact match: a half-written file or one set aside for removal must be gone once the
        // store has been opened again.
        EXPECT_EQ(names, (std::set<std::string>{"1", "2"})) << c.what;
    }
}

// A disk that fills up under the update: the update fails and the old content stays.
TEST_F(CatalogDecoratorTest, AnUpdateThatFillsTheDiskFailsAndKeepsTheOldContent) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    // 300,000 bytes of content against a limit of 100,000: the update cannot write its new file in
    // full, which stands in for a full disk.
    disk.file("data/a.txt", std::string(300'000, 'A'));
    auto fresh = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
    DiskTree::walk(*fresh);
    // 0 means an exception stopped the work and 1 that the update went through. The store is
    // opened inside, so it too works under the limit.
    const int outcome = platform::RunWithFileSizeLimit(100'000, [&] {
        try {
            makeStore();
            store->updateItem(
                fresh->findById("D:/DATA/A.TXT/"), store->findById("D:/DATA/A.TXT/"),
                std::make_shared<dao::Conveyor>(fresh->getOperator(), store->getOperator(), false));
        } catch (const std::exception&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(outcome, 0) << "the update did not fail";
    // Opened again without the limit, to judge what is left on the disk and not what the failed
    // stack remembers. The row's size must still be 13, and the temporary folder must be empty.
    store.reset();
    makeStore();
    EXPECT_EQ(opensslContent(stored("00000000/1")), "alpha content");
    EXPECT_EQ(catalogOperator()->getFileInfo(u"D:/profile/FILES/D/data/a.txt").size, 13u);
    EXPECT_TRUE(fs::is_empty(disk.native("profile/.tmp")));
}

// A content folder that is a link would have content written and removed at its other end.
TEST_F(CatalogDecoratorTest, AContentFolderThatIsALinkIsNeverWrittenOrEmptiedThroughIt) {
    makeStore();
    const auto a = backUp("D:/DATA/A.TXT/");
    // The names are chosen to collide: 1 is the content of a.txt, which the removal aims at, and 2
    // is the number the next backup would take. Following the link would thus delete or overwrite
    // one of these two files.
    disk.file("outside/1", "someone else's");
    disk.file("outside/2", "someone else's");
    fs::remove_all(disk.native("profile/FILES/00000000"));
    fs::create_directory_symlink(disk.native("outside"), disk.native("profile/FILES/00000000"));

    EXPECT_THROW(backUp("D:/DATA/B.TXT/"), std::exception);
    // The refusals hold for the rows too: the failed backup adds none, and the failed removal
    // keeps the one it had.
    EXPECT_FALSE(catalog->find(u"D:/profile/FILES/D/data/b.txt"));
    EXPECT_THROW(store->deleteItem(a), std::exception);
    EXPECT_TRUE(catalog->find(u"D:/profile/FILES/D/data/a.txt"));
    for (const char* name : {"1", "2"})
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native(std::string("outside/") + name)),
                  "someone else's")
            << name;
}

TEST_F(CatalogDecoratorTest, ContentThatCannotBeRemovedKeepsItsRow) {
    auto stuck = std::make_shared<StuckDiskDriver>();
    makeStore(stuck);
    const auto a = backUp("D:/DATA/A.TXT/");
    ASSERT_TRUE(onDisk("00000000/1"));
    // Set after the backup, so that the renames fail during the removal alone. Deleting relies on
    // a rename, so with that refused the content stays in place.
    stuck->stuck = true;
    // No exception is expected here, unlike when the catalogue refuses: the item simply stays,
    // with its content, its row and its entry in the store.
    store->deleteItem(a);
    EXPECT_TRUE(onDisk("00000000/1"));
    EXPECT_TRUE(catalog->find(u"D:/profile/FILES/D/data/a.txt"));
    EXPECT_TRUE(store->findById("D:/DATA/A.TXT/"));
}

TEST_F(CatalogDecoratorTest, RemovingAFolderRemovesTheContentOfEveryFileBelow) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    backUp("D:/DATA/SUB/C.TXT/");
    ASSERT_TRUE(onDisk("00000000/1") && onDisk("00000000/2"));
    store->deleteItem(store->findById("D:/DATA/"));
    EXPECT_FALSE(catalog->find(u"D:/profile/FILES/D/data"));
    EXPECT_FALSE(catalog->find(u"D:/profile/FILES/D/data/sub/c.txt"));
    EXPECT_FALSE(onDisk("00000000/1"));
    EXPECT_FALSE(onDisk("00000000/2"));
}

TEST_F(CatalogDecoratorTest, MovingAFileChangesOnlyItsRow) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    const auto files = catalogOperator();
    ASSERT_TRUE(
        files->moveFile(u"D:/profile/FILES/D/data/a.txt", u"D:/profile/FILES/D/data/z.txt"));
    // The id stays with the row, so the new path leads to the same numbered file and no content is
    // rewritten.
    EXPECT_EQ(files->getPhysicalPath(u"D:/profile/FILES/D/data/z.txt"),
              u"D:/profile/FILES/00000000/1");
    // A path without a row throws; it does not give back a path that leads nowhere.
    EXPECT_THROW(files->getPhysicalPath(u"D:/profile/FILES/D/data/a.txt"), std::invalid_argument);
}

TEST_F(CatalogDecoratorTest, AStopPassesOnAndOtherFailuresRetryFromATemporaryCopy) {
    makeStore();
    const auto files = catalogOperator();
    const std::u16string target = u"D:/profile/FILES/D/data/a.txt";
    // One failure is allowed for, so a second attempt would have succeeded. The single entry in
    // copied is what shows that the stop was not retried.
    auto stopping = std::make_shared<FailingConveyor>(
        host->getOperator(), store->getOperator(),
        [] { throw tools::FileException("operation stopped", tools::kOperationStopped); }, 1);
    try {
        files->createFile(stopping, u"D:/data/a.txt", target);
        ADD_FAILURE();
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kOperationStopped);
    }
    EXPECT_EQ(stopping->copied.size(), 1u);

    auto flaky = std::make_shared<FailingConveyor>(
        host->getOperator(), store->getOperator(), [] { throw std::runtime_error("locked"); }, 1);
    // Drops the leading D:/ of three characters, as native takes paths relative to the disk's
    // root.
    flaky->nativeOf = [this](const std::u16string& path) {
        return disk.native(tools::toUtf8(path.substr(3)));
    };
    files->createFile(flaky, u"D:/data/a.txt", target);
    // The first attempt failed and the second went through. Bytes read from the temporary folder
    // show that the retry passed through it, and the search for alpha that the copy lying there
    // was not in clear.
    ASSERT_EQ(flaky->copied.size(), 2u);
    ASSERT_FALSE(flaky->temporaryBytes.empty());
    EXPECT_EQ(flaky->temporaryBytes.find("alpha"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(disk.native("profile/.tmp")));
    EXPECT_EQ(files->getFileInfo(target).size, 13u);
    // Still number 1: the create that was stopped earlier did not use up an id.
    const std::string content = stored("00000000/1");
    EXPECT_EQ(opensslContent(content), "alpha content");
}

TEST_F(CatalogDecoratorTest, AnUpdateKeepsTheIdAndAStoppedOneIsNotRetried) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    disk.file("data/a.txt", "a longer alpha content");
    // With digests, so the row's digest can be seen to follow the content.
    auto fresh = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, true, false);
    DiskTree::walk(*fresh);
    const auto source = fresh->findById("D:/DATA/A.TXT/");
    const auto target = store->findById("D:/DATA/A.TXT/");
    ASSERT_TRUE(source && target);

    auto stopping = std::make_shared<FailingConveyor>(
        fresh->getOperator(), store->getOperator(),
        [] { throw tools::FileException("operation stopped", tools::kOperationStopped); }, 1);
    // Here the stop does not come out as an exception, as it does from createFile; the number of
    // attempts and the untouched content show that the update was given up.
    store->updateItem(source, target, stopping);
    EXPECT_EQ(stopping->copied.size(), 1u);
    EXPECT_EQ(opensslContent(stored("00000000/1")), "alpha content");

    store->updateItem(
        source, target,
        std::make_shared<dao::Conveyor>(fresh->getOperator(), store->getOperator(), false));
    // Same file number as before, so the update replaced the content without a new id. The new
    // text has 22 characters, which the row's size has to follow along with its digest.
    EXPECT_EQ(opensslContent(stored("00000000/1")), "a longer alpha content");
    const drivers::FileAttributes row =
        catalogOperator()->getFileInfo(u"D:/profile/FILES/D/data/a.txt");
    EXPECT_EQ(row.size, 22u);
    EXPECT_EQ(row.md5, tools::computeMd5("a longer alpha content"));
}

TEST_F(CatalogDecoratorTest, ACopyThatFailsLeavesNoRowBehind) {
    makeStore();
    backUp("D:/DATA/A.TXT/");
    const auto files = catalogOperator();
    files->copyFile(u"D:/profile/FILES/D/data/a.txt", u"D:/profile/FILES/D/data/copy.txt");
    const std::u16string copy = files->getPhysicalPath(u"D:/profile/FILES/D/data/copy.txt");
    // A copy has content of its own under the next free number, so the two files do not depend on
    // each other.
    EXPECT_EQ(copy, u"D:/profile/FILES/00000000/2");
    EXPECT_EQ(opensslContent(stored("00000000/2")), "alpha content");

    // Takes the source's content away but leaves its row, so the copy fails when it comes to the
    // bytes and not when it looks up the path.
    fs::remove(disk.native("profile/FILES/00000000/1"));
    EXPECT_THROW(
        files->copyFile(u"D:/profile/FILES/D/data/a.txt", u"D:/profile/FILES/D/data/lost.txt"),
        std::exception);
    EXPECT_FALSE(files->find(u"D:/profile/FILES/D/data/lost.txt"));
}

} // namespace
} // namespace tvn::filedao
