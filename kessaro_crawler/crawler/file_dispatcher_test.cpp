/*
 * Runs the upload dispatchers against real queues and a fake service on loopback, and judges them
 * by where entries end up, what the service was asked and what was logged or signalled. A typical
 * test fills the queue and sets its hooks, makes a manager or a lone prefetcher, starts it, polls
 * until the awaited state shows, then stops it and inspects the rest. Handlers that report or
 * block inside a question let a test act at a known moment of an upload. Hooks can run on other
 * threads than the test's, so what they share is atomic, locked or read after the stop.
 */
#include "kessaro_crawler/crawler/file_dispatcher.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <vector>
#include <thread>

namespace tvn::crawler::Model {
namespace {

// Polls every 5 ms for up to 20 s, so a passing test waits little and a failing one still ends.
// The condition runs on the test's thread, many times over, and has to take whatever lock its data
// needs.
bool DispatchEventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the deadline: a condition that came true during the last sleep still
    // counts.
    return condition();
}

// The count is atomic because a test resets and polls it while dispatcher threads may be raising
// the signal.
class NetworkDownCount : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    std::atomic<int> count{0};
};

// Signals keep their handlers for good: one counter for the whole run.
NetworkDownCount& NetworkDownSignals() {
    // The static's initializer creates and subscribes the counter in one step that runs once. It
    // is never deleted, so the pointer held by the signal stays valid. The count carries over from
    // test to test, so a test sets it to 0 before starting a manager.
    static NetworkDownCount* const counter = [] {
        auto* made = new NetworkDownCount();
        BackupSignals::Instance().networkDown.Subscribe(made);
        return made;
    }();
    return *counter;
}

// The system's temporary folder is never backed up: the test's folders lie
// beside the test instead.
class DispatcherFoldersBesideTheTest {
protected:
    // This is a base class and not a line in the fixture's constructor because bases are built
    // before members: TMPDIR is already set when the fixture's temporary folders are created.
    DispatcherFoldersBesideTheTest() {
        environment.Set("TMPDIR", testfiles::FolderOutsideSystemFolders(std::filesystem::current_path()).string());
    }
    testfiles::ScopedEnvironment environment;
};

// One backed-up folder (data), one folder for the program's state (home), the queues and the
// service. A test changes settings before it makes the manager, which takes its own copy; a
// prefetcher made directly keeps a reference to the fixture's settings instead.
class FileDispatcherTest : public ::testing::Test, protected DispatcherFoldersBesideTheTest {
protected:
    // The root comes from data, which is declared earlier and so already exists here.
    FileDispatcherTest() : root(platform::ToWindowsPath(data.path())) {
        environment.Set("KESSAROHOME", home.Narrow());
        Configuration& configuration = Configuration::Instance();
        // The configuration is one object for the whole process. The copy taken before the first
        // change is what the destructor puts back.
        savedConfiguration = configuration;
        configuration.FoldersToBackup = {root};
        configuration.ExtensionsLowered.clear();
        RunOptions::Instance().veryFast = 0;
        FileFilterSettings filters;
        filters.FoldersToBackup = {root};
        filters.dataFolder = home.Wide();
        PathCompositeManager::Instance().ApplySettings(filters);
        queues = std::make_unique<BackupQueueManager>();
        // The state folder is set before Prepare, so that preparing the queues works in this
        // test's own folder.
        queues->stateFolder = home.Wide();
        queues->Prepare(false);
        queues->FirstQueue().waitMs = 10;

        // The client keeps using the service's address; connectTo leads those connections to the
        // loopback server, and the authority file belongs to the certificates that the server was
        // given.
        settings.upload.server = FakeUploadService::Address();
        settings.upload.common.userName = u"anna";
        settings.upload.transport.caFile = certificates.AuthorityFile().string();
        settings.upload.transport.timeoutMs = 20000;
        settings.upload.transport.connectTo = service.ConnectTo();
        settings.upload.console = [](std::string_view) {};
        settings.upload.log = [](std::u16string_view) {};
        settings.log = [](std::u16string_view) {};
        // A failed upload asks this whether the network is there. With true, a failure counts as
        // the file's or the service's; tests of a lost network replace it.
        settings.checkConnectivity = [] { return true; };
    }
    // The manager goes first: destroying its dispatchers ends their threads, which work on the
    // queues. The configuration is put back last, when no dispatcher of this manager can read it
    // any more.
    ~FileDispatcherTest() override {
        manager.reset();
        queues.reset();
        Configuration::Instance() = savedConfiguration;
    }

