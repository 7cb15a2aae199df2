/*
 * The tests run the copy and delete engines against a store built on a temporary disk, then check
 * both what the host was told and what is on disk. The fixture backs up a small tree; a test
 * builds an engine, pushes it on the shared action queue, runs the queue and drains the event
 * summaries. Draining leaves the shared event queue empty, so one test can restore several times
 * and compare each run alone. Some tests pass in a factory that stops the engine, throws or
 * watches the copies, which places the disturbance at a chosen item.
 */
#include "kessaro_adapter/live/restore_engines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/device_file_dao.h"
#include "kessaro_adapter/live/delete_actions.h"
#include "kessaro_adapter/live/test_support/restore_store.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "platform/files/replacing_file.h"
#include "platform/files/test_support/status_failures.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/tree_differences.h"

namespace tvn::restore::basicfs {
namespace {

using Texts = std::vector<std::string>;
using testing::RestoreStore;

// 2009-03-05 14:07:02 UTC.
constexpr std::int64_t kRestoreTime = 1236262022;

// Gives whole seconds only, and -1 when the path cannot be read. As -1 is also a real time, one
// second before 1970, the test of such times compares the trees instead.
std::int64_t modificationTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

// Stops its engine while it makes its nth action.
class StoppingFactory : public ICopyActionFactory {
public:
    explicit StoppingFactory(std::size_t nth) : nth(nth) {}
    std::shared_ptr<actions::IAction> createAction(std::shared_ptr<events::EventQueue> queue,
                                                   dao::BusinessObject item, std::shared_ptr<dao::IDao> dao,
                                                   const std::string& target,
                                                   const std::u16string& parent) override {
        // Counts from one and stops before the action is made, so the nth item still gets its
        // action back. With nth 2 on src/docs the first call is for docs and the second, for
        // a.txt, stops the engine.
        if (++made == nth)
            engine->stop();
        return real.createAction(std::move(queue), std::move(item), std::move(dao), target, parent);
    }

    std::size_t nth;
    std::size_t made = 0;
    // Not owned, and set after construction because the engine's constructor already needs the
    // factory. It must be set before the nth action is asked for.
    engine::IEngine* engine = nullptr;
    FileSystemCopyActionFactory real;
};

// Fails as a store that cannot be read while walking.
class ThrowingFactory : public ICopyActionFactory {
public:
    std::shared_ptr<actions::IAction> createAction(std::shared_ptr<events::EventQueue>, dao::BusinessObject,
                                                   std::shared_ptr<dao::IDao>, const std::string&,
                                                   const std::u16string&) override {
        // Thrown at the first item, so the walk fails with nothing queued for copying.
        throw std::runtime_error("Failed to access folder");
    }
};

// Makes the real actions; each file's copy is watched: how many run at once, and, from the
// stopAt-th copy begun on, a stop of the engine. The first copy waits, with a deadline, for
// a second one to run beside it.
class WatchingFactory : public ICopyActionFactory {
public:
    std::shared_ptr<actions::IAction> createAction(std::shared_ptr<events::EventQueue> queue,
                                                   dao::BusinessObject item, std::shared_ptr<dao::IDao> dao,
                                                   const std::string& target,
                                                   const std::u16string& parent) override {
        // Has to be asked before the next statement moves the item away. Folder actions are
        // returned unwrapped, so the counters count file copies alone.
        const bool file = filedao::objectAs<filedao::File>(item.get()) != nullptr;
        auto action = real.createAction(std::move(queue), std::move(item), std::move(dao), target, parent);
        if (!file)
            return action;
        // The action keeps a reference to this factory and uses it when it executes, so the
        // factory has to live until the queue has run. The tests hold it in a local pointer.
        return std::make_shared<Watched>(std::move(action), *this);
    }

