#include "kessaro_crawler/crawler/backup_queue_manager.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/file_watcher.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/places/places.h"
#include "platform/win32/events.h"
#include "platform/win32/time.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace tvn::crawler::Model {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ManagerTestSecond = 10'000'000;

// Polls until the condition holds; long enough for a loaded machine, and a
// passing run never waits for the deadline.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Every entry of a queue by path, for comparing whole queues.
std::map<std::u16string, std::tuple<std::uint64_t, std::int64_t, float, int, int, int>>
QueueContents(BackupQueue& queue) {
    std::map<std::u16string, std::tuple<std::uint64_t, std::int64_t, float, int, int, int>> contents;
    queue.tree.ForEachEntry([&](const FileQueueEntry& entry) {
        contents[entry.GetPath()] = {entry.lastWriteTime, entry.fileSize, entry.priority,
                                     entry.resultCode, entry.resultRepeat, entry.flags};
    });
    return contents;
}

class FiredTexts : public Quillon::SignalEventNotification2<const std::u16string&, const std::u16string&>,
                   public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string& text, const std::u16string& path) override {
        std::lock_guard hold(mutex);
        statuses.push_back(text + u"|" + path);
    }
    void Notify(const std::u16string& text) override {
        std::lock_guard hold(mutex);
        statuses.push_back(text);
    }
    std::vector<std::u16string> Take() {
        std::lock_guard hold(mutex);
        return std::exchange(statuses, {});
    }
    std::mutex mutex;
    std::vector<std::u16string> statuses;
};

FiredTexts& SubscribedTexts() {
    static FiredTexts* const texts = [] {
        auto* made = new FiredTexts();
        BackupSignals::Instance().fileStatus.Subscribe(made);
        BackupSignals::Instance().statusText.Subscribe(made);
        return made;
    }();
    return *texts;
}

// The system's temporary folder is never backed up: the test's folders lie
// beside the test instead.
class TemporaryFoldersBesideTheTest {
protected:
    TemporaryFoldersBesideTheTest() { environment.Set("TMPDIR", testfiles::FolderOutsideSystemFolders(fs::current_path()).string()); }
    testfiles::ScopedEnvironment environment;
};

class QueueManagerTest : public ::testing::Test, protected TemporaryFoldersBesideTheTest {
protected:
    QueueManagerTest() : root(platform::ToWindowsPath(data.path())), homeFolder(home.Wide()) {
        environment.Set("KESSAROHOME", home.Narrow());
        Configuration& configuration = Configuration::Instance();
        savedConfiguration = configuration;
        configuration.FoldersToBackup = {root};
        configuration.enable2FileSystemWatch = true;
        configuration.ExtensionsLowered.clear();
        configuration.foldersChangedFromCommandline = false;
        RunOptions::Instance().veryFast = 0;
        FileFilterSettings settings;
        settings.FoldersToBackup = {root};
        settings.dataFolder = homeFolder;
        PathCompositeManager::Instance().ApplySettings(settings);
        manager = MakeManager();
        SubscribedTexts().Take();
    }
    ~QueueManagerTest() override {
        manager.reset();
        Configuration::Instance() = savedConfiguration;
    }

    std::unique_ptr<BackupQueueManager> MakeManager() {
        auto made = std::make_unique<BackupQueueManager>();
        made->stateFolder = homeFolder;
        made->texts = [](std::u16string_view key) { return u"T:" + std::u16string(key); };
        made->Prepare(false);
        return made;
    }

    std::u16string Write(const std::string& name, const std::string& content) {
        return platform::ToWindowsPath(data.Write(name, content));
    }
    std::u16string Under(const std::u16string& relative) const { return root + u"\\" + relative; }
    bool InFirst(const std::u16string& path) {
        FileQueueEntry entry;
        return manager->FirstQueue().Find(path, entry);
    }
    bool InSecond(const std::u16string& path) {
        FileQueueEntry entry;
        return manager->SecondQueue().Find(path, entry);
    }
    // Takes every waiting entry as a dispatcher does and hands it back as
    // uploaded, with the file's state as the upload saw it.
    void UploadEverything() {
        FileQueueEntry entry;
        while (manager->FirstQueue().tree.GetTopEntry(entry)) {
            FileInfo info;
            ASSERT_TRUE(GetFileInfo(entry.GetPath(), info));
            entry.lastWriteTime = info.lastWriteTime;
            entry.fileSize = info.size;
            entry.resultCode = 2;
            entry.resultRepeat = 1;
            manager->RequeueEntry(entry, true);
        }
    }

    // The manager on a clock the test moves, last saved now, its state loaded and one file
    // queued: the first queue's state file, written by the next save.
    fs::path QueueOneFileOnClock(std::uint64_t& now) {
        manager->clock = [&now] { return now; };
        manager->lastSave = now;
        manager->Prepare(true);
        EXPECT_TRUE(manager->AddFile(Write("a.txt", "a"), false));
        return home.path() / "backupState_20.2.dat";
    }

    // Ticks 30 s on (too early to save), then 31 s more: the queue is saved then.
    void ExpectASaveOnlyAfterAMinute(std::uint64_t& now, const fs::path& file) {
        now += 30 * ManagerTestSecond;
        manager->StatusWatchTick();
        EXPECT_FALSE(fs::exists(file));
        now += 31 * ManagerTestSecond;
        manager->StatusWatchTick();
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(manager->dirty);
    }