    // Writes the file and queues it. The returned Windows path is the key for finding the entry in
    // the queues and, in UTF-8, the name under which the service sees the file.
    std::u16string Add(const std::string& name, const std::string& content) {
        const std::u16string path = platform::ToWindowsPath(data.Write(name, content));
        EXPECT_TRUE(queues->AddFile(path, false));
        return path;
    }
    bool InFirst(const std::u16string& path) {
        FileQueueEntry entry;
        return queues->FirstQueue().Find(path, entry);
    }

    // The order of declaration matters: the certificates are written below folder, the service is
    // built from them, and root is derived from data. The manager comes last, so it would also be
    // destroyed before what it refers to.
    testfiles::TemporaryFolder home;
    testfiles::TemporaryFolder data;
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates{folder.path() / "certificates"};
    FakeUploadService service{certificates};
    const std::u16string root;
    Configuration savedConfiguration;
    DispatchSettings settings;
    std::unique_ptr<BackupQueueManager> queues;
    std::unique_ptr<FileDispatcherManager> manager;
};

// Four files of 1 to 4 bytes have to be sent, and a fifth is already held by the service. Five
// entries fill positions 0 to 4, all below the prefetcher's first position, so the single
// connection expected at the end is the main dispatcher's.
TEST_F(FileDispatcherTest, UploadedFilesMoveToTheSecondQueueOverOneConnection) {
    for (int i = 0; i < 4; ++i)
        Add("f" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i + 1), 'x'));
    const std::u16string held = Add("held.txt", "held");
    service.Keep(platform::Utf16ToUtf8(held), "held");
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    // A file the service already holds is settled like a sent one, hence five entries here but
    // four transfers below.
    ASSERT_TRUE(DispatchEventually([&] { return queues->SecondQueue().tree.EntryCount() == 5; }));
    manager->Stop();
    EXPECT_EQ(queues->FirstQueue().tree.EntryCount(), 0u);
    FileQueueEntry entry;
    ASSERT_TRUE(queues->SecondQueue().Find(held, entry));
    EXPECT_EQ(entry.resultCode, static_cast<uint8_t>(ResultCode::AlreadyInVendrel));
    EXPECT_EQ(service.Requests(ServiceRequest::Kind::Transfer).size(), 4u);
    EXPECT_TRUE(service.Requests(ServiceRequest::Kind::ErrorReport).empty());
    EXPECT_EQ(service.SecureConnections(), 1);
    EXPECT_EQ(manager->Counters().filesActuallyTransferred, 4);
}

// A suspend takes the dispatchers out and waits for them after releasing its
// lock, so a start can come in between: finishing the old stop (and destroying
// the old manager) must leave the new dispatchers running.
TEST_F(FileDispatcherTest, AnOldManagerFinishingItsStopLeavesANewerOneRunning) {
    auto old = std::make_unique<FileDispatcherManager>(*queues, settings);
    old->Start();
    // Returns at once, so the old threads may still be winding down while the new manager starts
    // over the same queues.
    old->RequestStop();
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    old->Stop();
    old.reset();
    // Added after the old manager is gone: if the file arrives, the new dispatchers uploaded it.
    const std::u16string path = Add("late.txt", "late");
    ASSERT_TRUE(DispatchEventually([&] { return queues->SecondQueue().tree.EntryCount() == 1; }));
    EXPECT_EQ(service.Stored(platform::Utf16ToUtf8(path), ChecksumOfBytes("late")), "late");
}

// The question is answered with a failure and the connectivity check says no, so the dispatcher
// has to blame the network and not the file.
TEST_F(FileDispatcherTest, WhenTheNetworkIsDownTheFileStaysWhereItIs) {
    const std::u16string path = Add("a.txt", "abc");
    service.OnQuestion(
        [](const ServiceRequest&) { return std::optional<std::string>("resp=7\ndelay=0\n"); });
    settings.checkConnectivity = [] { return false; };
    NetworkDownCount& networkDown = NetworkDownSignals();
    // The counter is shared by the whole run and may hold signals from an earlier test.
    networkDown.count = 0;
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    // Waiting for a second signal shows that the dispatcher went on trying after the first one.
    EXPECT_TRUE(DispatchEventually([&] { return networkDown.count >= 2; }));
    manager->Stop();
    FileQueueEntry entry;
    ASSERT_TRUE(queues->FirstQueue().Find(path, entry));
    // No failure was recorded (a stop may still find the file in hand).
    EXPECT_NE(entry.resultCode, static_cast<uint8_t>(ResultCode::ServerInternalError));
    // Zero means that no time of failure was written, so the outage does not count against the
    // file.
    EXPECT_EQ(entry.lastFailedAttempt, 0u);
}

