/*
 * Runs MakeShadowCopy and ShadowCopyFile against a scripted snapshot service and checks what a run
 * leaves behind: its answer, the target's content and time, the event-log entries, the release
 * calls and the temporary folder. The fixture prepares a live file, an existing target and a log
 * hook; a test then bends the script (a failing call, a bad final status, a callback during the
 * snapshot) and calls Run. The log hook, the Windows version and the version caches belong to the
 * whole process, so the fixture's destructor puts them back. The growing-file test builds the same
 * setup by hand, because its service needs a callback that knows the file's path.
 */
#include "kessaro_crawler/shadowcopy/shadow_copy_engine.h"

#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"
#include "kessaro_crawler/shadowcopy/snapshot_binding.h"
#include "platform/places/places.h"
#include "platform/service/service_shell.h"
#include "platform/shadowcopy/test_support/scripted_snapshot.h"
#include "platform/text/encoding.h"
#include "platform/win32/console_control.h"
#include "platform/win32/last_error.h"
#include "platform/win32/system_info.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScriptedComponent;
using platform::testing::ScriptedSnapshotService;
using platform::testing::ScriptedWriter;
using testfiles::ReadWholeFile;
using testfiles::ScopedEnvironment;
using testfiles::TemporaryFolder;

struct LoggedEntry {
    bool success;
    std::string text;
};

// A busy file, a target made for it as the upload client makes it, the
// scripted service and the event log, all in temporary folders.
class ShadowCopyEngineTest : public ::testing::Test {
protected:
    // A TEST_F uses the default settings; a test that needs others has to build its own service,
    // as the growing-file test does.
    explicit ShadowCopyEngineTest(platform::SnapshotSettings settings = {})
        : service_(std::move(settings)) {
        // The run's staging goes to a folder of its own, apart from the live file and the target,
        // so NothingStaged can scan it without meeting the test's own files.
        environment_.Set("TMPDIR", temp_.Narrow());
        platform::SetEventLogForTests([this](bool success, const std::string& text) {
            // The hook captures this, so it must be taken out before entries_ is destroyed; the
            // destructor does that first.
            entries_.push_back({success, text});
        });
        // The version class and the loaded entry point are cached across runs; without the reset a
        // test could work with what an earlier one had cached.
        ResetSnapshotBindingForTests();
        live_ = files_.Write("Mail/inbox.db", "mailbox content");
        // The first time is the access time, the second the modification time. They differ so that
        // a copy carrying over the wrong one is noticed, and the 42 nanoseconds show whether the
        // part below a second survives.
        const struct timespec times[2] = {{1500000000, 0}, {1600000000, 42}};
        utimensat(AT_FDCWD, live_.c_str(), times, 0);
        // The target exists before the run, so a successful copy has to replace a file and not
        // just create one.
        target_ = files_.Write("upload/tmp1.tmp", "");
    }
    ~ShadowCopyEngineTest() override {
        platform::SetEventLogForTests({});
        // The version override and the values cached from it go together: clearing one alone would
        // leave the next test with a mixed state.
        platform::SetWindowsVersionForTests();
        ResetSnapshotBindingForTests();
    }

    // Reads live_ and target_ at the time of the call, so a test may delete the live file or point
    // live_ elsewhere before it runs.
    int Run() {
        return MakeShadowCopy(platform::ToWindowsPath(live_), platform::ToWindowsPath(target_));
    }

    // Nothing of a run stays in the temporary folder: no staged copy, no snapshot.
    bool NothingStaged() const {
        // The scan is recursive and goes by name prefix: "fld" or "snap" at any depth counts as a
        // leftover, other names are ignored.
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("fld") || name.starts_with("snap"))
                return false;
        }
        return true;
    }

    // Three components that cover the choice IsIncludedInBackup makes. Store is selectable. Logs
    // is not, and its logical path "Store" equals the full path of the first component, which
    // makes Store its parent. Loose is not selectable either but has no parent, so nothing else
    // would bring it in.
    static ScriptedWriter WriterWithFiles() {
        ScriptedWriter writer;
        writer.instance = {1, 0, 0, {}};
        writer.writerClass = {2, 0, 0, {}};
        writer.name = u"Mail Writer";
        writer.components.push_back({u"", u"Store", true, VSS_CT_DATABASE, 1, 1, 1});
        writer.components.push_back({u"Store", u"Logs", false, VSS_CT_FILEGROUP, 0, 0, 0});
        writer.components.push_back({u"", u"Loose", false, VSS_CT_FILEGROUP, 0, 0, 0});
        return writer;
    }

    // Members are destroyed in reverse order, so the service and the environment go while both
    // folders still exist. Keep the folders first.
    TemporaryFolder files_;
    TemporaryFolder temp_;
    ScopedEnvironment environment_;
    ScriptedSnapshotService service_;
    std::vector<LoggedEntry> entries_;
    fs::path live_;
    fs::path target_;
};

