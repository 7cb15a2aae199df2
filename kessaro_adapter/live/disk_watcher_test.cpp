/*
 * Runs real watchers on a temporary folder and compares the text of the events they pass on with
 * the text of events built by hand. A recording observer collects these texts on the watcher's
 * side while the test waits for the one it expects, for a limited time. The cases cover ordinary
 * changes, folders that must stay silent, the ways changes get lost, and a prompt end of the whole
 * monitor.
 */
#include "kessaro_adapter/live/disk_watcher.h"

#include "kessaro_adapter/live/disk_monitor.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/watch/test_support/overflowing_source.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace tvn::live {
namespace {

namespace fs = std::filesystem;
using testfiles::TemporaryFolder;
using testfiles::WriteWholeFile;
using EventPtr = std::shared_ptr<IDiskEvent>;

// Keeps every event a watcher passes on, as it comes.
class RecordingObserver : public events::IObserver<IDiskEvent> {
public:
    void onEvent(const EventPtr& event) override {
        {
            // The inner scope frees the lock before the notification, so a woken waiter can take
            // it at once.
            std::lock_guard hold(lock);
            texts.push_back(event->toString());
        }
        changed.notify_all();
    }
    // Waits until the text was seen.
    bool waitFor(const std::string& text) {
        std::unique_lock hold(lock);
        // The condition is tested before the first wait, so an event that came before this call
        // counts too. After five seconds without it the result is false and the expectation fails,
        // instead of the test hanging.
        return changed.wait_for(hold, std::chrono::seconds(5), [&] {
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    bool waitForLost() {
        std::unique_lock hold(lock);
        // Only the start of the text is compared, because the reason that follows differs from
        // loss to loss.
        return changed.wait_for(hold, std::chrono::seconds(5), [&] {
            return std::any_of(texts.begin(), texts.end(),
                               [](const std::string& text) { return text.starts_with("DiskEventsLost"); });
        });
    }
    std::vector<std::string> seen() {
        std::lock_guard hold(lock);
        // A copy, so the caller can walk it while the watcher keeps adding.
        return texts;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
};

class DiskWatcherTest : public ::testing::Test {
protected:
    // The order of these members matters: rootPath is built from folder, and root from rootPath.
    TemporaryFolder folder;
    fs::path rootPath = folder.path() / "root";
    std::u16string root = tools::toEnginePath(rootPath.string());
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();

    void SetUp() override { fs::create_directories(rootPath / "sub"); }
    std::shared_ptr<DiskWatcher> started(std::unique_ptr<platform::WatchEventSource> source = nullptr,
                                         std::vector<std::u16string> excluded = {}) {
        auto watcher = std::make_shared<DiskWatcher>(root, excluded, std::move(source));
        // Registered before the start, so that no early event is missed, above all the loss a
        // missing root reports as soon as the thread runs.
        watcher->addObserver(observer);
        watcher->start();
        return watcher;
    }
    // These helpers take names relative to the root: New(u"sub/f.txt") gives the text of a
    // DiskEventNew for the root followed by "/sub/f.txt".
    std::string New(const std::u16string& name) { return DiskEventNew(root + u"/" + name).toString(); }
    std::string Modify(const std::u16string& name) { return DiskEventModify(root + u"/" + name).toString(); }
    std::string Remove(const std::u16string& name) { return DiskEventRemove(root + u"/" + name).toString(); }
    std::string Rename(const std::u16string& from, const std::u16string& to) {
        return DiskEventRename(root + u"/" + from, root + u"/" + to).toString();
    }
};

TEST_F(DiskWatcherTest, ReportsWhatHappensAnywhereInTheTree) {
    const auto watcher = started();
    WriteWholeFile(rootPath / "sub" / "f.txt", "x");
    EXPECT_TRUE(observer->waitFor(New(u"sub/f.txt")));
    // The file follows its new folders without a wait. Inotify watches single folders, not trees,
    // so the file may be written before "b" has a watch of its own, and it must be reported all
    // the same.
    fs::create_directories(rootPath / "a" / "b");
    WriteWholeFile(rootPath / "a" / "b" / "g.txt", "x");
    EXPECT_TRUE(observer->waitFor(New(u"a")));
    EXPECT_TRUE(observer->waitFor(New(u"a/b/g.txt")));
    fs::rename(rootPath / "sub" / "f.txt", rootPath / "sub" / "h.txt");
    EXPECT_TRUE(observer->waitFor(Rename(u"sub/f.txt", u"sub/h.txt")));
    // A move between two watched folders must arrive as one rename, not as a removal and a new
    // file.
    fs::rename(rootPath / "sub" / "h.txt", rootPath / "a" / "h.txt");
    EXPECT_TRUE(observer->waitFor(Rename(u"sub/h.txt", u"a/h.txt")));
    fs::rename(rootPath / "a", rootPath / "renamed");
    EXPECT_TRUE(observer->waitFor(Rename(u"a", u"renamed")));
    // After the folder's rename, changes deeper inside must carry the new name, although "b"
    // itself was not touched.
    WriteWholeFile(rootPath / "renamed" / "b" / "g.txt", "changed");
    EXPECT_TRUE(observer->waitFor(Modify(u"renamed/b/g.txt")));
    fs::remove_all(rootPath / "renamed");
    // The waits search all texts seen so far, so they prove that each removal came, not in which
    // order.
    EXPECT_TRUE(observer->waitFor(Remove(u"renamed/b/g.txt")));
    EXPECT_TRUE(observer->waitFor(Remove(u"renamed/b")));
    EXPECT_TRUE(observer->waitFor(Remove(u"renamed")));
}

TEST_F(DiskWatcherTest, ASiblingOfTheRootAndAnExcludedFolderAreNotReported) {
    fs::create_directories(rootPath / "backup");
    const auto watcher = started(nullptr, {root + u"/backup"});
    WriteWholeFile(folder.path() / "sibling.txt", "x");
    WriteWholeFile(rootPath / "backup" / "copy.txt", "x");
    // Written last as a marker: once it is reported, the list is checked for traces of the two
    // writes before it.
    WriteWholeFile(rootPath / "last.txt", "x");
    EXPECT_TRUE(observer->waitFor(New(u"last.txt")));
    // Further events for the marker itself, such as a modification, are accepted; another path is
    // not.
    for (const auto& text : observer->seen())
        EXPECT_NE(text.find("last.txt"), std::string::npos) << text;
}

TEST_F(DiskWatcherTest, LostChangesAreReported) {
    {
        SCOPED_TRACE("overflow");
        auto overflow = std::make_shared<std::atomic<bool>>(true);
        const auto watcher = started(std::make_unique<platform::OverflowingSource>(overflow));
        WriteWholeFile(rootPath / "wake.txt", "x");
        EXPECT_TRUE(observer->waitForLost());
    }
    {
        // The watch limit met when the watcher starts: the folder left unwatched is told,
        // and the live backup covers it with a complete backup.
        SCOPED_TRACE("watch refused at start");
        // A fresh observer for each block, or the loss recorded in the block before would satisfy
        // the wait at once.
        observer = std::make_shared<RecordingObserver>();
        const auto watcher = started(std::make_unique<platform::LimitedWatchSource>(1));
        EXPECT_TRUE(observer->waitForLost());
        const auto seen = observer->seen();
        // Other losses would end the wait as well, so the reason is checked too. A root that fails
        // to open says "cannot watch the folder", which does not match.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& text) {
            return text.find("cannot be watched") != std::string::npos;
        }));
    }
    {
        SCOPED_TRACE("root deleted");
        observer = std::make_shared<RecordingObserver>();
        const auto watcher = started();
        fs::remove_all(rootPath);
        EXPECT_TRUE(observer->waitForLost());
        // No stop is needed here: the loss of the root ends the read loop, so the join returns.
        watcher->join();
    }
    {
        SCOPED_TRACE("root missing");
        observer = std::make_shared<RecordingObserver>();
        // The root is still missing from the block before. Building the watcher succeeds, and the
        // loss comes from its thread, which then ends without reading.
        const auto watcher = started();
        EXPECT_TRUE(observer->waitForLost());
        watcher->stop();
        watcher->join();
        // A second stop and join must do no harm, even though the thread has already ended.
        watcher->stop();
        watcher->join();
    }
}

TEST_F(DiskWatcherTest, StopEndsAWaitingMonitorWithinATenthOfASecond) {
    DiskMonitor monitor({root}, {}, DiskMonitorSettings{});
    monitor.start();
    // A repeated start must change nothing.
    monitor.start();
    EventPtr last;
    std::thread reader([&] { last = monitor.nextEvent(); });
    // Gives the reader time to be waiting inside nextEvent, so that stop has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto asked = std::chrono::steady_clock::now();
    monitor.stop();
    // Joining first makes it sound to read "last" here, and puts the reader's wake-up inside the
    // measured time.
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
    EXPECT_TRUE(std::dynamic_pointer_cast<FinishEvent>(last));
    EXPECT_FALSE(monitor.isRunning());
    monitor.stop();
}

TEST(DiskWatcherFactoryTest, MakesOneIndependentWatcherPerRoot) {
    DiskWatcherFactory factory;
    EXPECT_TRUE(factory.create({}).empty());
    // The same root twice still gives two watchers, and a folder that does not exist is no error
    // at this point.
    const auto two = factory.create({u"/nowhere", u"/nowhere"});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0], two[1]);
}

} // namespace
} // namespace tvn::live
