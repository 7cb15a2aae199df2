/*
 * Runs dropped-items actions against a vault DAO over a disk tree and checks three outcomes: the
 * events queued, the transactions begun and committed, and the files copied. The fixture registers
 * a recording catalogue for the length of a test, and helpers build the vault, the dropped files
 * and a short text form of the events. Tests that need a failure pass a driver whose copy throws,
 * or register a second catalogue whose commit throws. Reading the events drains the queue, so a
 * later read in the same test sees just what was posted since.
 */
#include "kessaro_adapter/sync_engine/vault_drop.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

using dao::testing::DiskTree;
using Lines = std::vector<std::string>;

// Records the transaction calls in one list shared by its transactions, so that a test sees their
// order across the whole run. A transaction keeps a plain reference to that list, so the driver
// has to outlive it.
class CommitLog : public drivers::ITransactionalDriver {
public:
    bool isTransactional() const override { return true; }
    std::shared_ptr<drivers::ITransaction> beginTransaction() override {
        class Logged : public drivers::ITransaction {
        public:
            explicit Logged(Lines& log) : log(log) {}
            void begin() override { log.push_back("begin"); }
            void rollback() override { log.push_back("rollback"); }
            void commit() override { log.push_back("commit"); }
            Lines& log;
        };
        return std::make_shared<Logged>(log);
    }
    Lines log;
};

// A catalogue whose commit number `failing` (from 1) fails as a full disk fails it.
class FailingCommitLog : public CommitLog {
public:
    // The count starts at 1, so 1 fails the first commit of the run and 2 the second.
    explicit FailingCommitLog(int failing) : failing(failing) {}
    std::shared_ptr<drivers::ITransaction> beginTransaction() override {
        class Failing : public drivers::ITransaction {
        public:
            explicit Failing(FailingCommitLog& owner) : owner(owner) {}
            void begin() override {}
            void rollback() override {}
            void commit() override {
                // Counted in the driver because each commit belongs to a new transaction object; a
                // count kept in the transaction would never pass 1.
                if (++owner.commits == owner.failing)
                    throw tools::FileException("Failed to write to destination", u"D:/vault",
                                               tools::kDiskFull);
            }
            FailingCommitLog& owner;
        };
        return std::make_shared<Failing>(*this);
    }
    int failing;
    int commits = 0;
};

// Fails at the copy itself, so a run gets as far as announcing its first item before the error.
class ReadOnlyVault : public diskfiledao::DiskFileDriver {
public:
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        throw tools::FileException("Failed to copy file", source, target, 30);
    }
};

// Differs from the driver above in the code it throws; the 28 must come back as the reason code in
// the end event.
class FullVault : public diskfiledao::DiskFileDriver {
public:
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        throw tools::FileException("Failed to copy file", source, target, 28);
    }
};

class VaultDropTest : public ::testing::Test {
protected:
    // The folder goes on the disk before vault() registers it with the DAO; the catalogue is
    // registered here so that runs in the test body find it.
    VaultDropTest() {
        // The vault holds a folder of the profile's name, made with its stack.
        disk.folder("vault/WORK");
        filedao::getOperatorRegistry().add(catalogue);
    }
    // The registry outlives the fixture, so a catalogue left in it would still be there for the
    // next test.
    ~VaultDropTest() override { filedao::getOperatorRegistry().remove(catalogue); }