// The service receives the question and never answers, which holds the upload in hand until the
// stop cancels it.
TEST_F(FileDispatcherTest, StopCancelsTheFileInHandWithoutAReport) {
    const std::u16string path = Add("a.txt", "abc");
    // Fulfilled from the service's handler, so the test stops the manager only when the upload has
    // really begun. A promise takes one value, so this relies on the single file being asked about
    // once.
    std::promise<void> asked;
    service.OnQuestion([&asked](const ServiceRequest&) -> std::optional<std::string> {
        asked.set_value();
        return std::nullopt;
    });
    service.HangQuestions();
    // A plain int is enough: it is read after Stop, when the dispatcher threads have left their
    // loops.
    int connectivityChecks = 0;
    settings.checkConnectivity = [&] {
        ++connectivityChecks;
        return true;
    };
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    asked.get_future().wait();
    EXPECT_EQ(manager->Main().CurrentPath(), path);
    manager->Stop();
    EXPECT_TRUE(service.Requests(ServiceRequest::Kind::ErrorReport).empty());
    // An upload cancelled by the stop is not a failure to be explained, so the network is not
    // checked at all.
    EXPECT_EQ(connectivityChecks, 0);
    FileQueueEntry entry;
    ASSERT_TRUE(queues->FirstQueue().Find(path, entry));
    EXPECT_EQ(entry.resultCode, static_cast<uint8_t>(ResultCode::Suspended));
}

TEST_F(FileDispatcherTest, SkippingTheFileInHandCountsNoFailure) {
    const std::u16string path = Add("a.txt", "abc");
    std::promise<void> asked;
    service.OnQuestion([&asked](const ServiceRequest&) -> std::optional<std::string> {
        asked.set_value();
        return std::nullopt;
    });
    service.HangQuestions();
    // The statistic belongs to the configuration and may not start at zero, so the test compares
    // it with its earlier value.
    const uint64_t failedBefore = Configuration::Instance().BackupStatistics1.numFilesFailed;
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    asked.get_future().wait();
    // One character more makes it another file: the whole path has to match, and the upload in
    // hand goes on.
    EXPECT_FALSE(manager->CancelIfCurrent(path + u"x"));
    EXPECT_TRUE(manager->CancelIfCurrent(path));
    FileQueueEntry entry;
    // The cancel request does not wait for the outcome. The dispatcher's thread records Skipped
    // later, so the entry is looked up again on each poll.
    EXPECT_TRUE(DispatchEventually([&] {
        return queues->FirstQueue().Find(path, entry) &&
               entry.resultCode == static_cast<uint8_t>(ResultCode::Skipped);
    }));
    manager->Stop();
    EXPECT_EQ(Configuration::Instance().BackupStatistics1.numFilesFailed, failedBefore);
    EXPECT_TRUE(service.Requests(ServiceRequest::Kind::ErrorReport).empty());
}

// Eight files take positions 0 to 7. The prefetcher starts at position 5, so it asks about
// positions 5, 6 and 7 and leaves the first five unmarked. No main dispatcher runs here, so
// nothing leaves the queue meanwhile.
TEST_F(FileDispatcherTest, ThePrefetcherMarksWantedFilesFromTheSixthOn) {
    for (int i = 0; i < 8; ++i)
        Add("p" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i + 1), 'p'));
    UploadCounters counters;
    // A manual-reset event, not signalled at first. The prefetcher keeps the bare handle and a
    // reference to the counters, so both are declared before it and outlive it.
    const EventHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FileDispatcherPrefetcher prefetcher(*queues, settings, counters, stopEvent.Get());
    prefetcher.Start();
    const auto wanted = [&] {
        int count = 0;
        queues->FirstQueue().tree.ForEachEntry(
            [&](const FileQueueEntry& entry) { count += (entry.flags & WantedByServer) ? 1 : 0; });
        return count;
    };
    ASSERT_TRUE(DispatchEventually([&] { return wanted() == 3; }));
    prefetcher.Stop();
    // Relies on marking an entry leaving it at its position, so that the position alone tells
    // which files should carry the flag.
    for (std::size_t position = 0; position < 8; ++position) {
        FileQueueEntry entry;
        ASSERT_TRUE(queues->FirstQueue().tree.GetEntryAt(position, entry));
        EXPECT_EQ((entry.flags & WantedByServer) != 0, position >= 5) << position;
    }
    const auto questions = service.Requests(ServiceRequest::Kind::Question);
    ASSERT_EQ(questions.size(), 3u);
    // The thr field carries "p" on the prefetcher's questions.
    EXPECT_EQ(questions[0].Field("thr"), "p");
    // The prefetcher asks but does not send, even when the service wants the file.
    EXPECT_TRUE(service.Requests(ServiceRequest::Kind::Transfer).empty());
}

