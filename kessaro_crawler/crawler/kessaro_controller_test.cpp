// The controller's parts on their own, then the process-wide controller run for real
// on a temporary home: its pipe thread, its watcher and its crawl. The controller lives
// as long as its process, so each of those scenarios runs in a process of its own and
// ends with the controller shut down.

#include "kessaro_crawler/crawler/kessaro_controller.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/crawl_thread.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "platform/places/places.h"
#include "platform/win32/user_input.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Its count is a plain int because the test below fires the signals and reads the count on its own
// thread. The Scenario counters further down use atomics, since the running controller signals
// from other threads too.
class CountingNotification : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    int count = 0;
};

TEST(BackupStatusTracker, FollowsTheHubsAndSignalsOnlyRealChanges) {
    // Signals keep their subscribers for good: the tracker lives as long as they do.
    static BackupStatusTracker* tracker = new BackupStatusTracker;
    static CountingNotification* changes = new CountingNotification;
    tracker->statusChanged.Subscribe(changes);
    // `changes` is the running total after the step, not the number of signals that step adds.
    struct Step {
        SignalEvent<>& signal;
        std::int32_t status;
        int changes;
    };
    BackupSignals& backup = BackupSignals::Instance();
    // The tracker begins at status 0, so the step back to 0 has to follow another status to count
    // as a change. The totals run 1, 1, 2, 3, 4: five signals are fired, and the repeated
    // suspension is the one that adds nothing.
    const Step steps[] = {
        {backup.backupSuspended, 1, 1}, {backup.backupSuspended, 1, 1}, // no change, no signal
        {backup.networkDown, 2, 2},     {ApplicationModel::Instance().uploadProgress, 0, 3},
        {backup.backupComplete, 3, 4},
    };
    for (const Step& step : steps) {
        step.signal.Fire();
        EXPECT_EQ(tracker->Status(), step.status);
        EXPECT_EQ(changes->count, step.changes);
    }
}

TEST(InactiveTimer, MeasuresTheIdleTimeAndKeepsItWhileNoInputCanBeRead) {
    struct Step {
        std::optional<std::uint64_t> idleMs;
        std::int64_t seconds;
    };
    // Milliseconds are cut down to whole seconds, not rounded: 65'400 gives 65 and 999 gives 0.
    // The order matters, because the timer is one shared object: the step without a reading must
    // find the 65 left by the step before it.
    const Step steps[] = {{65'400, 65}, {std::nullopt, 65}, {0, 0}, {999, 0}, {7'200'000, 7200}};
    Utility::InactiveTimer& timer = Utility::InactiveTimer::Instance();
    for (const Step& step : steps) {
        // The idle value is copied into the lambda, so the installed source holds no reference to
        // the loop's step.
        platform::SetInputIdleSourceForTests([idle = step.idleMs] { return idle; });
        timer.Measure();
        EXPECT_EQ(timer.idleSeconds, step.seconds);
    }
    // The source is installed outside the timer and would outlast this test, still answering with
    // the last step's two hours.
    platform::SetInputIdleSourceForTests(nullptr);
}

// Counts in an atomic because the controller's pipe, timer and crawl threads may fire a signal
// while the scenario reads the count.
class ScenarioCounter : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    std::atomic<int> count{0};
};

class ScenarioTextCounter : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string&) override { ++count; }
    std::atomic<int> count{0};
};

class ScenarioFileStatusCounter
    : public Quillon::SignalEventNotification2<const std::u16string&, const std::u16string&> {
public:
    void Notify(const std::u16string&, const std::u16string&) override { ++count; }
    std::atomic<int> count{0};
};