    // Without a driver the DAO is built through its other constructor; tests that need a failing
    // copy pass their own.
    std::shared_ptr<filedao::IFileDao> vault(std::shared_ptr<drivers::IFileDriver> driver = nullptr) {
        auto rule = DiskTree::rule({}, {});
        std::shared_ptr<filedao::IFileDao> dao;
        if (driver)
            dao = std::make_shared<diskfiledao::CellarinDeviceFileDao>(u"D:/vault", u"", u"SPFS",
                                                                       rule, driver, 0);
        else
            dao = std::make_shared<diskfiledao::CellarinDeviceFileDao>(u"D:/vault", u"", u"SPFS",
                                                                       rule, false, nullptr, 0);
        // As the vault's stack registers it for the profile.
        dao->newFolderBo(u"D:/vault/WORK", dao->findById(""));
        return dao;
    }
    // Writes the source files anew on each call, so a second drop(1, ...) replaces the content of
    // the same D:/drop/f10000. Counting from 10000 keeps the names equally long, so their name
    // order is also their number order.
    CellarinDroppedItemsAction::DroppedItems drop(int files, const std::string& content = "x") {
        std::vector<std::string> paths;
        for (int i = 0; i < files; ++i) {
            const std::string name = "drop/f" + std::to_string(10000 + i);
            disk.file(name, content);
            paths.push_back("D:/" + name);
        }
        return {{"D:/drop", paths}};
    }
    // Item events as "STATUS id", the others by type (sync_end with its status).
    Lines events() {
        // The offsets skip the tags: 8 characters for "<status>", 4 for "<id>". An event with
        // status BACKEDUP and id WORK/F10000/ becomes "BACKEDUP WORK/F10000/". The id is tested
        // first because item events carry a status too.
        Lines result;
        for (const auto& text : events::testing::drain(*queue)) {
            const auto status = text.find("<status>");
            const auto id = text.find("<id>");
            if (id != std::string::npos)
                result.push_back(text.substr(status + 8, text.find("</status>") - status - 8) + " " +
                                 text.substr(id + 4, text.find("</id>") - id - 4));
            else if (status != std::string::npos)
                result.push_back("end " + text.substr(status + 8, text.find("</status>") - status - 8));
            else
                result.push_back(text);
        }
        return result;
    }

    // Members are built before the constructor body runs, which already needs the disk and the
    // catalogue.
    DiskTree disk;
    std::shared_ptr<CommitLog> catalogue = std::make_shared<CommitLog>();
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
};

// Each copy is synced to the disk, so the run is cut every 10 items here rather than every
// 1000: 25 items stand for 2,500.
TEST_F(VaultDropTest, ADropOf25ItemsInCutsOf10CommitsTwiceOnTheWayAndOnceAtTheEnd) {
    // One dropped folder: itself and its 24 files.
    for (int i = 0; i < 24; ++i)
        disk.file("drop/box/f" + std::to_string(10000 + i), "x");
    CellarinDroppedItemsAction action("WORK/", vault(), {{"D:/drop", {"D:/drop/box"}}}, queue, 10);
    action.execute();
    // Items 1 to 10 and 11 to 20 fill two cuts; the last 5 are committed at the end.
    EXPECT_EQ(catalogue->log, (Lines{"begin", "commit", "begin", "commit", "begin", "commit"}));
    const Lines seen = events();
    // The begin and end events, plus two for each of the 25 items: 52 in all.
    ASSERT_EQ(seen.size(), 2u + 2u * 25u);
    EXPECT_EQ(seen.front(), "<event type=\"sync_begin\" />");
    EXPECT_EQ(seen[1], "BACKINGUP WORK/BOX/");
    // Indexes 1 and 2 belong to the folder, 3 and 4 to its first file. Ids are in upper case,
    // while the copy on the disk keeps the case of its source.
    EXPECT_EQ(seen[4], "BACKEDUP WORK/BOX/F10000/");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("vault/WORK/box/f10023")), "x");
    EXPECT_EQ(seen.back(), "end COMPLETE");
    EXPECT_TRUE(action.isFinished());
}

TEST_F(VaultDropTest, ADroppedFileAlreadyInTheVaultIsOverwritten) {
    CellarinDroppedItemsAction("WORK/", vault(), drop(1, "first"), queue).execute();
    CellarinDroppedItemsAction("WORK/", vault(), drop(1, "second"), queue).execute();
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("vault/WORK/f10000")), "second");
    // Both runs post to the same undrained queue, so the two successful copies are counted
    // together.
    const auto texts = events();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "BACKEDUP WORK/F10000/"), 2);
}