    // The counters are atomic because copies on several threads change them at the same time.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> begun{0};
    // Zero means no stop, since the first copy begun already has number one. Set it, and the
    // engine, before the queue runs: neither is guarded against other threads.
    int stopAt = 0;
    engine::IEngine* engine = nullptr;

private:
    class Watched : public actions::IAction {
    public:
        Watched(std::shared_ptr<actions::IAction> action, WatchingFactory& watch)
            : action(std::move(action)), watch(watch) {}
        void execute() override {
            const int now = ++watch.running;
            // Raises the maximum without a lock. A failed exchange reloads seen: with now 2 and
            // seen 1, if another copy stored 3 first, seen becomes 3 and the loop ends without
            // lowering it.
            for (int seen = watch.most.load(); now > seen && !watch.most.compare_exchange_weak(seen, now);) {
            }
            // Each copy draws its own number, so just one is the first and at most one stops the
            // engine.
            const int order = ++watch.begun;
            if (order == watch.stopAt)
                watch.engine->stop();
            // Without this wait the first copy could end before a second began, and the test's
            // lower bound of two would hang on scheduling. It looks at the maximum, not at the
            // running count, so a second copy that came and went still releases it. If copies ran
            // one by one, the deadline would turn a hang into a failed check.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (order == 1 && watch.most.load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            action->execute();
            --watch.running;
        }

    private:
        std::shared_ptr<actions::IAction> action;
        WatchingFactory& watch;
    };

    FileSystemCopyActionFactory real;
};

class RestoreEngineTest : public ::testing::Test {
protected:
    // The two files under docs differ by 60 seconds, so a time given to the wrong file shows. The
    // third lies outside docs and shows that a restore or deletion keeps to the selected folder.
    void SetUp() override {
        setup.backedUpFile("src/docs/a.txt", "alpha", kRestoreTime);
        setup.backedUpFile("src/docs/sub/b.txt", "beta", kRestoreTime + 60);
        setup.backedUpFile("src/other.txt", "other", kRestoreTime);
    }

    std::shared_ptr<BasicFsCopyEngine>
    copyEngine(std::vector<dao::BusinessObject> items, std::vector<std::string> leftOut = {},
               std::shared_ptr<ICopyActionFactory> factory = std::make_shared<FileSystemCopyActionFactory>()) {
        // Takes the store as it is at this call, so a test that reopens the store has to replace
        // setup.store first.
        return std::make_shared<BasicFsCopyEngine>(factory, setup.events, setup.actions, std::move(items),
                                                   setup.disk.native("out"), setup.store, std::move(leftOut));
    }

    // Takes the engine interface, so the deletion test uses it too. The events are drained after
    // the queue has run, and so include those of the actions the engine queued.
    Texts restore(const std::shared_ptr<engine::IEngine>& engine) {
        setup.actions->push(engine);
        setup.runQueued();
        return setup.drainSummaries();
    }

    std::string out(const std::string& relative) const { return setup.disk.native("out/" + relative); }

    RestoreStore setup;
};

TEST_F(RestoreEngineTest, ARestoredFolderIsRecreatedWithItsTimesAndReportedInOrder) {
    // Queued by hand rather than through restore(), because the checks below need the full event
    // texts and draining gives them once.
    setup.actions->push(copyEngine({setup.item("src/docs")}));
    setup.runQueued();

    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "alpha");
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/sub/b.txt")), "beta");
    EXPECT_FALSE(testfiles::EntryExists(out("other.txt")));
    EXPECT_EQ(modificationTime(out("docs/a.txt")), kRestoreTime);
    EXPECT_EQ(modificationTime(out("docs/sub/b.txt")), kRestoreTime + 60);
    const Texts events = setup.drainEvents();
    Texts summaries;
    for (const std::string& event : events)
        summaries.push_back(RestoreStore::summaryOf(event));
    EXPECT_EQ(summaries, (Texts{"copy_prepare", "copy_info", "copy_begin", "fs_event COPIED docs",
                                "fs_event COPYING a.txt", "fs_event COPIED a.txt", "fs_event COPIED sub",
                                "fs_event COPYING b.txt", "fs_event COPIED b.txt", "copy_end COMPLETE"}));
    // The walk's count events replaced one another: the host sees the final count.
    EXPECT_NE(events[1].find("<count>4</count>"), std::string::npos) << events[1];
    // Event 5 is COPIED a.txt, and "alpha" has five bytes. The COPYING event before it would carry
    // no size.
    EXPECT_NE(events[5].find("<dataSize>5</dataSize>"), std::string::npos) << events[5];

    // Again over what is there now: the folders are there, the files are replaced.
    testfiles::WriteWholeFile(out("docs/a.txt"), "changed since");
    EXPECT_EQ(restore(copyEngine({setup.item("src/docs")})),
              (Texts{"copy_prepare", "copy_info", "copy_begin", "fs_event FOLDER_NOP docs",
                     "fs_event COPYING a.txt", "fs_event COPIED a.txt", "fs_event FOLDER_NOP sub",
                     "fs_event COPYING b.txt", "fs_event COPIED b.txt", "copy_end COMPLETE"}));
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "alpha");
}