// The complete good run. The target must hold the live file's bytes and its modification time,
// which shows that the time set in the constructor passed through both the snapshot and the staged
// copy.
TEST_F(ShadowCopyEngineTest, ACopyReplacesTheTargetKeepsTheTimeAndLeavesNothingBehind) {
    service_.Script().writers.push_back(WriterWithFiles());
    ASSERT_EQ(Run(), 0);

    EXPECT_EQ(ReadWholeFile(target_), "mailbox content");
    struct stat status {};
    ASSERT_EQ(stat(target_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 42);
    EXPECT_TRUE(NothingStaged());

    // The writers' components add no entries of their own: one run, one entry.
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_TRUE(entries_[0].success);
    EXPECT_TRUE(
        entries_[0].text.starts_with("Shadow copy executed of 1 files\nDestination file: "));
    EXPECT_TRUE(entries_[0].text.ends_with("\\inbox.db\nCopy was successfull\n"));

    const auto& script = service_.Script();
    // A good run deletes its snapshot as well but must not abort, since the backup was completed.
    EXPECT_EQ(script.CountOf("AbortBackup"), 0);
    EXPECT_EQ(script.CountOf("DeleteSnapshots"), 1);
    // Selectable, and not selectable with no selectable ancestor; not the one under "Store".
    EXPECT_EQ(script.CountOf("AddComponent |Store"), 1);
    EXPECT_EQ(script.CountOf("AddComponent |Loose"), 1);
    EXPECT_EQ(script.CountOf("AddComponent Store|Logs"), 0);
    // Counts the service's objects still held; anything above zero means a reference was not
    // released.
    EXPECT_EQ(script.liveObjects, 0);
    // With no handler left to take the event the call answers false. A handler that stayed
    // registered would go on setting CopyCancelled and swallow console events after the copy.
    EXPECT_FALSE(platform::RaiseConsoleControlEvent(CTRL_C_EVENT))
        << "the console handler stays behind";
}

// One row of the failure table: the step to break, how to break it, and the entry and release
// calls expected from it.
struct FailingStep {
    std::string name;
    bool isStatus; // an operation's final status, not a call's result
    HRESULT code;
    std::string text; // the entry's start
    bool aborted;
    bool deleted;
};

// The rows follow the order of a run. An abort is expected in each of them, while the deletion
// starts at "Wait DoSnapshotSet": once the DoSnapshotSet call itself has been accepted a snapshot
// set may exist, and from there on a failure has to delete it. A new step needs a row on the right
// side of that line.
TEST_F(ShadowCopyEngineTest, EachFailingStepEndsTheRunWithOneEntryAndTheReleaseItsStageCalls) {
    const std::string com = "COM Error: ";
    // The text is compared as a prefix. A failed call gives "COM Error: " and the result in
    // lower-case hex, so E_ACCESSDENIED reads 80070005; a bad final status gives a sentence that
    // names the operation. Rows that hold just the "COM Error: " part leave the code unchecked.
    const FailingStep steps[] = {
        {"InitializeForBackup", false, VSS_E_BAD_STATE,
         com + "80042301 : shadow_copy_engine.cpp : ", true, false},
        {"GatherWriterMetadata", false, E_ACCESSDENIED, com + "80070005", true, false},
        {"Wait GatherWriterMetadata", false, E_FAIL, com + "80004005", true, false},
        {"GatherWriterMetadata", true, VSS_S_ASYNC_CANCELLED, "GatherWriterMetadata was cancelled.",
         true, false},
        {"GetWriterMetadataCount", false, E_FAIL, com + "80004005", true, false},
        {"GetWriterMetadata", false, E_FAIL, com, true, false},
        {"GetIdentity", false, E_FAIL, com, true, false},
        {"GetFileCounts", false, E_FAIL, com, true, false},
        {"GetComponent", false, E_FAIL, com, true, false},
        {"GetComponentInfo", false, E_FAIL, com, true, false},
        {"GetFile", false, E_FAIL, com, true, false},
        {"GetDatabaseFile", false, E_FAIL, com, true, false},
        {"GetDatabaseLogFile", false, E_FAIL, com, true, false},
        {"GetPath", false, E_FAIL, com, true, false},
        {"GetFilespec", false, E_FAIL, com, true, false},
        {"FreeComponentInfo", false, E_FAIL, com, true, false},
        {"StartSnapshotSet", false, VSS_E_SNAPSHOT_SET_IN_PROGRESS, com + "80042316", true, false},
        {"AddToSnapshotSet", false, VSS_E_VOLUME_NOT_SUPPORTED, com + "8004230c", true, false},
        {"AddFileToSnapshot", false, E_INVALIDARG, com + "80070057", true, false},
        {"AddComponent", false, VSS_E_OBJECT_NOT_FOUND, com + "80042308", true, false},
        {"SetBackupState", false, E_FAIL, com, true, false},
        {"PrepareForBackup", false, E_FAIL, com, true, false},
        {"PrepareForBackup", true, VSS_E_UNEXPECTED, "Prepare for backup failed.", true, false},
        {"DoSnapshotSet", false, E_FAIL, com, true, false},
        {"Wait DoSnapshotSet", false, E_FAIL, com, true, true},
        {"DoSnapshotSet", true, VSS_E_UNEXPECTED, "DoSnapshotSet failed.", true, true},
        {"QueryStatus DoSnapshotSet", false, E_FAIL, com, true, true},
        {"GetSnapshotProperties", false, VSS_E_OBJECT_NOT_FOUND, com + "80042308", true, true},
        {"BackupComplete", false, E_FAIL, com, true, true},
        {"BackupComplete", true, VSS_E_UNEXPECTED, "Completion of backup failed.", true, true},
    };
    // Read once before the loop, so each row is compared with the target as it was before the
    // first failure.
    const std::string original = ReadWholeFile(target_);
    for (const FailingStep& step : steps) {
        SCOPED_TRACE(step.name + (step.isStatus ? " (status)" : ""));
        entries_.clear();
        auto& script = service_.Script();
        // Wipes the failures and the recorded calls of the row before, so the counts below belong
        // to this run alone. The writer goes too and has to be added again, or the metadata steps
        // would have nothing to fail on.
        script = {};
        script.writers.push_back(WriterWithFiles());
        // The same name can break in two ways: "PrepareForBackup" in failingCalls makes the call
        // itself fail, in statuses it lets the call pass and ends the operation badly.
        if (step.isStatus)
            script.statuses[step.name] = step.code;
        else
            script.failingCalls[step.name] = step.code;

        EXPECT_EQ(Run(), 1);
        ASSERT_EQ(entries_.size(), 1u);
        EXPECT_FALSE(entries_[0].success);
        EXPECT_TRUE(entries_[0].text.starts_with(step.text)) << entries_[0].text;
        if (step.text.starts_with("COM Error")) {
            EXPECT_TRUE(entries_[0].text.find(" : shadow_copy_engine.cpp : ") != std::string::npos);
        }
        EXPECT_EQ(script.CountOf("AbortBackup"), step.aborted ? 1 : 0);
        EXPECT_EQ(script.CountOf("DeleteSnapshots"), step.deleted ? 1 : 0);
        EXPECT_EQ(script.liveObjects, 0);
        EXPECT_TRUE(NothingStaged());
        // A failure at any of these steps comes before the move, so the target keeps its content.
        EXPECT_EQ(ReadWholeFile(target_), original);
    }
}

// When the components object cannot be created there is nothing to abort or delete, and the script
// must have recorded no call at all.
TEST_F(ShadowCopyEngineTest, ACreationFailureIsReportedWithoutAnyReleaseCall) {
    service_.creationFailure = static_cast<HRESULT>(0x80042302);
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_TRUE(entries_[0].text.starts_with("COM Error: 80042302 : shadow_copy_engine.cpp : "));
    EXPECT_TRUE(service_.Script().calls.empty());
}

// Of the gathering statuses, cancelled ends the run (see the table above) and this one does not.
// The same VSS_E_UNEXPECTED is fatal as the status of PrepareForBackup, DoSnapshotSet or
// BackupComplete, so the status checks cannot be merged into one.
TEST_F(ShadowCopyEngineTest, AnyOtherGatheringStatusLetsTheRunGoOn) {
    service_.Script().statuses["GatherWriterMetadata"] = VSS_E_UNEXPECTED;
    EXPECT_EQ(Run(), 0);
}

// The event arrives while the snapshot is being taken and the engine's handler sets CopyCancelled.
// The run then ends through the failure path, with an abort and a deletion, since the snapshot set
// has been started by then.
TEST_F(ShadowCopyEngineTest, AConsoleEventCancelsTheRunItComesDuringButNoLaterOne) {
    service_.Script().duringSnapshot = [] {
        platform::RaiseConsoleControlEvent(CTRL_SHUTDOWN_EVENT);
    };
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_TRUE(entries_[0].text.starts_with(
        "Processing was cancelled by control-c, control-break, or a shutdown event. Terminating."));
    EXPECT_EQ(service_.Script().CountOf("AbortBackup"), 1);
    EXPECT_EQ(service_.Script().CountOf("DeleteSnapshots"), 1);
    EXPECT_FALSE(platform::RaiseConsoleControlEvent(CTRL_C_EVENT))
        << "the console handler stays behind";

    // The script is not reset here, so the callback must be removed or it would cancel the second
    // run too. That run succeeds because the engine clears the flag at its start.
    service_.Script().duringSnapshot = nullptr;
    entries_.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(entries_.at(0).success);
}

// A missing source does not stop the snapshot steps: the run stages 0 files and fails at the move.
// Unlike the failures in the table, this one comes so late that the old target is already gone, so
// a caller cannot count on it afterwards.
TEST_F(ShadowCopyEngineTest, AFileGoneBeforeTheSnapshotCopiesNothingAndFailsTheMove) {
    fs::remove(live_);
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_FALSE(entries_[0].success);
    EXPECT_TRUE(
        entries_[0].text.starts_with("Shadow copy executed of 0 files\nDestination file: "));
    EXPECT_NE(entries_[0].text.find("\\inbox.db\nCopy failed\n failed with error "),
              std::string::npos);
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(NothingStaged());
}

// The whole text is compared here, because the number at its end is the point:
// HRESULT_FROM_WIN32(5) is 0x80070005, and the entry must show the 5 again.
TEST_F(ShadowCopyEngineTest, AFileThatCannotBeReadIsReportedWithTheClassOfItsError) {
    // What the system said about the read reaches the entry: denied is not busy.
    service_.Script().statuses["DoSnapshotSet"] = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].text, "DoSnapshotSet failed. failed with error 5");

    // And through the stand-in itself, with a name the file system refuses.
    service_.Script().statuses.clear();
    entries_.clear();
    // A name of 300 characters is over the 255 bytes that common Linux file systems allow, and
    // that refusal must come out as 206 and not as a missing file.
    live_ = files_.path() / "Mail" / std::string(300, 'n');
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].text, "DoSnapshotSet failed. failed with error 206");
    EXPECT_TRUE(NothingStaged());
}

