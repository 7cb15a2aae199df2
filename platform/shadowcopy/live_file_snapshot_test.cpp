/*
 * Drives the live-file backup components through the call order a backup program uses, then looks
 * at the copy on disk. LiveSnapshotRun makes the calls and hands back the status of the operation,
 * while the fixture points TMPDIR at a folder of its own so that leftover copies can be found. The
 * cases cover content and times, files that change, cannot be read or are not regular, calls out
 * of order, and the run-time lookup of the creation entry.
 */
#include "platform/places/places.h"
#include "platform/shadowcopy/snapshot_service.h"
#include "platform/win32/last_error.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// One snapshot of one file through the stand-in, as a backup program drives it.
class LiveSnapshotRun {
public:
    explicit LiveSnapshotRun(platform::SnapshotSettings settings = {})
        : components_(platform::MakeLiveFileBackupComponents(std::move(settings))) {}
    ~LiveSnapshotRun() { components_->Release(); }

    // Returns the operation's own status, not the result of DoSnapshotSet: for a file that cannot
    // be read, DoSnapshotSet still gives S_OK and the failure shows up only in the status.
    HRESULT Take(const std::u16string& file) {
        char16_t volume[MAX_PATH] = {};
        EXPECT_TRUE(GetVolumePathNameW(file.c_str(), volume, MAX_PATH));
        volume_ = volume;
        EXPECT_EQ(components_->InitializeForBackup(), S_OK);
        EXPECT_EQ(components_->StartSnapshotSet(&set_), S_OK);
        EXPECT_EQ(components_->AddToSnapshotSet(volume, GUID_NULL, &snapshot_), S_OK);
        EXPECT_EQ(components_->AddFileToSnapshot(snapshot_, file.c_str()), S_OK);
        IVssAsync* operation = nullptr;
        EXPECT_EQ(components_->DoSnapshotSet(&operation), S_OK);
        operation->Wait();
        HRESULT status = 0;
        operation->QueryStatus(&status, nullptr);
        operation->Release();
        return status;
    }

    // Where the file is inside the snapshot, on Linux.
    fs::path InSnapshot(const std::u16string& file) {
        VSS_SNAPSHOT_PROP properties;
        EXPECT_EQ(components_->GetSnapshotProperties(snapshot_, &properties), S_OK);
        // volume_ ends in a backslash, so cutting off its length leaves a relative path and the
        // separator has to be put back: with volume "Z:\" and file "Z:\tmp\a.db", "tmp\a.db" is
        // joined to the device object.
        return platform::ToLinuxPath(properties.m_pwszSnapshotDeviceObject + u"\\" +
                                     file.substr(volume_.size()));
    }

    IVssBackupComponents& Components() { return *components_; }
    VSS_ID Set() const { return set_; }

private:
    // Holds the one reference the maker hands out; the destructor gives it back.
    IVssBackupComponents* components_;
    std::u16string volume_;
    VSS_ID set_ = GUID_NULL;
    VSS_ID snapshot_ = GUID_NULL;
};

class LiveFileSnapshotTest : public ::testing::Test {
protected:
    LiveFileSnapshotTest() { environment_.Set("TMPDIR", staging_.Narrow()); }

    std::u16string WindowsPathOf(const fs::path& path) { return platform::ToWindowsPath(path); }
    // A plain folder may stay behind, but a file at any depth, or a folder whose name starts with
    // "snap", counts as a leftover.
    bool StagingIsEmpty() {
        for (const auto& entry : fs::recursive_directory_iterator(staging_.path())) {
            if (!entry.is_directory())
                return false;
            if (entry.path().filename().string().starts_with("snap"))
                return false;
        }
        return true;
    }

    TemporaryFolder files_;
    TemporaryFolder staging_;
    // Declared last, so it is destroyed first, while the folder TMPDIR names still exists.
    ScopedEnvironment environment_;
};

TEST_F(LiveFileSnapshotTest, TheSnapshotHoldsTheFileAsItWasWithItsTimesUntilItIsDeleted) {
    const fs::path live = files_.Write("Mail/inbox.db", "mailbox content");
    // utimensat takes the access time first, then the modification time; only the seconds of the
    // second are compared below.
    const struct timespec times[2] = {{1500000000, 0}, {1600000000, 42}};
    ASSERT_EQ(utimensat(AT_FDCWD, live.c_str(), times, 0), 0);
    const std::u16string file = WindowsPathOf(live);

    LiveSnapshotRun run;
    ASSERT_EQ(run.Take(file), VSS_S_ASYNC_FINISHED);
    const fs::path copy = run.InSnapshot(file);
    std::ofstream(live, std::ios::app) << " and what came later";
    EXPECT_EQ(ReadWholeFile(copy), "mailbox content");
    struct stat status {};
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
    // No bit for group or others may be set: 0600 & 0077 is 0, whereas 0644 & 0077 would leave
    // 0044.
    EXPECT_EQ(status.st_mode & 0077, 0u);

    LONG deleted = 0;
    VSS_ID notDeleted;
    // run still holds the components here, so the copy has to go because of this call and not
    // because of the final Release.
    EXPECT_EQ(run.Components().DeleteSnapshots(run.Set(), VSS_OBJECT_SNAPSHOT_SET, TRUE, &deleted,
                                               &notDeleted),
              S_OK);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(StagingIsEmpty());
}