    testfiles::TemporaryFolder home;
    testfiles::TemporaryFolder data;
    const std::u16string root;
    const std::u16string homeFolder;
    Configuration savedConfiguration;
    std::unique_ptr<BackupQueueManager> manager;
};

TEST_F(QueueManagerTest, OnlyRegularFilesToBackUpAreQueued) {
    const std::u16string regular = Write("a.txt", "hello");
    const std::u16string temporary = Write("scratch.tmp", "x");
    fs::create_symlink(data.path() / "a.txt", data.path() / "link.txt");
    ASSERT_EQ(::mkfifo((data.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(data.path() / "folder");
    struct Case {
        std::u16string path;
        bool force;
        bool queued;
    };
    const Case cases[] = {
        {regular, false, true},         {temporary, false, false}, {temporary, true, true},
        {Under(u"link.txt"), true, false}, {Under(u"pipe"), true, false},
        {Under(u"folder"), true, false},  {Under(u"missing.txt"), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->AddFile(c.path, c.force), c.queued) << platform::ToLinuxPath(c.path);
        EXPECT_EQ(InFirst(c.path), c.queued) << platform::ToLinuxPath(c.path);
    }
    FileQueueEntry entry;
    ASSERT_TRUE(manager->FirstQueue().Find(regular, entry));
    EXPECT_EQ(entry.fileSize, 5);
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(regular, info));
    EXPECT_EQ(entry.lastWriteTime, info.lastWriteTime);
    EXPECT_EQ(entry.changeStamp, 1u);
    EXPECT_TRUE(manager->dirty);

    // Queued again: still one entry, a new change stamp.
    EXPECT_TRUE(manager->AddFile(regular, false));
    ASSERT_TRUE(manager->FirstQueue().Find(regular, entry));
    EXPECT_EQ(entry.changeStamp, 2u);
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 2u);
}

class AnnouncedPaths : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string& path) override { paths.push_back(path); }
    std::vector<std::u16string> paths;
};

TEST_F(QueueManagerTest, EveryQueuedAndRequeuedFileIsAnnouncedWithItsPath) {
    // Outlives the manager, which has no way to unsubscribe.
    static AnnouncedPaths announced;
    announced.paths.clear();
    manager->pathSignal.Subscribe(&announced);
    const std::u16string first = Write("a.txt", "one");
    const std::u16string second = Write("sub/b.txt", "two");
    ASSERT_TRUE(manager->AddFile(first, false));
    ASSERT_TRUE(manager->AddFile(second, false));
    ASSERT_TRUE(manager->AddFile(first, false));
    UploadEverything();
    const std::vector<std::u16string> expected = {first, second, first, first, first, second, second};
    EXPECT_EQ(announced.paths, expected);
}

// Saves the queues, as the status tick's save may on its own thread, at the first path
// announced once armed.
class SaveOnAnnounce : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string&) override {
        if (BackupQueueManager* const saving = std::exchange(manager, nullptr))
            saving->SaveQueueStateIfDirty();
    }
    BackupQueueManager* manager = nullptr;
};

// A save that runs while a file moves between the queues (taken out of one, not yet in the
// other) leaves the manager unsaved: the next save writes the file where it went.
TEST_F(QueueManagerTest, ASaveWhileAFileMovesBetweenTheQueuesLeavesTheMoveToBeSaved) {
    // Outlives the manager, which has no way to unsubscribe.
    static SaveOnAnnounce saver;
    const std::u16string path = Write("moving.txt", "content");
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(path, info));
    struct Case {
        const char* what;
        bool toFirst;
    };
    const Case cases[] = {{"queued again from the second queue", true},
                          {"handed back by a dispatcher", false}};
    for (const Case& c : cases) {
        manager = MakeManager();
        manager->pathSignal.Subscribe(&saver);
        manager->Prepare(true);
        Configuration::Instance().foldersChangedFromCommandline = false;
        FileQueueEntry entry;
        entry.SetPath(path);
        entry.lastWriteTime = info.lastWriteTime;
        entry.fileSize = info.size + 1;
        entry.resultCode = 2;
        entry.resultRepeat = 1;
        BackupQueue::Add(c.toFirst ? manager->SecondQueue() : manager->FirstQueue(), entry);
        manager->SaveQueueStateIfDirty();
        saver.manager = manager.get();
        if (c.toFirst)
            ASSERT_TRUE(manager->AddFile(path, false)) << c.what;
        else
            manager->RequeueEntry(entry, true);
        ASSERT_EQ(saver.manager, nullptr) << c.what;
        ASSERT_EQ(InFirst(path), c.toFirst) << c.what;
        // The status tick saves only an unsaved manager.
        if (manager->dirty)
            manager->SaveQueueStateIfDirty();
        manager = MakeManager();
        manager->Prepare(true);
        EXPECT_EQ(InFirst(path), c.toFirst) << c.what;
        EXPECT_EQ(InSecond(path), !c.toFirst) << c.what;
    }
}