// The prefetcher's questions overlap the main dispatcher's transfers from the start: it
// does not first sit out seconds while the main dispatcher asks and sends alone.
TEST_F(FileDispatcherTest, ThePrefetcherAsksFromTheStart) {
    // Six files leave exactly one, at position 5, for the prefetcher.
    for (int i = 0; i < 6; ++i)
        Add("s" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i + 1), 's'));
    std::promise<std::chrono::steady_clock::time_point> firstQuestion;
    // Guards the promise: setting it a second time would throw inside the service's handler if
    // another question came.
    std::once_flag once;
    service.OnQuestion([&](const ServiceRequest&) -> std::optional<std::string> {
        std::call_once(once, [&] { firstQuestion.set_value(std::chrono::steady_clock::now()); });
        return std::nullopt;
    });
    UploadCounters counters;
    const EventHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FileDispatcherPrefetcher prefetcher(*queues, settings, counters, stopEvent.Get());
    // Taken before Start, so the measured time includes starting the thread and opening the
    // connection.
    const auto started = std::chrono::steady_clock::now();
    prefetcher.Start();
    auto asked = firstQuestion.get_future();
    // The 20 s only keep the test from hanging when no question comes; the limit that matters is
    // checked after the stop.
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    prefetcher.Stop();
    // A connection and one question take milliseconds; the old start came 2 s late.
    EXPECT_LT(asked.get() - started, std::chrono::milliseconds(1500));
}

// Twelve alike entries (one priority); the prefetcher asks about the sixth, and while it
// waits for the answer the main dispatcher settles the first `taken`. Gives the paths of
// the prefetcher's next question and of the entry then at the prefetcher's first position.
class PrefetcherWalkTest : public FileDispatcherTest {
protected:
    std::pair<std::string, std::string> NextAskedAfterTheMainDispatcherTook(int taken);
};

// Freezes the prefetcher inside its first question, changes the queue under it, then lets it go on
// and reports which entry it chose next. Failures come back as texts that equal no path, so the
// caller's comparison fails and shows the reason.
std::pair<std::string, std::string> PrefetcherWalkTest::NextAskedAfterTheMainDispatcherTook(int taken) {
    std::vector<std::u16string> paths;
    // Counting from 10 gives names of equal length, e10 to e21, and the content is the same, so
    // neither size nor name length sets one entry apart.
    for (int i = 0; i < 12; ++i)
        paths.push_back(Add("e" + std::to_string(10 + i) + ".txt", "alike"));
    BackupQueueManager& queues = *this->queues;
    for (const std::u16string& path : paths) {
        FileQueueEntry entry;
        EXPECT_TRUE(queues.FirstQueue().Find(path, entry));
        // Written over whatever priority the queue gave: with equal priorities, a walk that
        // searches by priority alone cannot tell these entries apart.
        entry.priority = 1.0f;
        queues.FirstQueue().tree.AddOrReplaceEntry(entry);
    }
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> questions{0};
    service.OnQuestion([&](const ServiceRequest&) -> std::optional<std::string> {
        // The first question reports itself and then blocks until released; later ones pass
        // straight through. The service's handler is what waits here, and the prefetcher waits for
        // its answer.
        if (questions++ == 0) {
            asked.set_value();
            released.wait();
        }
        return std::nullopt;
    });
    UploadCounters counters;
    const EventHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FileDispatcherPrefetcher prefetcher(queues, settings, counters, stopEvent.Get());
    prefetcher.Start();
    if (asked.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Released on this way out too, so that a question arriving late does not stay blocked in
        // the handler.
        release.set_value();
        return {"no question", ""};
    }
    // Plays the main dispatcher: takes the top entry and settles it, which moves the next one up.
    // With the entries in the order added, taking 6 leaves e16 to e21, and position 5 is then e21;
    // taking 3 leaves e13 to e21, and position 5 is e18.
    for (int i = 0; i < taken; ++i) {
        FileQueueEntry top;
        EXPECT_TRUE(queues.FirstQueue().tree.GetTopEntry(top));
        queues.RequeueEntry(top, true);
    }
    FileQueueEntry ahead;
    // Read before the release, while the prefetcher is still blocked and nothing else changes the
    // queue. This is therefore the entry it should find when it goes on.
    EXPECT_TRUE(queues.FirstQueue().tree.GetEntryAt(FileDispatcherPrefetcher::FirstPosition, ahead));
    release.set_value();
    const bool askedAgain = DispatchEventually(
        [&] { return service.Requests(ServiceRequest::Kind::Question).size() >= 2; });
    prefetcher.Stop();
    const auto asking = service.Requests(ServiceRequest::Kind::Question);
    // Confirms the starting point: the first question was about the sixth entry.
    EXPECT_EQ(asking.at(0).Field("p"), platform::Utf16ToUtf8(paths[5]));
    if (!askedAgain)
        return {"no second question", platform::Utf16ToUtf8(ahead.GetPath())};
    return {asking.at(1).Field("p"), platform::Utf16ToUtf8(ahead.GetPath())};
}