// The controller's home with a configuration that backs up two folders of a few
// files each; the folders lie outside the system's folders, which are never crawled.
class ControllerHome {
public:
    // Everything the controller finds through the environment is set here, so a home must exist
    // before the first call of KessaroController::Instance. RunControllerAlone keeps that order.
    ControllerHome() {
        // The permissions are replaced, not added to: group and others lose all access, as the XDG
        // rules demand of a run-time folder.
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        environment_.Set("XDG_RUNTIME_DIR", runtime_.path().string());
        // The path filter excludes /tmp and /var/tmp, so files backed up from there would not
        // reach the queue. TMPDIR is therefore moved before root_ is made. That is why root_ is a
        // pointer: a plain member would be constructed before this body runs.
        environment_.Set("TMPDIR",
                         testfiles::FolderOutsideSystemFolders(fs::current_path()).string());
        root_ = std::make_unique<testfiles::TemporaryFolder>();
        environment_.Set("KESSAROHOME", Home().string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment_.Set(name, (root_->path() / "xdg" / name).string());
        fs::create_directories(Home());
        // Gives six files, file0.txt to file2.txt in both folders. Scenarios that need a crawl
        // well under way wait for the second folder's file2.txt.
        for (const fs::path& folder : {First(), Second()}) {
            for (int file = 0; file < 3; ++file)
                root_->Write(folder / ("file" + std::to_string(file) + ".txt"), "content");
        }
        // The order, first before second, is part of the fixture: the scenarios that apply a
        // reordered selection swap these two entries and expect that to count as a change.
        configuration.FoldersToBackup = {Wide(First()), Wide(Second())};
        configuration.UserName = u"someone";
        // An EXPECT, since a fatal assertion returns from its function and cannot be used in a
        // constructor. A failure here is still collected, because RunControllerAlone installs its
        // reporter before it makes the home.
        EXPECT_TRUE(WriteConfiguration(Home() / ConfigurationFileName, configuration));
    }

    fs::path Home() const { return root_->path() / "home"; }
    fs::path First() const { return root_->path() / "first"; }
    fs::path Second() const { return root_->path() / "second"; }
    // Lies in neither backed-up folder, so the crawl does not pick it up: finding it in the queue
    // shows that an explicit request put it there.
    fs::path Outside() const { return root_->path() / "outside.txt"; }
    static std::u16string Wide(const fs::path& path) { return platform::ToWindowsPath(path); }

    static bool WriteConfiguration(const fs::path& file, const Configuration& written) {
        return WriteArchiveFile(Wide(file), ConfigurationText(written, ConfigurationSettings{}));
    }

    // A log that does not exist yet reads as no text, so a search in it fails the expectation
    // instead of stopping the scenario.
    std::string LogText() const {
        std::ifstream in(Home() / "log.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What the home's configuration file holds before the controller reads it.
    Configuration configuration;

private:
    // Members are destroyed from the last to the first: the folders in root_ go while the
    // environment still points at them, then environment_, then the run-time folder.
    testfiles::TemporaryFolder runtime_;
    testfiles::ScopedEnvironment environment_;
    std::unique_ptr<testfiles::TemporaryFolder> root_;
};

// The entry is only the place FindQueuedEntry writes to and is dropped; the answer is whether the
// file was found.
bool IsQueued(const fs::path& file) {
    FileQueueEntry entry;
    return Model::BackupQueueManager::Instance().FindQueuedEntry(ControllerHome::Wide(file), entry);
}

// Polls every 10 ms and returns as soon as the condition holds, so the 60 seconds are a ceiling
// for slow machines and not a wait. The condition is tested once more after the last sleep, before
// the deadline is looked at.
template <typename Condition> bool EventuallyHolds(Condition holds) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs the scenario in a fresh process on a fresh home. That process's failures are
// written to its error output, which the test shows, and end it with code 1.
// `prepare` changes the home before the controller is made.
void RunControllerAlone(const std::function<void(ControllerHome&, KessaroController&)>& scenario,
                        const std::function<void(ControllerHome&)>& prepare = {}) {
    // In this style the child starts the test program anew and runs the test up to the
    // EXPECT_EXIT, instead of going on from a bare fork. The controller is thus made in a process
    // without inherited threads or singletons. Code standing before RunControllerAlone in a test
    // runs in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assertions that fail in the child do not reach the parent by themselves, so they are
    // intercepted on all threads and turned into the exit code. A failed ASSERT returns from the
    // scenario's lambda alone, and Shutdown still runs before the home is destroyed. The inner
    // block ends the interception before the results are read. _exit skips static destructors,
    // which could pull objects from under threads still running, and hence the streams are flushed
    // by hand first.
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                ControllerHome home;
                if (prepare)
                    prepare(home);
                KessaroController& controller = KessaroController::Instance();
                scenario(home, controller);
                // The watcher and the crawl are stopped before their folders go.
                controller.Shutdown();
            }
            bool failed = false;
            for (int at = 0; at < results.size(); ++at) {
                const ::testing::TestPartResult& result = results.GetTestPartResult(at);
                // Results that are not failures are printed too but leave the exit code at 0.
                failed = failed || result.failed();
                // A result may carry no file name, and a null pointer must not be passed for %s.
                std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                             result.line_number(), result.message());
            }
            std::fflush(nullptr);
            _exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KessaroControllerScenarios, SuspendWhileNotRunningLeavesEverythingAsIs) {
    RunControllerAlone([](ControllerHome&, KessaroController& controller) {
        auto* suspended = new ScenarioCounter; // signals keep their subscribers for good
        auto* texts = new ScenarioTextCounter;
        BackupSignals::Instance().backupSuspended.Subscribe(suspended);
        BackupSignals::Instance().statusText.Subscribe(texts);

        // The delayed start is still pending: nothing runs yet.
        ASSERT_FALSE(controller.IsBackupRunning());
        // May be null or not; what counts is that the suspension below neither stops nor replaces
        // it.
        Model::FSWatcherInotify* watcher = controller.Watcher();
        controller.Suspend();
        EXPECT_FALSE(controller.IsBackupRunning());
        EXPECT_FALSE(controller.IsStarted());
        EXPECT_EQ(controller.Watcher(), watcher);
        EXPECT_EQ(suspended->count, 0);
        EXPECT_EQ(texts->count, 0);

        controller.StartNow();
        ASSERT_TRUE(controller.IsBackupRunning());
        controller.Suspend();
        EXPECT_FALSE(controller.IsBackupRunning());
        EXPECT_EQ(controller.Watcher(), nullptr);
        EXPECT_EQ(suspended->count, 1);
        // Starting and suspending both post texts, so the total is remembered here rather than
        // written as a number; only growth after this point would be wrong.
        const int textsAfterSuspension = texts->count;

        // Suspended already: the second suspension reports nothing.
        controller.Suspend();
        EXPECT_EQ(suspended->count, 1);
        EXPECT_EQ(texts->count, textsAfterSuspension);
        // Started once, a second start request only tells the user interface.
        controller.StartNow();
        EXPECT_FALSE(controller.IsBackupRunning());
    });
}

// Collects texts under a lock, as they may arrive from other threads. Taken hands them over and
// empties the list in one locked step, so every call returns just what was posted since the call
// before.
class ScenarioTextRecorder : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string& text) override {
        const std::lock_guard guard(lock);
        texts.push_back(text);
    }
    std::vector<std::u16string> Taken() {
        const std::lock_guard guard(lock);
        return std::exchange(texts, {});
    }

