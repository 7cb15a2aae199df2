/*
 * Checks the watcher against real files in temporary folders. The fixture owns the folder, the
 * watcher and a recorder subscribed to all three signals; a test starts watching, waits until the
 * watches are set, changes the disk and waits for the expected event. The worker fires the signals
 * on its own thread, so the recorder stores events under a mutex and wakes the waiting test. Where
 * a test claims that something was not reported, it first waits for a later event or for the
 * worker's end.
 */
#include "kessaro_crawler/crawler/file_watcher.h"

#include "platform/places/places.h"
#include "platform/watch/test_support/overflowing_source.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tvn::crawler::Model {
namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine; a passing run never waits for it.
constexpr auto WatchDeadline = std::chrono::seconds(20);

// One signal as the recorder got it: path is the old path for a rename and the root for a crawl
// request, and newPath is filled for renames only.
struct SeenEvent {
    enum Kind { Changed, Renamed, CrawlRequested } kind;
    std::u16string path;
    std::u16string newPath;
};

class EventRecorder : public Quillon::SignalEventNotification2<std::u16string, bool>,
                      public Quillon::SignalEventNotification3<void*, std::u16string, std::u16string>,
                      public Quillon::SignalEventNotification3<std::u16string, bool, bool> {
public:
    explicit EventRecorder(FSWatcherBase& watcher) {
        watcher.fileChanged.Subscribe(this);
        watcher.fileRenamed.Subscribe(this);
        watcher.crawlRequested.Subscribe(this);
    }

    void Notify(std::u16string path, bool) override { Add({SeenEvent::Changed, path, {}}); }
    void Notify(void* handle, std::u16string from, std::u16string to) override {
        EXPECT_EQ(handle, nullptr);
        Add({SeenEvent::Renamed, from, to});
    }
    void Notify(std::u16string root, bool forced, bool subtree) override {
        // An overflow asks for a crawl that is not forced but covers the subtree; this is checked
        // for each such event, whatever the test.
        EXPECT_FALSE(forced);
        EXPECT_TRUE(subtree);
        Add({SeenEvent::CrawlRequested, root, {}});
    }

    // True once an event of that kind and path has been seen.
    bool WaitFor(SeenEvent::Kind kind, const std::u16string& path) {
        std::unique_lock hold(mutex_);
        // The predicate searches all stored events, so one that came before the call counts too.
        // When the deadline passes, the result of a last search is returned.
        return changed_.wait_for(hold, WatchDeadline, [&] { return Has(kind, path); });
    }
    bool Saw(SeenEvent::Kind kind, const std::u16string& path) {
        std::lock_guard hold(mutex_);
        return Has(kind, path);
    }
    std::vector<SeenEvent> Events() {
        std::lock_guard hold(mutex_);
        return events_;
    }

private:
    void Add(SeenEvent event) {
        {
            std::lock_guard hold(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    bool Has(SeenEvent::Kind kind, const std::u16string& path) const {
        for (const auto& event : events_) {
            if (event.kind == kind && event.path == path)
                return true;
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenEvent> events_;
};

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

class FileWatcherTest : public ::testing::Test {
protected:
    FileWatcherTest() : root(platform::ToWindowsPath(folder.path())) {}
    // The workers raise into the recorder: they end before it goes.
    void TearDown() override {
        watcher.Stop();
        watcher.Wait();
    }

    void StartWatching() {
        // Without the second call a change made right after Start could come before the watch
        // exists and be missed.
        watcher.Start({root});
        watcher.WaitUntilWatching();
    }
    std::u16string Wide(const std::string& below) const {
        std::u16string path = root + u"\\";
        // Each byte is widened on its own, which is right for ASCII names only; the test with
        // other names goes through ToWindowsPath instead.
        for (char c : below)
            path += c == '/' ? u'\\' : static_cast<char16_t>(c);
        return path;
    }

    testfiles::TemporaryFolder folder;
    std::u16string root;
    FSWatcherInotify watcher;
    // Declared after the watcher because it subscribes on construction, and therefore destroyed
    // before it; TearDown has the workers ended by then.
    EventRecorder recorder{watcher};
};

TEST_F(FileWatcherTest, ReportsCreatedWrittenAndDeletedFiles) {
    folder.Write("old.txt", "x");
    StartWatching();
    WriteText(folder.path() / "new.txt", "a");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("new.txt")));
    WriteText(folder.path() / "old.txt", "more");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("old.txt")));
    fs::remove(folder.path() / "new.txt");
    fs::remove(folder.path() / "old.txt");
    // Events arrive in order, so once last.txt is seen both deletions have been recorded.
    WriteText(folder.path() / "last.txt", "a");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("last.txt")));
    // Counts every event for the two files, not only deletions: at least one for the write and one
    // for the removal of each, 2 + 2 = 4. A write may raise several, hence the lower bound.
    int deletes = 0;
    for (const auto& event : recorder.Events())
        deletes += event.path == Wide("new.txt") || event.path == Wide("old.txt");
    EXPECT_GE(deletes, 4);
}