TEST_F(ShadowCopyEngineTest, ThePathsOfTheRequestComeFromTheAbsoluteForm) {
    const fs::path previous = fs::current_path();
    fs::current_path(live_.parent_path());
    const int result = MakeShadowCopy(u"inbox.db", platform::ToWindowsPath(target_));
    // The current folder belongs to the process, so it is put back before the checks and before
    // the fixture removes the folder it points to.
    fs::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(target_), "mailbox content");
}

// The run's own entry sits between the two of the request, hence three entries with the outcome at
// index 1. The second request shows that a failed run turns into false.
TEST_F(ShadowCopyEngineTest, TheRequestReportsItsStartAndEndAroundTheRun) {
    EXPECT_TRUE(ShadowCopyFile(platform::ToWindowsPath(live_), platform::ToWindowsPath(target_)));
    ASSERT_EQ(entries_.size(), 3u);
    EXPECT_EQ(entries_[0].text,
              "Starting shadow copy of: " + platform::Utf16ToUtf8(platform::ToWindowsPath(live_)));
    EXPECT_EQ(entries_[2].text, "Shadow copy over");
    fs::remove(live_);
    EXPECT_FALSE(ShadowCopyFile(platform::ToWindowsPath(live_), platform::ToWindowsPath(target_)));
}