private:
    std::mutex lock;
    std::vector<std::u16string> texts;
};

TEST(KessaroControllerScenarios, StatusTextsComeFromTheInstalledRepository) {
    RunControllerAlone([](ControllerHome&, KessaroController& controller) {
        auto* recorder = new ScenarioTextRecorder;
        BackupSignals::Instance().statusText.Subscribe(recorder);
        controller.StartNow();
        EXPECT_EQ(recorder->Taken(), std::vector<std::u16string>{u"nop..."});
        // Installed after the first start on purpose: the "nop..." above is what a text looks like
        // while no repository is there, and the texts below show that the repository is asked at
        // each posting and not once at the start.
        InstallResourcesRepository([] { return std::u16string(u"example.test"); });
        controller.Suspend();
        EXPECT_EQ(recorder->Taken(),
                  (std::vector<std::u16string>{u"Suspending...", u"BackupSuspended"}));
        // The controller has been started once already, so neither this second request nor the
        // shell message after it may post a status text.
        controller.StartNow();
        controller.OnShellMessage(u"restart", {});
        EXPECT_TRUE(recorder->Taken().empty());
    });
}

TEST(KessaroControllerScenarios, ShutdownTwiceSavesOnceAndTheSecondDoesNothing) {
    RunControllerAlone([](ControllerHome& home, KessaroController& controller) {
        auto* shutdowns = new ScenarioCounter;
        ApplicationModel::Instance().shutdownRequested.Subscribe(shutdowns);
        controller.StartNow();
        // Waits for the crawl to reach the second folder, so that the shutdown has a filled queue
        // to save.
        ASSERT_TRUE(EventuallyHolds([&] { return IsQueued(home.Second() / "file2.txt"); }));

        controller.Shutdown();
        EXPECT_TRUE(controller.IsShuttingDown());
        EXPECT_EQ(shutdowns->count, 1);
        const fs::path state = home.Home() / "backupState_20.2.dat";
        ASSERT_TRUE(fs::exists(state));
        ASSERT_TRUE(fs::exists(home.Home() / RuntimeConfigurationFileName));

        // With the file gone, a second save would show itself by making it again.
        // RunControllerAlone's closing Shutdown is then a third call, which must be just as
        // harmless.
        fs::remove(state);
        controller.Shutdown();
        EXPECT_EQ(shutdowns->count, 1);
        EXPECT_FALSE(fs::exists(state)) << "the second shutdown saved again";
    });
}

struct ApplyCase {
    const char* name;
    bool reorder;
    std::u16string userName;
    bool changed;
};