// The backed-up copy keeps the PC's time to the nanosecond; so does the file restored.
TEST_F(RestoreEngineTest, ARestoredFileKeepsItsModificationTimeToTheNanosecond) {
    const std::string stored = setup.disk.native("store/D/src/docs/a.txt");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {kRestoreTime, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stored.c_str(), times, 0), 0) << stored;
    restore(copyEngine({setup.item("src/docs")}));

    struct stat status {};
    ASSERT_EQ(::stat(out("docs/a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, kRestoreTime);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123'456'789);
    // The file whose time was not touched keeps its own, so the nanoseconds came from a.txt alone.
    EXPECT_EQ(modificationTime(out("docs/sub/b.txt")), kRestoreTime + 60);
}

// The restored tree is the stored one as rsync sees it: contents, permissions and the times
// of files and folders, to the nanosecond.
TEST_F(RestoreEngineTest, ARestoredTreeIsTheStoredOneAsRsyncComparesIt) {
    const timespec fileTimes[2] = {{0, UTIME_OMIT}, {kRestoreTime, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, setup.disk.native("store/D/src/docs/a.txt").c_str(), fileTimes, 0), 0);
    // Unlike the 0644 a new file gets under the usual umask, so permissions that were not carried
    // over would show.
    ASSERT_EQ(::chmod(setup.disk.native("store/D/src/docs/sub/b.txt").c_str(), 0640), 0);
    // Placing an entry in a folder moves that folder's modification time, so the restored folders
    // can match only if their times are set after their last entry is in place. The two folders
    // get different times, 100 and 200 seconds before the files' base time, so that a mix-up
    // shows.
    const timespec subTimes[2] = {{0, UTIME_OMIT}, {kRestoreTime - 100, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, setup.disk.native("store/D/src/docs/sub").c_str(), subTimes, 0), 0);
    const timespec docsTimes[2] = {{0, UTIME_OMIT}, {kRestoreTime - 200, 555'555'555}};
    ASSERT_EQ(::utimensat(AT_FDCWD, setup.disk.native("store/D/src/docs").c_str(), docsTimes, 0), 0);

    EXPECT_EQ(restore(copyEngine({setup.item("src/docs")})).back(), "copy_end COMPLETE");
    EXPECT_EQ(testfiles::RsyncDifferences(setup.disk.native("store/D/src/docs"), out("docs")),
              std::vector<std::string>{});
}

// Times at the edges of the calendar come back as stored too: before 1970, in its last
// second before, at its first, and far in the future.
TEST_F(RestoreEngineTest, ARestoredTreeKeepsTimesBeforeAndAfterTheEpoch) {
    // Nanoseconds count forward even when the seconds are negative: {-1, 999'999'999} is one
    // nanosecond before 1970 and {-2, 1} is almost two seconds before. {0, 0} would fail if zero
    // were taken for "no time". 4'102'444'800 is the start of 2100, beyond a signed 32-bit count
    // of seconds.
    const struct {
        timespec file;
        timespec folder;
    } cases[] = {
        {{-86'400 * 365, 250'000'000}, {-86'400 * 400, 0}},
        {{-1, 999'999'999}, {-2, 1}},
        {{0, 0}, {0, 500}},
        {{4'102'444'800, 42}, {4'102'444'801, 0}},
    };
    for (const auto& times : cases) {
        SCOPED_TRACE(times.file.tv_sec);
        // Each round starts without the tree of the one before. In the first round there is
        // nothing to remove, which is no error.
        std::filesystem::remove_all(out(""));
        const timespec fileTimes[2] = {{0, UTIME_OMIT}, times.file};
        ASSERT_EQ(::utimensat(AT_FDCWD, setup.disk.native("store/D/src/docs/a.txt").c_str(), fileTimes, 0), 0);
        const timespec folderTimes[2] = {{0, UTIME_OMIT}, times.folder};
        ASSERT_EQ(::utimensat(AT_FDCWD, setup.disk.native("store/D/src/docs/sub").c_str(), folderTimes, 0), 0);

        EXPECT_EQ(restore(copyEngine({setup.item("src/docs")})).back(), "copy_end COMPLETE");
        EXPECT_EQ(testfiles::RsyncDifferences(setup.disk.native("store/D/src/docs"), out("docs")),
                  std::vector<std::string>{});
    }
}

TEST_F(RestoreEngineTest, AStoppedRestoreEndsInterruptedWhenEverTheStopCame) {
    // Before the engine ran: the begin and the end, nothing between.
    auto engine = copyEngine({setup.item("src/docs")});
    // The stop comes before the engine is even queued and must still hold when it runs. There is
    // no copy_info, as nothing was walked.
    engine->stop();
    EXPECT_EQ(restore(engine), (Texts{"copy_prepare", "copy_begin", "copy_end INTERRUPTED"}));

    // While it walks: the walk ends there.
    auto stopping = std::make_shared<StoppingFactory>(2);
    engine = copyEngine({setup.item("src/docs")}, {}, stopping);
    // Has to happen before the engine runs, since the factory calls stop() through this pointer
    // during the walk.
    stopping->engine = engine.get();
    const Texts walked = restore(engine);
    EXPECT_EQ(walked.back(), "copy_end INTERRUPTED");
    // In the walk's order b.txt is the fourth item, and the stop came at the second.
    EXPECT_FALSE(testfiles::EntryExists(out("docs/sub/b.txt")));

    // After it queued its items: they are withdrawn, the end stays.
    std::filesystem::remove_all(out(""));
    engine = copyEngine({setup.item("src/docs")});
    // Called directly instead of through the queue: the walk is then over and the items are
    // queued, but none has run. That leaves a point between the two for the stop.
    engine->execute();
    engine->stop();
    setup.runQueued();
    // The walk finished, so its count is told. The end event must survive the withdrawal of the
    // items, or the host would never hear that the restore ended.
    EXPECT_EQ(setup.drainSummaries(),
              (Texts{"copy_prepare", "copy_info", "copy_begin", "copy_end INTERRUPTED"}));
    EXPECT_FALSE(testfiles::EntryExists(out("docs")));
}

// A folder's files are copied side by side, placed in the restore's flush group and flushed
// with it once, and told in the walk's order as if copied one after another.
TEST_F(RestoreEngineTest, ManyFilesAreCopiedSideBySideAndToldInTheWalksOrder) {
    Texts expected{"copy_prepare", "copy_info", "copy_begin", "fs_event COPIED many"};
    for (int i = 0; i < 40; ++i) {
        // The names f100 to f139 have equal length, so their order by name is also their order by
        // number.
        const std::string name = "f" + std::to_string(100 + i);
        setup.backedUpFile("src/many/" + name, "content of " + name, kRestoreTime + i);
        expected.push_back("fs_event COPYING " + name);
        expected.push_back("fs_event COPIED " + name);
    }
    expected.push_back("copy_end COMPLETE");
    const auto watch = std::make_shared<WatchingFactory>();
    // Taken after the files are backed up, and compared by difference, so that earlier flushes do
    // not count.
    const platform::FlushTally before = platform::FlushesSoFar();
    // The first copy is held back until a second runs, so copies may well finish out of order; the
    // events must still come in the walk's order.
    EXPECT_EQ(restore(copyEngine({setup.item("src/many")}, {}, watch)), expected);
    const platform::FlushTally after = platform::FlushesSoFar();
    EXPECT_GE(watch->most.load(), 2);
    // No more than four copies may run at once. The lower bound is made steady by the first copy's
    // wait.
    EXPECT_LE(watch->most.load(), 4);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        EXPECT_EQ(testfiles::ReadWholeFile(out("many/" + name)), "content of " + name);
        EXPECT_EQ(modificationTime(out("many/" + name)), kRestoreTime + i);
    }
    // Each file once, and their one folder once: none was flushed on its own.
    EXPECT_EQ(after.files - before.files, 40u);
    EXPECT_EQ(after.folders - before.folders, 1u);
}

// A stop while files are copied side by side lets the copies begun end whole, begins no
// other, keeps what was restored, and tells each restored file's events in turn.
TEST_F(RestoreEngineTest, AStopAmidCopiesSideBySideKeepsTheFilesRestoredSoFar) {
    // One letter repeated 5000 times, chosen by the file's number: a copy cut short shows by its
    // length and most mix-ups by the letter.
    for (int i = 0; i < 40; ++i)
        setup.backedUpFile("src/many/f" + std::to_string(100 + i), std::string(5000, 'a' + i % 26), kRestoreTime);
    const auto watch = std::make_shared<WatchingFactory>();
    auto engine = copyEngine({setup.item("src/many")}, {}, watch);
    // The third copy stops the engine before it copies its own bytes. As copies already begun run
    // to their end, at least three files must be restored.
    watch->stopAt = 3;
    watch->engine = engine.get();
    const Texts told = restore(engine);
    ASSERT_GE(told.size(), 5u);
    EXPECT_EQ(told.back(), "copy_end INTERRUPTED");
    std::size_t restored = 0;
    // The first four events are copy_prepare, copy_info, copy_begin and the folder's; then come
    // pairs, and last the end. With three files restored there are 11 events: pairs start at 4, 6
    // and 8, and 10 is the end, which the condition leaves out.
    for (std::size_t at = 4; at + 1 < told.size(); at += 2) {
        ASSERT_EQ(told[at].rfind("fs_event COPYING ", 0), 0u) << told[at];
        const std::string name = told[at].substr(std::string("fs_event COPYING ").size());
        EXPECT_EQ(told[at + 1], "fs_event COPIED " + name);
        // Turns the name back into the file's number: "f103" gives 3, whose letter is 'd'.
        const int index = std::stoi(name.substr(1)) - 100;
        EXPECT_EQ(testfiles::ReadWholeFile(out("many/" + name)), std::string(5000, 'a' + index % 26));
        ++restored;
    }
    EXPECT_GE(restored, 3u);
    EXPECT_LT(restored, 40u);
    // As many files on disk as were told: none was restored silently and no partial file stayed
    // behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out("many")))
        files += entry.is_regular_file();
    EXPECT_EQ(files, restored);
}

TEST_F(RestoreEngineTest, LeftOutItemsKeepTheirOwnActionOrTheirWholeSubtreeBack) {
    const auto docs = setup.item("src/docs");
    const auto sub = setup.item("src/docs/sub");
    // The selected folder left out loses only its own action; a left-out child goes
    // with what lies below it.
    EXPECT_EQ(restore(copyEngine({docs}, {docs->getId(), sub->getId()})),
              (Texts{"copy_prepare", "copy_info", "copy_begin", "fs_event COPYING a.txt",
                     "fs_event COPIED a.txt", "copy_end COMPLETE"}));
    // The folder's own action was left out, so no event names docs, yet the folder must exist for
    // its file to be placed.
    EXPECT_EQ(testfiles::ReadWholeFile(out("docs/a.txt")), "alpha");
    EXPECT_FALSE(testfiles::EntryExists(out("docs/sub")));

    // An empty selection is no failure: it ends COMPLETE, and without a count.
    EXPECT_EQ(restore(copyEngine({})), (Texts{"copy_prepare", "copy_begin", "copy_end COMPLETE"}));
}

TEST_F(RestoreEngineTest, ARestoreWithAFailedItemEndsFailedNotComplete) {
    const auto docs = setup.item("src/docs");
    auto engine = copyEngine({docs});
    // Walks and queues without running the copies, so the stored file can vanish in between.
    engine->execute();
    // The stored copy goes between the walk and its copy.
    std::filesystem::remove(setup.disk.native("store/D/src/docs/a.txt"));
    setup.runQueued();
    // The missing file gives its status and then the exception; the items after it are still
    // restored, and only the end status remembers the failure.
    EXPECT_EQ(setup.drainSummaries(),
              (Texts{"copy_prepare", "copy_info", "copy_begin", "fs_event COPIED docs",
                     "fs_event COPYING a.txt", "fs_event FILE_NOT_FOUND a.txt", "exception",
                     "fs_event COPIED sub", "fs_event COPYING b.txt", "fs_event COPIED b.txt",
                     "copy_end FAILED"}));

    // A walk that fails: what was not walked is not restored, and the host learns why.
    EXPECT_EQ(restore(copyEngine({docs}, {}, std::make_shared<ThrowingFactory>())),
              (Texts{"copy_prepare", "exception", "copy_begin", "copy_end FAILED"}));
}

TEST_F(RestoreEngineTest, TheRevisionsEditionRestoresEachRevisionBesideTheFile) {
    tools::testing::ScopedBranding branding(u"TRENNICK");
    // This edition keeps each drive below a folder of its own name.
    setup.backedUpFile("src/docs/a.txt", "alpha", kRestoreTime);
    // SetUp stored the files before the branding changed, so they are stored again in this
    // edition's layout.
    setup.backedUpFile("src/docs/sub/b.txt", "beta", kRestoreTime + 60);
    setup.revision("src/docs/a.txt", "older", kRestoreTime - 3600);
    setup.revision("src/docs/a.txt", "old", kRestoreTime - 60);
    // Needed before copyEngine() is called, which passes on the store it finds here.
    setup.store = setup.reopen();
    const Texts summaries = restore(copyEngine({setup.item("src/docs")}));
    EXPECT_EQ(summaries.back(), "copy_end COMPLETE") << ::testing::PrintToString(summaries);

    EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/a.txt")), "alpha");
    // The folder is named after the revision's own time: 60 seconds before 14:07:02 is 14h06m02s,
    // and 3600 seconds before is 13h07m02s.
    EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/a.txt-revisions/2009-03-05_14h06m02s/a.txt")), "old");
    EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/a.txt-revisions/2009-03-05_13h07m02s/a.txt")), "older");
    EXPECT_EQ(modificationTime(out("src/docs/a.txt-revisions/2009-03-05_13h07m02s/a.txt")), kRestoreTime - 3600);
    EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/sub/b.txt")), "beta");
}

// A link standing in a revision's place on the backup disk, to a file off it, or a pipe
// there: the restore never follows nor reads it, so no restored revision holds that file's
// bytes and the restore does not wait for a writer of the pipe.
TEST_F(RestoreEngineTest, ALinkOrPipeInARevisionsPlaceIsNeverFollowedNorRead) {
    tools::testing::ScopedBranding branding(u"TRENNICK");
    testfiles::WriteWholeFile(setup.disk.native("elsewhere/secret.txt"), "not in the backup");
    // The functions return nothing because ASSERT_EQ needs that. If it fails, it leaves the lambda
    // only, not the test.
    const std::function<void(const std::filesystem::path&)> placed[] = {
        [&](const std::filesystem::path& at) {
            std::filesystem::create_symlink(setup.disk.native("elsewhere/secret.txt"), at);
        },
        [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
    };
    for (std::size_t kind = 0; kind < std::size(placed); ++kind) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(out(""));
        // Clears the link or pipe of the round before, so the revisions can be stored afresh.
        // Removing a link leaves its target alone.
        std::filesystem::remove_all(setup.disk.native("revisions"));
        setup.backedUpFile("src/docs/a.txt", "alpha", kRestoreTime);
        setup.revision("src/docs/a.txt", "older", kRestoreTime - 3600);
        setup.revision("src/docs/a.txt", "old", kRestoreTime - 60);
        bool swapped = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(setup.disk.native("revisions"))) {
            // Found by its content, so the test need not know how revisions are named on disk. The
            // comparison is of the whole text, so "older" does not match.
            if (entry.is_regular_file() && testfiles::ReadWholeFile(entry.path().string()) == "old") {
                std::filesystem::remove(entry.path());
                placed[kind](entry.path());
                swapped = true;
                // The folder being iterated has just changed, so the loop must not go on.
                break;
            }
        }
        // Without a swap the checks below would pass without testing anything.
        ASSERT_TRUE(swapped);
        setup.store = setup.reopen();
        restore(copyEngine({setup.item("src/docs")}));

        EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/a.txt")), "alpha");
        EXPECT_EQ(testfiles::ReadWholeFile(out("src/docs/a.txt-revisions/2009-03-05_13h07m02s/a.txt")), "older");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out(""))) {
            EXPECT_FALSE(entry.is_symlink() || entry.is_fifo()) << entry.path();
            // This follows links, so a link restored as a link would have its target read here and
            // be caught by content as well.
            if (entry.is_regular_file()) {
                EXPECT_NE(testfiles::ReadWholeFile(entry.path().string()), "not in the backup") << entry.path();
            }
        }
    }
}