TEST_F(ShadowCopyEngineTest, TheInterfaceLayoutFollowsTheSystemVersion) {
    struct Case {
        DWORD major, minor;
        SnapshotInterfaceLayout layout;
    };
    // 5.2 falls into class 5 like 5.1, so it gets the newer layout through IsWindows2003 alone;
    // 6.0 and 10.0 get it through class 6.
    for (const Case& item : {Case{5, 1, SnapshotInterfaceLayout::WindowsXp},
                             Case{5, 0, SnapshotInterfaceLayout::WindowsXp},
                             Case{5, 2, SnapshotInterfaceLayout::WindowsServer2003},
                             Case{6, 0, SnapshotInterfaceLayout::WindowsServer2003},
                             Case{10, 0, SnapshotInterfaceLayout::WindowsServer2003}}) {
        // Both version answers are cached at first use, so without this each case would see the
        // version of the one before.
        ResetSnapshotBindingForTests();
        platform::SetWindowsVersionForTests({item.major, item.minor, 0, VER_PLATFORM_WIN32_NT});
        EXPECT_EQ(ChooseInterfaceLayout(), item.layout) << item.major << "." << item.minor;
    }
    // With 5.1 the class is 5, and CreateBackupComponents calls the service directly instead of
    // looking up an entry point in the library. This run covers that path.
    platform::SetWindowsVersionForTests({5, 1, 2600, VER_PLATFORM_WIN32_NT});
    ResetSnapshotBindingForTests();
    EXPECT_EQ(Run(), 0) << "the older layout copies as well";
}