// The crawl is not running before the start, so a restart request stays visible.
TEST(KessaroControllerScenarios, ApplyingAConfigurationWithoutRestartDetectsAChangedSelection) {
    // The selection is compared in order and together with the user: swapping the two folders
    // counts as a change though the set is the same, and so does "someone else" with untouched
    // folders.
    const ApplyCase cases[] = {
        {"same folders, same user", false, u"someone", false},
        {"same folders in another order", true, u"someone", true},
        {"same folders, another user", false, u"someone else", true},
    };
    // Each case gets a process of its own, since restartRequested would otherwise stay set from an
    // earlier case.
    for (const ApplyCase& item : cases) {
        SCOPED_TRACE(item.name);
        RunControllerAlone([&item](ControllerHome& home, KessaroController& controller) {
            Crawler::CrawlThread* crawl = Model::BackupQueueManager::Instance().GetCrawlThread();
            ASSERT_NE(crawl, nullptr);
            // The flag has to be clear beforehand, or the check below could not tell that
            // ApplyConfiguration set it.
            ASSERT_FALSE(crawl->restartRequested);
            // Starts from a copy of what the controller has loaded, so the two files differ in
            // nothing but the case's own change.
            Configuration applied = home.configuration;
            if (item.reorder)
                std::swap(applied.FoldersToBackup[0], applied.FoldersToBackup[1]);
            applied.UserName = item.userName;
            const fs::path file = home.Home() / "applied.cppka";
            ASSERT_TRUE(ControllerHome::WriteConfiguration(file, applied));

            controller.ApplyConfiguration(false, ControllerHome::Wide(file));
            EXPECT_EQ(crawl->restartRequested.load(), item.changed);
            EXPECT_FALSE(controller.IsBackupRunning());
            // Taken after ApplyConfiguration has returned, as other threads may use the
            // configuration too. It is released when the lambda ends, before RunControllerAlone
            // calls Shutdown.
            const std::lock_guard guard(Configuration::Lock());
            EXPECT_EQ(Configuration::Instance().FoldersToBackup, applied.FoldersToBackup);
            EXPECT_FALSE(Configuration::Instance().foldersChangedFromCommandline);
            // The data folder is always kept out of the backup.
            const std::vector<std::u16string>& excluded = Configuration::Instance().ExcludeFolders;
            EXPECT_NE(std::find(excluded.begin(), excluded.end(), GetDataFolder()), excluded.end());
        });
    }
}

TEST(KessaroControllerScenarios, ApplyingAReorderedSelectionWithRestartRestartsOnTheNewOrder) {
    RunControllerAlone([](ControllerHome& home, KessaroController& controller) {
        auto* suspended = new ScenarioCounter;
        BackupSignals::Instance().backupSuspended.Subscribe(suspended);
        controller.StartNow();
        ASSERT_TRUE(controller.IsBackupRunning());
        Configuration applied = home.configuration;
        std::swap(applied.FoldersToBackup[0], applied.FoldersToBackup[1]);
        const fs::path file = home.Home() / "applied.cppka";
        ASSERT_TRUE(ControllerHome::WriteConfiguration(file, applied));

        controller.ApplyConfiguration(true, ControllerHome::Wide(file));
        EXPECT_TRUE(controller.IsBackupRunning());
        // At least one, not exactly one: the restart has to pass through a suspension, but how
        // many times it signals is left open.
        EXPECT_GE(suspended->count, 1);
        const std::lock_guard guard(Configuration::Lock());
        // Looks at the runtime configuration, unlike the test without a restart, which checks
        // Configuration: the restart must carry the new order over to what the backup runs with.
        EXPECT_EQ(RuntimeConfiguration::Instance().FoldersToBackup, applied.FoldersToBackup);
        EXPECT_FALSE(Configuration::Instance().foldersChangedFromCommandline);
    });
}

TEST(KessaroControllerScenarios, AnUnknownShellVerbStartsTheBackupAndDoesNothingElse) {
    RunControllerAlone([](ControllerHome& home, KessaroController& controller) {
        auto* fileStatus = new ScenarioFileStatusCounter;
        BackupSignals::Instance().fileStatus.Subscribe(fileStatus);
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before a verb names it.
        std::ofstream(home.Outside()) << "outside";
        ASSERT_FALSE(controller.IsStarted());
        // Verbs compare exactly: a known verb in another case is unknown.
        for (const char16_t* verb : {u"SendFile", u"sendfile", u"open", u"", u"sendFileToFriend"}) {
            controller.OnShellMessage(verb, ControllerHome::Wide(home.Outside()));
            EXPECT_TRUE(controller.IsStarted());
            EXPECT_TRUE(controller.IsBackupRunning());
            EXPECT_FALSE(IsQueued(home.Outside()));
            EXPECT_EQ(fileStatus->count, 0);
        }
        // The known verb does upload the file.
        controller.OnShellMessage(u"sendFile", ControllerHome::Wide(home.Outside()));
        EXPECT_TRUE(IsQueued(home.Outside()));
        EXPECT_EQ(fileStatus->count, 1);
    });
}