// The main dispatcher caught up and took the entry last asked about: the prefetcher goes
// on ahead of it, not after that entry's priority, which would pass over every alike entry.
TEST_F(PrefetcherWalkTest, WhenTheMainDispatcherTakesTheEntryLastAskedAboutThePrefetcherGoesOnAheadOfIt) {
    // Six taken entries include the sixth, the one being asked about, so the prefetcher's last
    // entry is no longer in the first queue.
    const auto [asked, ahead] = NextAskedAfterTheMainDispatcherTook(6);
    EXPECT_EQ(asked, ahead);
}

// The main dispatcher came close: the entries it takes next are not asked about twice.
TEST_F(PrefetcherWalkTest, ThePrefetcherStaysAheadOfTheEntriesTheMainDispatcherTakesNext) {
    // The entry last asked about has moved from position 5 to position 2. Its neighbour, at
    // position 3, is too close to the main dispatcher, so the walk has to jump ahead to position
    // 5.
    const auto [asked, ahead] = NextAskedAfterTheMainDispatcherTook(3);
    EXPECT_EQ(asked, ahead);
}

// The user-interface manager's view of the upload.
class ProgressSeen : public Quillon::SignalEventNotification3<const std::u16string&, float, const std::u16string&> {
public:
    // Called on dispatcher threads, hence the lock. Only the end of a step is kept, which is
    // posted as exactly 1.0, so comparing floats for equality works.
    void Notify(const std::u16string& text, float fraction, const std::u16string&) override {
        std::lock_guard guard(lock);
        if (fraction == 1.0f)
            finished.push_back(text);
    }
    std::mutex lock;
    std::vector<std::u16string> finished;
};

TEST_F(FileDispatcherTest, EachUploadIsAnnouncedOnceAndItsEndReachesTheManagersListeners) {
    const std::u16string first = Add("one.txt", "1");
    const std::u16string second = Add("two.txt", "22");
    std::mutex linesLock;
    std::vector<std::u16string> lines;
    // Both dispatchers log through this hook, possibly at the same time.
    settings.log = [&](std::u16string_view line) {
        std::lock_guard guard(linesLock);
        lines.emplace_back(line);
    };
    ProgressSeen progress;
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->progress.Subscribe(&progress);
    manager->Start();
    ASSERT_TRUE(DispatchEventually([&] { return queues->SecondQueue().tree.EntryCount() == 2; }));
    manager->Stop();
    std::vector<std::u16string> announced;
    // No lock is needed any more: the stop has ended the threads that log.
    for (const std::u16string& line : lines) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        if (line.rfind(u"Transferring ", 0) == 0)
            announced.push_back(line);
    }
    std::sort(announced.begin(), announced.end());
    // The announcements are sorted, because the order of upload is not the point, but not made
    // unique: a file announced twice fails here.
    EXPECT_EQ(announced, (std::vector<std::u16string>{u"Transferring " + first + u" size=1",
                                                      u"Transferring " + second + u" size=2"}));
    // Each post ends at 1.0 as well; the file's result is the last of them.
    std::sort(progress.finished.begin(), progress.finished.end());
    progress.finished.erase(std::unique(progress.finished.begin(), progress.finished.end()), progress.finished.end());
    EXPECT_EQ(progress.finished, (std::vector<std::u16string>{first, second}));
}