TEST_F(QueueManagerTest, TheHandledEntryDecidesWhetherAFileGoesBackToTheFirstQueue) {
    const std::u16string path = Write("doc.txt", "content");
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(path, info));
    const std::uint64_t now = CurrentFileTime();
    struct Case {
        const char* what;
        std::int64_t timeShift; // the handled entry's time against the file's
        std::int64_t sizeShift;
        std::int8_t repeat;
        std::uint8_t code;
        bool force;
        bool queued;
        bool upToDate;
    };
    const Case cases[] = {
        {"unchanged", 0, 0, 1, 2, false, false, false},
        {"unchanged, asked for", 0, 0, 1, 2, true, false, true},
        {"restored with an older time", 100 * ManagerTestSecond, 0, 1, 2, false, true, false},
        {"written in place, same size", -5 * ManagerTestSecond, 0, 1, 2, false, true, false},
        {"size changed", 0, 3, 1, 2, false, true, false},
        {"changed after many failures", 0, 3, 25, 5, false, false, false},
        {"changed after many failures, asked for", 0, 3, 25, 5, true, true, false},
        {"changed after many successes", 0, 3, 25, 2, false, false, false},
        {"changed after twenty failures", 0, 3, 20, 5, false, true, false},
    };
    for (const Case& c : cases) {
        manager->EmptyQueues();
        FileQueueEntry handled;
        handled.SetPath(path);
        handled.lastWriteTime = info.lastWriteTime + static_cast<std::uint64_t>(c.timeShift);
        handled.fileSize = info.size + c.sizeShift;
        // Queued long after the file's last write: the old rule called that
        // unchanged whatever the time said.
        handled.queuedTime = now;
        handled.resultRepeat = c.repeat;
        handled.resultCode = c.code;
        handled.lastFailedAttempt = 42;
        manager->SecondQueue().tree.AddOrReplaceEntry(handled);
        SubscribedTexts().Take();

        manager->AddFile(path, c.force);
        EXPECT_EQ(InFirst(path), c.queued) << c.what;
        EXPECT_EQ(InSecond(path), !c.queued) << c.what;
        const std::vector<std::u16string> fired = SubscribedTexts().Take();
        EXPECT_EQ(!fired.empty() && fired.front() == u"T:FileIsUpToDate|" + path, c.upToDate) << c.what;
        FileQueueEntry entry;
        if (!c.queued || !manager->FirstQueue().Find(path, entry))
            continue;
        // The entry carries on with what the handled one knew, counters reset
        // only after a run longer than twenty.
        EXPECT_EQ(entry.fileSize, handled.fileSize) << c.what;
        EXPECT_EQ(entry.resultRepeat, c.repeat > 20 ? 0 : c.repeat) << c.what;
        EXPECT_EQ(entry.lastFailedAttempt, c.repeat > 20 ? 0u : 42u) << c.what;
        EXPECT_EQ((entry.flags & FileQueueEntryForced) != 0, c.force) << c.what;
    }
}

TEST_F(QueueManagerTest, DispatchersDrainTheFirstQueueIntoTheSecond) {
    std::vector<std::u16string> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(Write("f" + std::to_string(i) + ".txt", std::string(i + 1, 'x')));
        ASSERT_TRUE(manager->AddFile(files.back(), false));
    }
    std::vector<std::u16string> taken;
    manager->FirstQueue().waitMs = 10;
    std::thread dispatcher([&] {
        FileQueueEntry entry;
        while (manager->NextFileToUpload(entry, nullptr)) {
            taken.push_back(entry.GetPath());
            entry.resultCode = 2;
            entry.resultRepeat = 1;
            manager->RequeueEntry(entry, true);
        }
    });
    ASSERT_TRUE(Eventually([&] { return manager->SecondQueue().tree.EntryCount() == 20; }));
    manager->stopDispatch = true;
    dispatcher.join();
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 0u);
    EXPECT_TRUE(manager->FirstQueue().emptied);
    FileQueueEntry handled;
    ASSERT_TRUE(manager->SecondQueue().Find(Under(u"f3.txt"), handled));
    EXPECT_NE(handled.queuedTime, 0u);
    EXPECT_EQ(handled.resultCode, 2);

    // Nothing changed: a second pass queues nothing; one touched file goes back.
    for (const auto& file : files)
        manager->AddFile(file, false);
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 0u);
    data.Write("f7.txt", "a different content");
    EXPECT_TRUE(manager->AddFile(Under(u"f7.txt"), false));
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 1u);
    EXPECT_TRUE(InFirst(Under(u"f7.txt")));
    EXPECT_FALSE(InSecond(Under(u"f7.txt")));
}

TEST_F(QueueManagerTest, AResultForAFileQueuedAgainMeanwhileMovesNothing) {
    const std::u16string path = Write("busy.txt", "v1");
    ASSERT_TRUE(manager->AddFile(path, false));
    FileQueueEntry taken;
    ASSERT_TRUE(manager->FirstQueue().GetNext(taken));
    data.Write("busy.txt", "version 2");
    ASSERT_TRUE(manager->AddFile(path, false));
    manager->RequeueEntry(taken, true);
    EXPECT_TRUE(InFirst(path));
    EXPECT_FALSE(InSecond(path));

    ASSERT_TRUE(manager->FirstQueue().GetNext(taken));
    manager->RequeueEntry(taken, true);
    EXPECT_FALSE(InFirst(path));
    EXPECT_TRUE(InSecond(path));
}

class EmptiedCounter : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    std::atomic<int> count{0};
};