TEST(KessaroControllerScenarios, AnAccountProblemTwiceWithinADayPromptsOnce) {
    RunControllerAlone([](ControllerHome&, KessaroController&) {
        // An hour in the units of timeRaw: 3'600 seconds of 10'000'000 units each, so one unit is
        // 100 nanoseconds.
        constexpr std::int64_t hour = 36'000'000'000;
        struct Step {
            const char* name;
            std::int64_t lastPromptAgo; // none when negative: kept from the step before
            bool prompts;
        };
        // The steps build on each other: the second sets no date and relies on the one the first
        // prompt has just stored. The last two stand an hour to either side of the 24-hour limit.
        const Step steps[] = {
            {"two days after the last prompt", 48 * hour, true},
            {"right after that prompt", -1, false},
            {"23 hours after the last prompt", 23 * hour, false},
            {"25 hours after the last prompt", 25 * hour, true},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            DateTime before;
            {
                // The inner block gives the lock back before the signal is fired, because the
                // controller's handler works on this same date.
                const std::lock_guard guard(Configuration::Lock());
                DateTime& last = Configuration::Instance().dateOfLastAccountStatusPrompt;
                if (step.lastPromptAgo >= 0)
                    last.timeRaw = CurrentDateTime().timeRaw - step.lastPromptAgo;
                // Taken after the date has been moved back, so that a difference later can come
                // only from the handler. The stored date is the sign of a prompt here; no window
                // is looked for.
                before = last;
            }
            ApplicationModel::Instance().accountProblem.Fire(Quillon::OnAccountProblemTag{});
            const std::lock_guard guard(Configuration::Lock());
            EXPECT_EQ(Configuration::Instance().dateOfLastAccountStatusPrompt != before,
                      step.prompts);
        }
    });
}

TEST(KessaroControllerScenarios, ABrokenConfigurationIsLoggedAndTheDefaultsServe) {
    RunControllerAlone(
        [](ControllerHome& home, KessaroController& controller) {
            // Checked without any call on the controller: the configuration is read, and the
            // failure logged, while the controller is being made.
            EXPECT_NE(home.LogText().find(
                          "Message: Error reading configuration file\nError loading configuration"),
                      std::string::npos);
            const std::lock_guard guard(Configuration::Lock());
            EXPECT_EQ(Configuration::Instance().UserName, u"");
            EXPECT_FALSE(controller.IsBackupRunning());
        },
        [](ControllerHome& home) {
            // Runs after the home has written its valid configuration and before the controller
            // exists. The file is cut to an unfinished XML declaration, which no parser can accept
            // as a document.
            std::ofstream(home.Home() / ConfigurationFileName, std::ios::binary | std::ios::trunc)
                << "<?xml";
        });
}

TEST(KessaroControllerScenarios, AConfigurationThatCannotBeSavedIsLoggedAndShutdownGoesOn) {
    RunControllerAlone([](ControllerHome& home, KessaroController& controller) {
        auto* shutdowns = new ScenarioCounter;
        ApplicationModel::Instance().shutdownRequested.Subscribe(shutdowns);
        controller.StartNow();
        ASSERT_TRUE(EventuallyHolds([&] { return IsQueued(home.Second() / "file2.txt"); }));
        // A folder in the file's place: the replacement cannot be renamed over it.
        const fs::path configurationFile = home.Home() / ConfigurationFileName;
        // The file must go first, since a folder cannot be made where a file of that name stands.
        fs::remove(configurationFile);
        // The folder is given a folder of its own so that it is not empty: a plain remove of it
        // would fail too, and the last check can see that its content survived.
        fs::create_directories(configurationFile / "in the way");

        controller.Shutdown();
        EXPECT_EQ(shutdowns->count, 1);
        EXPECT_NE(home.LogText().find("Error saving configuration"), std::string::npos);
        // The failed configuration save must not keep the later steps from running: the queue
        // state is still written and the shutdown still signalled.
        EXPECT_TRUE(fs::exists(home.Home() / "backupState_20.2.dat"));
        EXPECT_TRUE(fs::is_directory(configurationFile / "in the way"));
    });
}

} // namespace
} // namespace tvn::crawler