// A restore onto a disk that fills tells each file that did not fit, leaves no part of it,
// and never ends COMPLETE.
TEST_F(RestoreEngineTest, ARestoreOntoAFullDiskEndsFailedWithNoPartOfAFileLeft) {
    // The lambda limits the full disk to the restore itself; it ends before the checks look at the
    // files.
    const Texts restored = [&] {
        platform::testing::DiskFillsAfter full(3);
        return restore(copyEngine({setup.item("src/docs")}));
    }();
    EXPECT_EQ(restored.back(), "copy_end FAILED") << ::testing::PrintToString(restored);
    for (const char* name : {"a.txt", "b.txt"}) {
        EXPECT_NE(std::find(restored.begin(), restored.end(), std::string("fs_event NOT_COPIED ") + name),
                  restored.end())
            << ::testing::PrintToString(restored);
    }
    EXPECT_FALSE(testfiles::EntryExists(out("docs/a.txt")));
    EXPECT_FALSE(testfiles::EntryExists(out("docs/sub/b.txt")));
    // Counts files under any name, so a partial copy left under a temporary name is found too,
    // which the two checks above would miss. Folders may remain.
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out("")))
        left += entry.is_regular_file();
    EXPECT_EQ(left, 0u);
}

TEST_F(RestoreEngineTest, TheFactoriesPickTheActionByKindAndEdition) {
    FileSystemCopyActionFactory copies;
    FileSystemDeleteActionFactory deletions;
    const auto file = setup.item("src/docs/a.txt");
    const auto folder = setup.item("src/docs");
    const auto root = setup.store->findById("");
    const auto make = [&](const dao::BusinessObject& item) {
        return copies.createAction(setup.events, item, setup.store, "", u"");
    };
    // The temporary action lives until the end of the statement, so the raw pointer is valid for
    // the comparison. A null action would fail here too.
    EXPECT_NE(dynamic_cast<CopyFileToUri*>(make(file).get()), nullptr);
    EXPECT_NE(dynamic_cast<CopyFolderToUri*>(make(folder).get()), nullptr);
    EXPECT_EQ(make(root), nullptr);
    {
        // The same factory object now gives another action for a file, so the edition is read when
        // an action is made, not when the factory is.
        tools::testing::ScopedBranding branding(u"TRENNICK");
        EXPECT_NE(dynamic_cast<CopyFileAndRevisionsToUri*>(make(file).get()), nullptr);
        EXPECT_NE(dynamic_cast<CopyFolderToUri*>(make(folder).get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<DeleteFileAction*>(deletions.createAction(setup.events, file, {}).get()), nullptr);
    EXPECT_NE(dynamic_cast<DeleteFolderAction*>(deletions.createAction(setup.events, folder, {}).get()),
              nullptr);
    EXPECT_EQ(deletions.createAction(setup.events, root, {}), nullptr);
}

TEST_F(RestoreEngineTest, DeletionRemovesTheContentBeforeTheFolderFromEachStoreInTurn) {
    // The plain copy holds the same tree but one file.
    setup.disk.file("plain/D/src/docs/a.txt", "alpha");
    // The folder is there but b.txt is not, which gives the one FILE_NOT_FOUND below.
    setup.disk.folder("plain/D/src/docs/sub");
    auto plain = std::make_shared<diskfiledao::DeviceFileDao>(
        u"D:/plain", u"DPFS", dao::testing::DiskTree::rule({u"D:/src"}, {}), false, nullptr);
    plain->getChildren("");
    const auto docs = setup.item("src/docs");
    const auto engine = std::make_shared<BasicFsDeleteEngine>(
        std::make_shared<FileSystemDeleteActionFactory>(), setup.events, setup.actions, docs,
        std::vector<std::shared_ptr<filedao::IFileDao>>{setup.store, plain});
    // Each item is deleted from both stores before the next item's turn, hence the pairs. The file
    // missing from the second store is told without a name and does not keep the folders above it
    // from being deleted.
    EXPECT_EQ(restore(engine),
              (Texts{"delete_info", "delete_begin", "fs_event DELETED a.txt", "fs_event DELETED a.txt",
                     "fs_event DELETED b.txt", "fs_event FILE_NOT_FOUND", "fs_event DELETED sub",
                     "fs_event DELETED sub", "fs_event DELETED docs", "fs_event DELETED docs",
                     "delete_end"}));
    EXPECT_FALSE(testfiles::EntryExists(setup.disk.native("store/D/src/docs")));
    EXPECT_FALSE(testfiles::EntryExists(setup.disk.native("plain/D/src/docs")));
    EXPECT_TRUE(testfiles::EntryExists(setup.disk.native("store/D/src/other.txt")));
}

} // namespace
} // namespace tvn::restore::basicfs