TEST_F(VaultDropTest, AStopEndsTheRunAfterTheCurrentItemAsInterrupted) {
    auto action = std::make_shared<CellarinDroppedItemsAction>("WORK/", vault(), drop(10), queue);
    class StopAtThird : public events::IObserver<events::EventQueueMsg> {
    public:
        explicit StopAtThird(CellarinDroppedItemsAction& action) : action(action) {}
        void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
            // Stops while the third item is being announced, before its copy is reported, to show
            // that an item already begun is still finished.
            if (events::testing::xmlOf(*message->getEvent()).find("BACKINGUP") != std::string::npos &&
                ++seen == 3)
                action.stop();
        }
        CellarinDroppedItemsAction& action;
        int seen = 0;
    };
    queue->addObserver(std::make_shared<StopAtThird>(*action));
    action->execute();
    const Lines seen = events();
    EXPECT_EQ(Lines(seen.end() - 3, seen.end()),
              (Lines{"BACKINGUP WORK/F10002/", "BACKEDUP WORK/F10002/", "end INTERRUPTED"}));
    // One begin, two events for each of the three items, one end; the other seven items leave no
    // trace.
    EXPECT_EQ(seen.size(), 1u + 6u + 1u);
    // Three items are far below the default cut of 1000, so the one commit is the closing one: a
    // stop keeps what was copied.
    EXPECT_EQ(catalogue->log, (Lines{"begin", "commit"}));
}

TEST_F(VaultDropTest, AReadOnlyVaultEndsTheRunAfterTheCommitAndTheEndEvent) {
    CellarinDroppedItemsAction action("WORK/", vault(std::make_shared<ReadOnlyVault>()), drop(3), queue);
    // The exception leaves execute() only after the end event and the commit, which the checks
    // below find in place.
    EXPECT_THROW(action.execute(), tools::SerializableException);
    // Ended at its first item, the run is not complete.
    EXPECT_EQ(events(), (Lines{"<event type=\"sync_begin\" />", "BACKINGUP WORK/F10000/",
                               "ERROR WORK/F10000/", "end INTERRUPTED"}));
    EXPECT_EQ(catalogue->log, (Lines{"begin", "commit"}));
    EXPECT_TRUE(action.isFinished());

    // The first run's events are drained by now, so the check sees this run alone. A drop with no
    // items still posts its begin and end.
    CellarinDroppedItemsAction empty("WORK/", vault(), {}, queue);
    empty.execute();
    EXPECT_EQ(events(), (Lines{"<event type=\"sync_begin\" />", "end COMPLETE"}));
}

// A full vault ends the drop at the item it could not hold, and the end names the full disk.
TEST_F(VaultDropTest, AFullVaultEndsTheRunInterruptedWithTheDiskFullReason) {
    CellarinDroppedItemsAction action("WORK/", vault(std::make_shared<FullVault>()), drop(3),
                                      queue);
    EXPECT_THROW(action.execute(), tools::SerializableException);
    // Drained directly, because events() would cut the reason out of the end event.
    const std::vector<std::string> texts = events::testing::drain(*queue);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("<status>INTERRUPTED</status>"), std::string::npos) << texts.back();
    EXPECT_NE(texts.back().find("<reason code=\"28\">There is not enough free space"),
              std::string::npos)
        << texts.back();
    // The full disk is named in a single event of the run, not once for each remaining file.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.find("ERROR_DISK_FULL") != std::string::npos;
                            }),
              1);
}

// A commit that fails, on the way or at the end, leaves the copies it should have kept
// unsure: the run is not complete.
TEST_F(VaultDropTest, ACommitThatFailsEndsTheRunNotComplete) {
    // With 15 items in cuts of 10, commit 1 comes after the tenth item and commit 2 after the last
    // five.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        auto failingLog = std::make_shared<FailingCommitLog>(failing);
        filedao::getOperatorRegistry().add(failingLog);
        CellarinDroppedItemsAction action("WORK/", vault(), drop(15), queue, 10);
        // The test accepts a throw or a normal return; if execute() throws, the code must be the
        // disk-full one, and in both cases the end event must report the interruption.
        try {
            action.execute();
        } catch (const tools::SerializableException& error) {
            EXPECT_EQ(error.getCode(), tools::kDiskFull);
        }
        // Removed before the assertions, since a failing ASSERT leaves the test at once and would
        // keep this catalogue registered.
        filedao::getOperatorRegistry().remove(failingLog);
        const Lines seen = events();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), "end INTERRUPTED");
        EXPECT_TRUE(action.isFinished());
    }
}

} // namespace
} // namespace tvn::app