// Appending once spoils the first attempt, and the second reads a file at rest and succeeds.
// Appending on every attempt makes the service give up, and the run ends with error 32 (sharing
// violation) instead of delivering a torn copy.
TEST(ShadowCopyGrowingFileTest, AFileAppendedDuringTheCopyIsNeverSentHalfWritten) {
    for (const bool keepsGrowing : {false, true}) {
        SCOPED_TRACE(keepsGrowing ? "appended on every read" : "appended once");
        TemporaryFolder files, temp;
        ScopedEnvironment environment;
        environment.Set("TMPDIR", temp.Narrow());
        std::vector<LoggedEntry> entries;
        platform::SetEventLogForTests([&](bool success, const std::string& text) {
            entries.push_back({success, text});
        });
        const fs::path live = files.Write("app.log", std::string(200000, 'l'));
        const fs::path target = files.Write("tmp1.tmp", "");
        platform::SnapshotSettings settings;
        settings.duringCopy = [&](int attempt, const std::u16string&) {
            if (keepsGrowing || attempt == 1)
                std::ofstream(live, std::ios::app) << " appended";
        };
        ScriptedSnapshotService service(settings);
        const int result =
            MakeShadowCopy(platform::ToWindowsPath(live), platform::ToWindowsPath(target));
        // Removed before the first ASSERT, which would leave the function at once while the hook
        // still refers to the local entries.
        platform::SetEventLogForTests({});
        ASSERT_EQ(entries.size(), 1u);
        if (keepsGrowing) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(entries[0].text, "DoSnapshotSet failed. failed with error 32");
            EXPECT_EQ(ReadWholeFile(target), "");
            EXPECT_EQ(service.Script().CountOf("DeleteSnapshots"), 1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(live));
            // " appended" is 9 characters, so this size proves one append and a copy that includes
            // it.
            EXPECT_EQ(ReadWholeFile(target).size(), 200000u + 9u);
        }
    }
}

} // namespace
} // namespace tvn::crawler