// A file whose content stays but whose time moves (restored, touched) must
// be looked at again.
TEST_F(FileWatcherTest, ReportsAFileWhoseTimeAloneChanged) {
    folder.Write("same.txt", "x");
    StartWatching();
    fs::last_write_time(folder.path() / "same.txt", fs::file_time_type::clock::now() - std::chrono::hours(24));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("same.txt")));
}

TEST_F(FileWatcherTest, PairsBothHalvesOfARenameAndFollowsARenamedFolder) {
    folder.Write("a.txt", "x");
    folder.Write("dir/inner.txt", "x");
    StartWatching();
    fs::rename(folder.path() / "a.txt", folder.path() / "b.txt");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Renamed, Wide("a.txt")));
    fs::rename(folder.path() / "dir", folder.path() / "moved");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Renamed, Wide("dir")));
    // The folder was renamed after its watch was set, so this passes only if later events carry
    // the new folder name.
    WriteText(folder.path() / "moved" / "inner.txt", "more");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("moved/inner.txt")));

    for (const auto& event : recorder.Events()) {
        // A paired rename must not also show up as a change of either name.
        if (event.kind == SeenEvent::Changed) {
            EXPECT_NE(event.path, Wide("a.txt"));
            EXPECT_NE(event.path, Wide("b.txt"));
        }
        if (event.kind == SeenEvent::Renamed && event.path == Wide("a.txt")) {
            EXPECT_EQ(event.newPath, Wide("b.txt"));
        }
        if (event.kind == SeenEvent::Renamed && event.path == Wide("dir")) {
            EXPECT_EQ(event.newPath, Wide("moved"));
        }
    }
}

TEST_F(FileWatcherTest, MovesInAndOutOfTheTreeAreChanges) {
    testfiles::TemporaryFolder outside;
    outside.Write("in.txt", "x");
    folder.Write("out.txt", "x");
    StartWatching();
    // A rename works only within one file system, so both temporary folders have to be on the same
    // one. Only one half of the move lies inside the watched tree, so there is no pair to report.
    fs::rename(outside.path() / "in.txt", folder.path() / "in.txt");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("in.txt")));
    fs::rename(folder.path() / "out.txt", outside.path() / "out.txt");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("out.txt")));
}

TEST_F(FileWatcherTest, WatchesNewSubFolders) {
    StartWatching();
    // The directories and the first file can exist before the new directories get their watches;
    // first.txt has to be reported all the same.
    fs::create_directories(folder.path() / "sub" / "deeper");
    WriteText(folder.path() / "sub" / "deeper" / "first.txt", "a");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("sub/deeper/first.txt")));
    // The folder's watch is in place now: a later file is reported by it.
    WriteText(folder.path() / "sub" / "deeper" / "second.txt", "a");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("sub/deeper/second.txt")));
}