TEST_F(LiveFileSnapshotTest, AFileWrittenDuringTheReadIsReadAgainUntilItHoldsStill) {
    const fs::path live = files_.Write("growing.log", std::string(100000, 'x'));
    const std::u16string file = WindowsPathOf(live);
    platform::SnapshotSettings settings;
    settings.duringCopy = [&](int attempt, const std::u16string&) {
        // Only the first attempt is disturbed, so the second finds 100004 bytes that hold still.
        if (attempt == 1)
            std::ofstream(live, std::ios::app) << "tail";
    };
    LiveSnapshotRun run(settings);
    ASSERT_EQ(run.Take(file), VSS_S_ASYNC_FINISHED);
    EXPECT_EQ(ReadWholeFile(run.InSnapshot(file)), std::string(100000, 'x') + "tail");
}

TEST_F(LiveFileSnapshotTest, AFileThatNeverHoldsStillFailsTheSnapshotAndLeavesNoCopy) {
    const fs::path live = files_.Write("busy.log", std::string(100000, 'x'));
    platform::SnapshotSettings settings;
    int attempts = 0;
    settings.duringCopy = [&](int, const std::u16string&) {
        ++attempts;
        std::ofstream(live, std::ios::app) << "more";
    };
    {
        // The inner scope releases the components before the staging folder is checked.
        LiveSnapshotRun run(settings);
        EXPECT_EQ(run.Take(WindowsPathOf(live)), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(StagingIsEmpty());
}

TEST_F(LiveFileSnapshotTest, WhatIsNoRegularFileIsNotInTheSnapshot) {
    // A plain open of a FIFO for reading blocks until a writer comes, so the components have to
    // pass it over; the snapshot itself still finishes.
    const fs::path fifo = files_.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string file = WindowsPathOf(fifo);
    LiveSnapshotRun run;
    ASSERT_EQ(run.Take(file), VSS_S_ASYNC_FINISHED);
    EXPECT_FALSE(fs::exists(run.InSnapshot(file)));
}

TEST_F(LiveFileSnapshotTest, AnUnreadableFileFailsWithTheErrorOfItsRead) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const fs::path live = files_.Write("secret", "x");
    fs::permissions(live, fs::perms::none);
    LiveSnapshotRun run;
    EXPECT_EQ(run.Take(WindowsPathOf(live)), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

TEST_F(LiveFileSnapshotTest, CallsOutOfOrderAreRefusedAsTheServiceRefusesThem) {
    // Made directly, since LiveSnapshotRun::Take would put the calls in order.
    IVssBackupComponents* components = platform::MakeLiveFileBackupComponents();
    VSS_ID set;
    IVssAsync* operation = nullptr;
    EXPECT_EQ(components->StartSnapshotSet(&set), VSS_E_BAD_STATE);
    EXPECT_EQ(components->InitializeForBackup(), S_OK);
    EXPECT_EQ(components->DoSnapshotSet(&operation), VSS_E_BAD_STATE);
    EXPECT_EQ(components->StartSnapshotSet(&set), S_OK);
    EXPECT_EQ(components->StartSnapshotSet(&set), VSS_E_SNAPSHOT_SET_IN_PROGRESS);
    VSS_ID snapshot;
    EXPECT_EQ(components->AddToSnapshotSet(files_.Wide(u8"missing").c_str(), GUID_NULL, &snapshot),
              VSS_E_OBJECT_NOT_FOUND);
    // Starts off nonzero, so the 0 checked below must have been written by the call.
    UINT writers = 7;
    EXPECT_EQ(components->GetWriterMetadataCount(&writers), S_OK);
    EXPECT_EQ(writers, 0u);
    components->Release();
}

TEST(SnapshotLibraryTest, TheRunTimeEntryIsFoundInTheServiceLibraryOnly) {
    EXPECT_EQ(LoadSnapshotServiceLibrary(u"other.dll"), nullptr);
    // The service's name is given in upper case here, so the match must not depend on case.
    const HMODULE library = LoadSnapshotServiceLibrary(u"VSSAPI.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetSnapshotServiceProcAddress(library, "CreateVssBackupComponents"), nullptr);
    const auto create = reinterpret_cast<CreateVssBackupComponentsFunction>(
        GetSnapshotServiceProcAddress(library, "CreateVssBackupComponentsInternal"));
    ASSERT_NE(create, nullptr);
    IVssBackupComponents* components = nullptr;
    EXPECT_EQ(create(&components), S_OK);
    components->Release();
}

} // namespace