TEST_F(QueueManagerTest, AnEmptyFirstQueueSaysSoOnceAndAStoppingDispatcherLeavesIt) {
    EmptiedCounter emptied;
    manager->FirstQueue().emptiedSignal.Subscribe(&emptied);
    manager->FirstQueue().waitMs = 5;
    std::atomic<bool> stop{false};
    std::atomic<bool> got{true};
    std::thread waiter([&] {
        FileQueueEntry entry;
        got = manager->FirstQueue().GetNext(entry, &stop);
    });
    ASSERT_TRUE(Eventually([&] { return emptied.count > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop = true;
    waiter.join();
    EXPECT_FALSE(got);
    EXPECT_EQ(emptied.count, 1);

    // An arriving entry wakes a waiting dispatcher, which would else wait longer than
    // any test runs.
    std::thread taker([&] {
        FileQueueEntry entry;
        manager->FirstQueue().waitMs = 3'600'000;
        got = manager->NextFileToUpload(entry, nullptr) && entry.GetPath() == Under(u"late.txt");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = false;
    ASSERT_TRUE(manager->AddFile(Write("late.txt", "x"), false));
    taker.join();
    EXPECT_TRUE(got);
}

// Failed files a refresh takes back into an empty first queue wake the dispatcher that
// waits on it, which would else wait longer than any run, and make the queue one that
// says again when it empties.
TEST_F(QueueManagerTest, FailedFilesARefreshTakesBackWakeAWaitingDispatcher) {
    EmptiedCounter emptied;
    manager->FirstQueue().emptiedSignal.Subscribe(&emptied);
    manager->FirstQueue().waitMs = 3'600'000;
    FileQueueEntry failed;
    failed.SetPath(Under(u"failed.txt"));
    failed.resultCode = 5;
    failed.resultRepeat = 1;
    manager->SecondQueue().tree.AddOrReplaceEntry(failed);
    std::atomic<bool> got{false};
    FileQueueEntry taken;
    std::thread dispatcher([&] { got = manager->FirstQueue().GetNext(taken); });
    ASSERT_TRUE(Eventually([&] { return emptied.count == 1; }));

    manager->Refresh();
    const bool woken = Eventually([&] { return got.load(); });
    // Released either way: a dispatcher left waiting would outlive the test.
    manager->FirstQueue().abort = true;
    SetEvent(manager->FirstQueue().wakeEvent);
    dispatcher.join();
    EXPECT_TRUE(woken);
    EXPECT_EQ(taken.GetPath(), Under(u"failed.txt"));
    manager->FirstQueue().Remove(Under(u"failed.txt"));
    EXPECT_EQ(emptied.count, 2);
}

TEST_F(QueueManagerTest, ANewCycleBringsBackChangedAndFailedFiles) {
    struct Case {
        const char16_t* name;
        std::uint64_t lastWrite;
        std::uint64_t queued;
        std::uint8_t code;
        std::int8_t repeat;
        std::uint8_t flags;
        bool moves;
    };
    const Case cases[] = {
        {u"changed.txt", 200, 100, 2, 1, 0, true},
        {u"failed.txt", 100, 200, 5, 1, 0, true},
        {u"uploaded.txt", 100, 200, 2, 1, 0, false},
        // Held aside by the upload side: the cycle's refresh takes it back.
        {u"held.txt", 100, 200, 2, 1, FileQueueEntrySecondary, true},
    };
    for (const Case& c : cases) {
        FileQueueEntry entry;
        entry.SetPath(Under(c.name));
        entry.lastWriteTime = c.lastWrite;
        entry.queuedTime = c.queued;
        entry.resultCode = c.code;
        entry.resultRepeat = c.repeat;
        entry.flags = c.flags;
        manager->SecondQueue().tree.AddOrReplaceEntry(entry);
    }
    // Outside the chosen folders: pruned from both queues.
    FileQueueEntry stray;
    stray.SetPath(u"C:\\elsewhere\\x.txt");
    manager->SecondQueue().tree.AddOrReplaceEntry(stray);
    const std::size_t cycles = ApplicationModel::Instance().GetResultsLog().CycleCount();

    manager->NewBackupCycle();
    for (const Case& c : cases) {
        EXPECT_EQ(InFirst(Under(c.name)), c.moves) << platform::ToLinuxPath(c.name);
        EXPECT_EQ(InSecond(Under(c.name)), !c.moves) << platform::ToLinuxPath(c.name);
    }
    EXPECT_FALSE(InSecond(u"C:\\elsewhere\\x.txt"));
    // The refresh of the new cycle resets the failure counters.
    FileQueueEntry failed;
    ASSERT_TRUE(manager->FirstQueue().Find(Under(u"failed.txt"), failed));
    EXPECT_EQ(failed.resultCode, 0);
    FileQueueEntry held;
    ASSERT_TRUE(manager->FirstQueue().Find(Under(u"held.txt"), held));
    EXPECT_EQ(held.flags & FileQueueEntrySecondary, 0);
    EXPECT_EQ(manager->busyCount, 0);
    const std::vector<std::u16string> fired = SubscribedTexts().Take();
    EXPECT_NE(std::find(fired.begin(), fired.end(), u"T:NewBackupCycle"), fired.end());
    EXPECT_EQ(ApplicationModel::Instance().GetResultsLog().CycleCount(),
              std::min<std::size_t>(cycles + 1, BackupResultsLog::MaxCycles));
    EXPECT_EQ(ApplicationModel::Instance().GetResultsLog().GetCycle(0)->Status, 0);
}

TEST_F(QueueManagerTest, QueueStateIsSavedOnlyOnceLoadedAndComesBackWhole) {
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(manager->AddFile(Write("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "x"), false));
    UploadEverything();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(manager->AddFile(Write("new/n" + std::to_string(i) + ".doc", "y"), false));
    const fs::path firstFile = home.path() / "backupState_20.2.dat";
    const fs::path secondFile = home.path() / "backupState2_20.2.dat";

    // Until the files were read nothing may overwrite them.
    manager->SaveQueueState();
    EXPECT_FALSE(fs::exists(firstFile));
    // No state on disk: the next start prunes and crawls again.
    manager->Prepare(true);
    EXPECT_TRUE(Configuration::Instance().foldersChangedFromCommandline);
    manager->SaveQueueState();
    ASSERT_TRUE(fs::exists(firstFile));
    ASSERT_TRUE(fs::exists(secondFile));
    EXPECT_FALSE(manager->dirty);

    const auto first = QueueContents(manager->FirstQueue());
    const auto second = QueueContents(manager->SecondQueue());
    EXPECT_EQ(first.size(), 100u);
    EXPECT_EQ(second.size(), 300u);
    Configuration::Instance().foldersChangedFromCommandline = false;
    manager = MakeManager();
    manager->Prepare(true);
    EXPECT_EQ(QueueContents(manager->FirstQueue()), first);
    EXPECT_EQ(QueueContents(manager->SecondQueue()), second);
    EXPECT_FALSE(Configuration::Instance().foldersChangedFromCommandline);

    // Older files: the first queue falls back to ".dat", the second reads both.
    fs::rename(firstFile, home.path() / "backupState_20.dat");
    fs::copy_file(secondFile, home.path() / "backupState2_20.dat");
    manager = MakeManager();
    manager->Prepare(true);
    EXPECT_EQ(QueueContents(manager->FirstQueue()), first);
    EXPECT_EQ(QueueContents(manager->SecondQueue()), second);
    // A damaged file loads nothing and asks for a re-crawl.
    data.Write("../" + home.path().filename().string() + "/backupState2_20.2.dat", "garbage");
    manager = MakeManager();
    manager->Prepare(true);
    EXPECT_TRUE(Configuration::Instance().foldersChangedFromCommandline);
}

TEST_F(QueueManagerTest, ACrawlLeavesAnUnchangedWaitingFileAsItWaits) {
    const std::u16string path = Write("waiting.txt", "v1");
    ASSERT_TRUE(manager->AddFile(path, false));
    FileQueueEntry queued;
    ASSERT_TRUE(manager->FirstQueue().Find(path, queued));
    // The start's comparison with the disk meets it while a dispatcher sends it.
    FileQueueEntry taken;
    ASSERT_TRUE(manager->FirstQueue().GetNext(taken));
    EXPECT_TRUE(manager->AddCrawledFile(path, false));
    FileQueueEntry after;
    ASSERT_TRUE(manager->FirstQueue().Find(path, after));
    EXPECT_EQ(after.changeStamp, queued.changeStamp);
    EXPECT_EQ(after.priority, queued.priority);
    manager->RequeueEntry(taken, true);
    EXPECT_FALSE(InFirst(path)) << "its upload settles it";
    EXPECT_TRUE(InSecond(path));
}

// With a size limit, a crawled file is judged by the size its listing read: the one on
// disk may have changed since and is not opened again for it.
TEST_F(QueueManagerTest, ACrawledFileIsHeldToTheSizeLimitByTheSizeItsListingRead) {
    FileFilterSettings settings;
    settings.FoldersToBackup = {root};
    settings.dataFolder = homeFolder;
    settings.FileLimitNew = 50;
    PathCompositeManager::Instance().ApplySettings(settings);
    const std::u16string grown = Write("grown.bin", std::string(100, 'g'));
    const std::u16string shrunk = Write("shrunk.bin", std::string(10, 's'));
    EXPECT_TRUE(manager->AddCrawledFile(grown, false, FileInfo{1, 20}, true));
    EXPECT_FALSE(manager->AddCrawledFile(shrunk, false, FileInfo{1, 80}, true));
    EXPECT_TRUE(InFirst(grown));
    EXPECT_FALSE(InFirst(shrunk));
    // The limit itself is allowed; a byte more, or a size past 32 bits, is not.
    const std::u16string atLimit = Write("at.bin", std::string(10, 'a'));
    EXPECT_TRUE(manager->AddCrawledFile(atLimit, false, FileInfo{1, 50}, true));
    EXPECT_TRUE(InFirst(atLimit));
    const std::u16string over = Write("over.bin", std::string(10, 'o'));
    EXPECT_FALSE(manager->AddCrawledFile(over, false, FileInfo{1, 51}, true));
    EXPECT_FALSE(manager->AddCrawledFile(over, false, FileInfo{1, std::int64_t{1} << 32 | 10}, true));
    EXPECT_FALSE(InFirst(over));
}

// The crawl waits while more than a thousand files wait to be uploaded, and is told that it
// waited, so that it reads each status as it queues the file; a very fast run never waits.
TEST_F(QueueManagerTest, TheCrawlIsHeldBackAndToldSoOnlyWhileMoreThanAThousandFilesWait) {
    const auto queue = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(manager->FirstQueue().tree.EntryCount());
            FileQueueEntry entry;
            entry.SetPath(Under(std::u16string(name.begin(), name.end())));
            manager->FirstQueue().tree.AddEntry(entry);
        }
    };
    EXPECT_FALSE(manager->Throttle());
    queue(1000);
    EXPECT_FALSE(manager->Throttle());
    queue(1);
    EXPECT_TRUE(manager->Throttle());
    RunOptions::Instance().veryFast = 1;
    EXPECT_FALSE(manager->Throttle());
    RunOptions::Instance().veryFast = 0;
}

TEST_F(QueueManagerTest, ACrawlQueuesRegularFilesAsTheyAreOnDiskAndNothingElse) {
    const std::u16string fresh = Write("fresh.txt", "hello");
    const std::u16string waiting = Write("sub/waiting.txt", "w");
    // A time with nanoseconds: the crawl's reading must equal the one an open file gives.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data.path() / "fresh.txt").c_str(), times, 0), 0);
    fs::create_symlink(data.path() / "fresh.txt", data.path() / "link.txt");
    ASSERT_EQ(::mkfifo((data.path() / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(manager->AddFile(waiting, false));
    FileQueueEntry before;
    ASSERT_TRUE(manager->FirstQueue().Find(waiting, before));

    Crawler::CrawlThread& crawl = *manager->GetCrawlThread();
    crawl.foldersToBackup = [this] { return std::vector<std::u16string>{root}; };
    ASSERT_TRUE(crawl.RequestCrawl(root, false, true));
    try {
        for (;;) {
            crawl.CheckStopAndThrottle();
            crawl.CrawlNextDirectory();
        }
    } catch (const Crawler::AbortCrawlException&) {
    }

    FileInfo info;
    ASSERT_TRUE(GetFileInfo(fresh, info));
    FileQueueEntry entry;
    ASSERT_TRUE(manager->FirstQueue().Find(fresh, entry));
    EXPECT_EQ(entry.lastWriteTime, info.lastWriteTime);
    EXPECT_EQ(entry.fileSize, 5);
    EXPECT_FALSE(InFirst(Under(u"link.txt")));
    EXPECT_FALSE(InFirst(Under(u"pipe")));
    FileQueueEntry after;
    ASSERT_TRUE(manager->FirstQueue().Find(waiting, after));
    EXPECT_EQ(after.changeStamp, before.changeStamp) << "an unchanged waiting file stays as it waits";
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 2u);
}

TEST_F(QueueManagerTest, AWantedMarkFromTheSavedStateIsNotTakenOver) {
    const std::u16string wanted = Write("wanted.txt", "w");
    const std::u16string sent = Write("sent.txt", "s");
    ASSERT_TRUE(manager->AddFile(wanted, false));
    ASSERT_TRUE(manager->AddFile(sent, false));
    FileQueueEntry entry;
    ASSERT_TRUE(manager->FirstQueue().Find(wanted, entry));
    entry.flags |= WantedByServer | FileQueueEntryForced;
    manager->FirstQueue().tree.AddOrReplaceEntry(entry);
    ASSERT_TRUE(manager->FirstQueue().Find(sent, entry));
    entry.flags |= WantedByServer;
    entry.resultCode = 2;
    manager->RequeueEntry(entry, true);
    // The main dispatcher settles a file while the prefetcher asks about it.
    const std::u16string settled = Write("settled.txt", "t");
    ASSERT_TRUE(manager->AddFile(settled, false));
    FileQueueEntry asked;
    ASSERT_TRUE(manager->FirstQueue().Find(settled, asked));
    manager->RequeueEntry(asked, true);
    manager->MarkWanted(asked);
    EXPECT_FALSE(InFirst(settled)) << "not sent a second time";
    ASSERT_TRUE(manager->FirstQueue().Find(wanted, asked));
    manager->MarkWanted(asked);
    ASSERT_TRUE(manager->FirstQueue().Find(wanted, entry));
    EXPECT_NE(entry.flags & WantedByServer, 0);

    manager->Prepare(true);
    manager->SaveQueueState();

    manager = MakeManager();
    manager->Prepare(true);
    ASSERT_TRUE(manager->FirstQueue().Find(wanted, entry));
    EXPECT_EQ(entry.flags, FileQueueEntryForced) << "asked about again before it is sent";
    ASSERT_TRUE(manager->SecondQueue().Find(sent, entry));
    EXPECT_EQ(entry.flags & WantedByServer, 0);
}

// The default clock keeps the system's time for one tick of the coarse clock at most.
TEST_F(QueueManagerTest, TheDefaultClockIsTheSystemsTimeAsOfTheCoarseClocksLastTick) {
    timespec resolution{};
    ASSERT_EQ(::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution), 0);
    // A tick, and the millisecond of the system's time, in file-time units.
    const std::uint64_t late = static_cast<std::uint64_t>(resolution.tv_sec) * 10'000'000 +
                               static_cast<std::uint64_t>(resolution.tv_nsec) / 100 + 10'001;
    const std::uint64_t before = CurrentFileTime();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t read = manager->clock();
        ASSERT_GE(read + late, before) << i;
        ASSERT_LE(read, CurrentFileTime()) << i;
    }
    const std::uint64_t later = before + 3 * late;
    while (CurrentFileTime() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(manager->clock() + late, later);
}

// A test's time source is followed at once, moved or replaced within one tick: what was
// read from it before is no longer the time.
TEST_F(QueueManagerTest, TheDefaultClockFollowsATimeSourceForTestsAtOnce) {
    constexpr std::uint64_t UnitsPerMillisecond = 10'000;
    constexpr std::uint64_t EpochDifference = 116'444'736'000'000'000ULL;
    const std::uint64_t warm = manager->clock();
    std::atomic<std::int64_t> milliseconds{1'600'000'000'000};
    platform::SetTimeSourceForTests([&] { return milliseconds.load(); });
    const std::uint64_t first = manager->clock();
    milliseconds += 86'400'000;
    const std::uint64_t moved = manager->clock();
    platform::SetTimeSourceForTests([] { return std::int64_t{1'700'000'000'000}; });
    const std::uint64_t replaced = manager->clock();
    platform::SetTimeSourceForTests({});
    EXPECT_GE(manager->clock(), warm);
    EXPECT_EQ(first, 1'600'000'000'000ULL * UnitsPerMillisecond + EpochDifference);
    EXPECT_EQ(moved, first + 86'400'000ULL * UnitsPerMillisecond);
    EXPECT_EQ(replaced, 1'700'000'000'000ULL * UnitsPerMillisecond + EpochDifference);
}

TEST_F(QueueManagerTest, TheStatusTickSavesAMinuteAfterTheLastSave) {
    std::uint64_t now = CurrentFileTime();
    const fs::path firstFile = QueueOneFileOnClock(now);
    ExpectASaveOnlyAfterAMinute(now, firstFile);
    // Busy with a long operation: the tick does nothing.
    ASSERT_TRUE(manager->AddFile(Write("b.txt", "b"), false));
    now += 120 * ManagerTestSecond;
    manager->busyCount = 1;
    manager->StatusWatchTick();
    EXPECT_TRUE(manager->dirty);
    manager->busyCount = 0;
}

// A system clock set back an hour starts the wait for the next save again from the new
// time: the queue's state is not left unsaved for the hour.
TEST_F(QueueManagerTest, AClockSetBackDelaysTheNextSaveOnlyByTheUsualMinute) {
    std::uint64_t now = CurrentFileTime();
    const fs::path firstFile = QueueOneFileOnClock(now);
    now -= 3600 * ManagerTestSecond;
    manager->StatusWatchTick();
    EXPECT_FALSE(fs::exists(firstFile));
    ExpectASaveOnlyAfterAMinute(now, firstFile);
}

TEST_F(QueueManagerTest, TimeToFinishIsEstimatedOnlyFromWhatWasMeasured) {
    ASSERT_TRUE(manager->AddFile(Write("big.bin", std::string(1000, 'b')), false));
    // Nothing measured yet: no speed, no files handled.
    manager->UpdateTimeToFinish();
    EXPECT_EQ(manager->timeToFinish, -1);
    manager->uploadSide.uploadSpeed = [] { return 10.0; };
    manager->timeToFinish = 0;
    manager->UpdateTimeToFinish();
    // 100 s estimated, blended with the previous 0 at 0.98.
    EXPECT_EQ(manager->timeToFinish, 2);

    struct Case {
        std::int64_t seconds;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"00:00:00"},
        {3661, u"01:01:01"},
        {-1, u"T:Unknown"},
        {86400 + 7200, u"1 T:Day 2 T:Hours"},
        {2 * 86400, u"2 T:Days 0 T:Hours"},
        {3 * 86400 + 43200, u"3.5 T:Days"},
        {8 * 86400, u"T:Unknown"},
    };
    for (const Case& c : cases) {
        manager->timeToFinish = c.seconds;
        EXPECT_EQ(manager->FormatTimeToFinish(), c.text) << c.seconds;
    }
}

TEST_F(QueueManagerTest, LoweringAnExtensionLowersQueuedFilesAndLaterOnes) {
    const std::u16string doc = Write("a.doc", "d");
    ASSERT_TRUE(manager->AddFile(doc, false));
    FileQueueEntry before;
    ASSERT_TRUE(manager->FirstQueue().Find(doc, before));
    manager->LowerExtension(u".DOC");
    FileQueueEntry after;
    ASSERT_TRUE(manager->FirstQueue().Find(doc, after));
    EXPECT_FLOAT_EQ(after.priority, before.priority * 0.9f);
    EXPECT_EQ(Configuration::Instance().ExtensionsLowered.at(u".doc"), 1);

    const std::u16string later = Write("b.doc", "d");
    const std::u16string other = Write("b.txt", "d");
    ASSERT_TRUE(manager->AddFile(later, false));
    ASSERT_TRUE(manager->AddFile(other, false));
    FileQueueEntry laterEntry;
    ASSERT_TRUE(manager->FirstQueue().Find(later, laterEntry));
    EXPECT_LT(laterEntry.priority, before.priority * 0.95f);
}

TEST_F(QueueManagerTest, AManualUploadGoesFirstAndAFreshFailureWaitsItsTurn) {
    const std::u16string early = Write("early.txt", "e");
    const std::u16string manual = Write("manual.tmp", "m");
    ASSERT_TRUE(manager->AddFile(early, false));
    std::vector<std::u16string> calls;
    manager->uploadSide.prepareManualUpload = [&](const std::u16string& path) { calls.push_back(u"prepare " + path); };
    manager->uploadSide.wakePrefetcher = [&] { calls.push_back(u"wake"); };
    const float head = manager->PeekHeadPriority();
    manager->QueueNow(manual);
    EXPECT_EQ(calls, (std::vector<std::u16string>{u"prepare " + manual, u"wake"}));
    FileQueueEntry top;
    ASSERT_TRUE(manager->FirstQueue().tree.GetTopEntry(top));
    EXPECT_EQ(top.GetPath(), manual);
    EXPECT_GT(top.priority, head);
    EXPECT_TRUE(top.flags & FileQueueEntryForced);

    // The manual file failed a moment ago: the dispatcher is refused it, its
    // priority drops and the waiting file comes next.
    FileQueueEntry failed = top;
    failed.lastFailedAttempt = CurrentFileTime() - 1 * ManagerTestSecond;
    failed.resultCode = 5;
    manager->FirstQueue().tree.AddOrReplaceEntry(failed);
    FileQueueEntry next;
    ASSERT_TRUE(manager->NextFileToUpload(next, nullptr));
    EXPECT_EQ(next.GetPath(), early);
    FileQueueEntry lowered;
    ASSERT_TRUE(manager->FirstQueue().Find(manual, lowered));
    EXPECT_LT(lowered.priority, next.priority);
    EXPECT_EQ(manager->retryThrottle.deferrals, 0);
    EXPECT_FLOAT_EQ(manager->PeekHeadPriority(), next.priority);
    manager->EmptyQueues();
    EXPECT_EQ(manager->PeekHeadPriority(), 10000.0f);
}

// Forwards the watcher's signals as the controller does.
class WatcherToQueues : public Quillon::SignalEventNotification2<std::u16string, bool>,
                        public Quillon::SignalEventNotification3<void*, std::u16string, std::u16string>,
                        public Quillon::SignalEventNotification3<std::u16string, bool, bool> {
public:
    WatcherToQueues(FSWatcherBase& watcher, BackupQueueManager& manager) : manager_(manager) {
        watcher.fileChanged.Subscribe(this);
        watcher.fileRenamed.Subscribe(this);
        watcher.crawlRequested.Subscribe(this);
    }
    void Notify(std::u16string path, bool recursive) override {
        manager_.QueueWatchedChange(path, recursive);
    }
    void Notify(void*, std::u16string from, std::u16string to) override {
        manager_.QueueWatchedRename(from, to);
    }
    void Notify(std::u16string root, bool forced, bool subtree) override {
        manager_.RequestCrawl(root, forced, subtree);
    }

private:
    BackupQueueManager& manager_;
};

TEST_F(QueueManagerTest, TheCrawlAndTheWatcherKeepTheQueueInStepWithTheDisk) {
    for (int i = 0; i < 40; ++i)
        data.Write("tree/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", "x");
    data.Write("tree/skip.tmp", "x");
    fs::create_directory_symlink(data.path(), data.path() / "tree" / "loop");
    manager->RestartCrawlThread();
    bool handled = false;
    EXPECT_TRUE(manager->QueuePath(false, root, true, false, handled));
    EXPECT_TRUE(handled);
    ASSERT_TRUE(Eventually([&] { return manager->FirstQueue().tree.EntryCount() == 40; }));

    FSWatcherInotify watcher;
    WatcherToQueues forwarding(watcher, *manager);
    watcher.Start({root});
    watcher.WaitUntilWatching();
    UploadEverything();

    const std::u16string created = Write("tree/new.txt", "new");
    ASSERT_TRUE(Eventually([&] { return InFirst(created); }));
    UploadEverything();
    ASSERT_TRUE(InSecond(created));
    data.Write("tree/new.txt", "new and longer");
    ASSERT_TRUE(Eventually([&] { return InFirst(created); }));
    EXPECT_FALSE(InSecond(created));

    fs::rename(data.path() / "tree" / "new.txt", data.path() / "tree" / "renamed.txt");
    ASSERT_TRUE(Eventually([&] { return InFirst(Under(u"tree\\renamed.txt")) && !InFirst(created); }));
    EXPECT_FALSE(InSecond(created));

    fs::remove(data.path() / "tree" / "renamed.txt");
    fs::remove(data.path() / "tree" / "d1" / "f1.txt");
    ASSERT_TRUE(Eventually([&] {
        return !InFirst(Under(u"tree\\renamed.txt")) && !InSecond(Under(u"tree\\d1\\f1.txt"));
    }));

    // A folder moved in with its files is crawled.
    testfiles::TemporaryFolder outside;
    outside.Write("moved/m1.txt", "m");
    fs::rename(outside.path() / "moved", data.path() / "tree" / "moved");
    ASSERT_TRUE(Eventually([&] { return InFirst(Under(u"tree\\moved\\m1.txt")); }));
    watcher.Stop();
    watcher.Wait();
    manager->StopCrawlThread();
}

// The crawl queues files while a dispatcher takes and hands them back, the watcher removes
// some, the manager refreshes and lowers an extension and the results log begins cycles:
// each lock is taken in one order whatever runs at once (a sanitizer run sees any other).
TEST_F(QueueManagerTest, QueueingTakingRefreshingAndNewCyclesRunTogether) {
    std::vector<std::u16string> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(Write("f" + std::to_string(i) + (i % 2 ? ".txt" : ".doc"), "x"));
    BackupResultsLog& log = ApplicationModel::Instance().GetResultsLog();
    std::atomic<bool> crawling{true};
    std::thread dispatcher([&] {
        FileQueueEntry entry;
        while (crawling || manager->FirstQueue().tree.EntryCount() != 0) {
            if (!manager->FirstQueue().tree.GetTopEntry(entry))
                continue;
            // Handed back with another size: the crawl's next round queues it again.
            entry.resultCode = 2;
            entry.fileSize = -1;
            manager->RequeueEntry(entry, true);
        }
    });
    std::thread other([&] {
        // Removed files come back new to both queues at the crawl's next round.
        for (std::size_t at = 0; crawling; at = (at + 7) % files.size()) {
            manager->Refresh();
            manager->LowerExtension(u".txt");
            log.BeginCycle();
            log.MarkCurrentCycleRunning(CurrentDateTime());
            manager->RemovePath(files[at]);
        }
    });
    for (int round = 0; round < 20; ++round) {
        for (const std::u16string& file : files)
            manager->AddCrawledFile(file, round % 5 == 0);
    }
    crawling = false;
    other.join();
    dispatcher.join();
    EXPECT_EQ(manager->FirstQueue().tree.EntryCount(), 0u);
    // Later tests find a cycle not yet running, as a new log has it.
    log.BeginCycle();
}

} // namespace
} // namespace tvn::crawler::Model