TEST_F(FileWatcherTest, ReportsALinkButDoesNotFollowIt) {
    testfiles::TemporaryFolder outside;
    fs::create_directory_symlink(outside.path(), folder.path() / "link");
    StartWatching();
    WriteText(outside.path() / "hidden.txt", "a");
    // Events of one watcher arrive in order: once the marker is seen, a
    // followed link would have been reported too.
    WriteText(folder.path() / "marker.txt", "a");
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("marker.txt")));
    EXPECT_FALSE(recorder.Saw(SeenEvent::Changed, Wide("link/hidden.txt")));

    fs::remove(folder.path() / "link");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("link")));
}

// A name the Windows form cannot carry ("..\\" in it, bytes that are no UTF-8) would
// be reported as another path, one outside the tree for the first: it is left out.
// Names that are not UTF-8 or that hold a backslash are reported in their reversible form,
// one name each, leading back to their own entry and never out of the watched folder.
TEST_F(FileWatcherTest, NamesTheWindowsFormCannotCarryAsTheyAreAreReportedInTheirReversibleForm) {
    StartWatching();
    // On Linux a backslash is an ordinary character, so this is one file name and not a path with
    // parents.
    WriteText(folder.path() / "..\\..\\escape.txt", "a");
    WriteText(folder.path() / "bad\xFF.txt", "a");
    fs::create_directory(folder.path() / "up\\..");
    WriteText(folder.path() / "up\\.." / "inner.txt", "a");
    WriteText(folder.path() / "marker.txt", "a");
    const auto reversible = [&](const fs::path& below) {
        return platform::ToWindowsPath(folder.path() / below);
    };
    ASSERT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("marker.txt")));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, reversible("..\\..\\escape.txt")));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, reversible("bad\xFF.txt")));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, reversible(fs::path("up\\..") / "inner.txt")));
    for (const SeenEvent& event : recorder.Events()) {
        // Converting back must give an entry directly in the watched folder or in the one odd
        // subfolder, which shows that no name turned into a path elsewhere.
        const fs::path onDisk = platform::ToLinuxPath(event.path);
        EXPECT_TRUE(onDisk.parent_path() == folder.path() ||
                    onDisk.parent_path() == folder.path() / "up\\..")
            << onDisk;
    }
}

using platform::OverflowingSource;

TEST_F(FileWatcherTest, AnOverflowAsksForACrawlOfEveryRoot) {
    testfiles::TemporaryFolder second;
    const std::u16string secondRoot = platform::ToWindowsPath(second.path());
    // Shared between the test, the factory and the source, so the test can raise it once the
    // watches stand.
    auto overflow = std::make_shared<std::atomic<bool>>(false);
    watcher.SetEventSourceFactory([overflow] { return std::make_unique<OverflowingSource>(overflow); });
    watcher.Start({root, secondRoot});
    watcher.WaitUntilWatching();
    *overflow = true;
    // The write gives the worker something to read while the flag is up. Its own change is
    // expected too: an overflow does not replace the changes that were read.
    WriteText(folder.path() / "wake.txt", "a");
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::CrawlRequested, root));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::CrawlRequested, secondRoot));
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("wake.txt")));
}

TEST_F(FileWatcherTest, AMissingFolderIsSkippedAndTheOthersAreWatched) {
    // The missing root comes first, so a wrong index for the second would give seen.txt the wrong
    // path.
    watcher.Start({root + u"\\missing", root + u"\\"});
    watcher.WaitUntilWatching();
    WriteText(folder.path() / "seen.txt", "a");
    // A trailing separator on the root gives no doubled one.
    EXPECT_TRUE(recorder.WaitFor(SeenEvent::Changed, Wide("seen.txt")));
}

TEST_F(FileWatcherTest, StopEndsTheWorkerAndNothingIsReportedAfterIt) {
    StartWatching();
    watcher.Stop();
    // Once Wait returns the thread has ended, so no deadline is needed to show that the late write
    // goes unreported.
    watcher.Wait();
    WriteText(folder.path() / "late.txt", "a");
    EXPECT_TRUE(recorder.Events().empty());
}

} // namespace
} // namespace tvn::crawler::Model