TEST_F(FileDispatcherTest, AStopEndsTheConnectivityCheckAndIsNoNetworkDown) {
    const std::u16string path = Add("a.txt", "abc");
    // Refused transfers make the upload fail, and the dispatcher then checks the network to find
    // out why.
    service.RefuseTransfers(1000);
    service.HangConnectivityChecks();
    // An empty function selects the built-in check, a real request that the service leaves
    // hanging.
    settings.checkConnectivity = {};
    NetworkDownCount& networkDown = NetworkDownSignals();
    networkDown.count = 0;
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    manager->Start();
    ASSERT_TRUE(DispatchEventually(
        [&] { return !service.Requests(ServiceRequest::Kind::ConnectivityCheck).empty(); }));
    // The check's own limit is 10 s; the stop must not wait for it.
    auto stopped = std::async(std::launch::async, [&] { manager->Stop(); });
    // Stop runs on another thread so that it can be timed. The 5 s lie below the check's 10 s, so
    // a stop that sat out the check would fail here.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    stopped.wait();
    // A check cut short by the stop has given no answer, and must not be reported as a lost
    // network.
    EXPECT_EQ(networkDown.count, 0);
    FileQueueEntry entry;
    ASSERT_TRUE(queues->FirstQueue().Find(path, entry));
    EXPECT_EQ(entry.resultCode, static_cast<uint8_t>(ResultCode::Suspended));
}

// Three files lie below the prefetcher's first position, and a fourth does not change that, so the
// questions counted here are the main dispatcher's.
TEST_F(FileDispatcherTest, AFilePutFirstIsTheNextOneAsked) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        Add(name, name);
    std::atomic<int> questions{0};
    service.OnQuestion([&questions](const ServiceRequest&) -> std::optional<std::string> {
        ++questions;
        return std::nullopt;
    });
    service.HangQuestions();
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    // Connects the queues to the manager as the controller's requests need it: QueueNow calls the
    // first hook before queueing the file and the second afterwards.
    queues->uploadSide.prepareManualUpload = [this](const std::u16string& path) { manager->PrepareManualUpload(path); };
    queues->uploadSide.wakePrefetcher = [this] { manager->ManualUploadQueued(); };
    manager->Start();
    ASSERT_TRUE(DispatchEventually([&] { return questions == 1; }));
    // Steady while the question hangs: the dispatcher keeps this file in hand until it is made to
    // give way.
    const std::u16string inHand = manager->Main().CurrentPath();

    // Like the controller: the gate closes, the file in hand gives way, the new
    // file is queued first and the gate opens.
    const std::u16string late = platform::ToWindowsPath(data.Write("late.txt", "late"));
    queues->QueueNow(late);
    ASSERT_TRUE(DispatchEventually([&] { return questions == 2; }));
    manager->Stop();
    const auto asked = service.Requests(ServiceRequest::Kind::Question);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].Field("p"), platform::Utf16ToUtf8(inHand));
    EXPECT_EQ(asked[1].Field("p"), platform::Utf16ToUtf8(late));
    FileQueueEntry entry;
    ASSERT_TRUE(queues->FirstQueue().Find(inHand, entry));
    // Giving way is recorded as Skipped, and the entry stays in the first queue to be offered
    // again.
    EXPECT_EQ(entry.resultCode, static_cast<uint8_t>(ResultCode::Skipped));
}


// Nothing but the gate holds the dispatcher back: there is no pause between its
// files, and the file given way is offered again at once.
TEST_F(FileDispatcherTest, AFilePutFirstWaitsForTheGateNotForThePause) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        Add(name, name);
    settings.upload.veryFast = true;
    std::atomic<int> questions{0};
    service.OnQuestion([&questions](const ServiceRequest&) -> std::optional<std::string> {
        ++questions;
        return std::nullopt;
    });
    service.HangQuestions();
    std::atomic<bool> preempting{false};
    std::atomic<bool> heldAtGate{false};
    std::mutex takenLock;
    std::vector<std::u16string> takenSince;
    // The wait of 0 ms only tests the gate, and a manual-reset event is not changed by it. The
    // flag is set when a dispatcher arrives while its gate is closed.
    settings.atGate = [&](HANDLE gate) {
        if (preempting && WaitForSingleObject(gate, 0) != WAIT_OBJECT_0)
            heldAtGate = true;
    };
    // Admits every entry and notes those taken after the request, which shows whether a dispatcher
    // slipped past the closed gate.
    queues->uploadSide.admitEntry = [&](const FileQueueEntry& entry, DispatchThrottle&, HANDLE) {
        if (preempting) {
            std::lock_guard guard(takenLock);
            takenSince.push_back(entry.GetPath());
        }
        return true;
    };
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    // The new file is queued only once the dispatcher has either stopped at
    // the gate or already taken another file.
    queues->uploadSide.prepareManualUpload = [&](const std::u16string& path) {
        // Set before the file in hand is told to give way, so that whatever the dispatcher does
        // next is noted.
        preempting = true;
        manager->PrepareManualUpload(path);
        ASSERT_TRUE(DispatchEventually([&] {
            std::lock_guard guard(takenLock);
            return heldAtGate || !takenSince.empty();
        }));
    };
    queues->uploadSide.wakePrefetcher = [this] { manager->ManualUploadQueued(); };
    manager->Start();
    ASSERT_TRUE(DispatchEventually([&] { return questions == 1; }));

    const std::u16string late = platform::ToWindowsPath(data.Write("late.txt", "late"));
    queues->QueueNow(late);
    ASSERT_TRUE(DispatchEventually([&] { return questions == 2; }));
    manager->Stop();
    const auto asked = service.Requests(ServiceRequest::Kind::Question);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[1].Field("p"), platform::Utf16ToUtf8(late));
    std::lock_guard guard(takenLock);
    ASSERT_FALSE(takenSince.empty());
    // Had the gate not held, one of a.txt, b.txt or c.txt would have been taken first.
    EXPECT_EQ(takenSince.front(), late);
}

// The main dispatcher's own record: settled files, held or sent, give the
// smoothed rate; only bytes written give the rate within a transfer.
TEST_F(FileDispatcherTest, TheMainDispatchersRatesFollowSettledFilesAndWrittenBytes) {
    // File times count in units of 100 ns, so a second is 10,000,000. The test moves this clock
    // itself, which makes the rates exact.
    constexpr int64_t Start = 133'000'000'000'000'000;
    constexpr int64_t Second = 10'000'000;
    std::atomic<int64_t> now{Start};
    settings.clock = [&now] { return now.load(); };
    const std::u16string held = Add("held.bin", std::string(100'000, 'h'));
    service.Keep(platform::Utf16ToUtf8(held), std::string(100'000, 'h'));
    manager = std::make_unique<FileDispatcherManager>(*queues, settings);
    // The values before anything is measured: the smoothed rate starts at 1.0, and the rate within
    // a transfer is -1.
    EXPECT_EQ(manager->UploadSpeed(), 1.0);
    EXPECT_EQ(manager->IntraTransferSpeed(), -1.0);
    manager->Start();
    ASSERT_TRUE(DispatchEventually([&] { return queues->SecondQueue().tree.EntryCount() == 1; }));
    // A window is measured over 2 s at least.
    EXPECT_EQ(manager->UploadSpeed(), 1.0);

    // The clock moves before the second file is added, so that file settles 4 s after the start
    // and the window covers both files.
    now = Start + 4 * Second;
    Add("sent.bin", std::string(20'000, 's'));
    ASSERT_TRUE(DispatchEventually([&] { return queues->SecondQueue().tree.EntryCount() == 2; }));
    // Both sizes count, 100,000 + 20,000 bytes in 4 s, which is 30,000 per second. One smoothing
    // step gives 0.01 * 30,000 + 0.99 * 1.0 = 300.99.
    EXPECT_DOUBLE_EQ(manager->UploadSpeed(), 0.01 * (120'000 / 4) + 0.99 * 1.0);
    // The sent file's body and the questions, but not the held file.
    const double written = manager->IntraTransferSpeed();
    // The 20,000 bytes sent give at least 5,000 per second. The upper bound of 7,500 leaves 10,000
    // bytes for the questions; counting the held file would give 30,000 or more.
    EXPECT_GE(written, 20'000 / 4);
    EXPECT_LT(written, 30'000 / 4);
    manager->Stop();
}

} // namespace
} // namespace tvn::crawler::Model
