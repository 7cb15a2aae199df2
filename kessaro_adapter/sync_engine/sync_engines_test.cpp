#include "kessaro_adapter/sync_engine/sync_engines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/engine/test_support/recording_transactions.h"
#include "kessaro_adapter/sync_engine/test_support/backup_run.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/replacing_file.h"
#include "platform/files/test_support/status_failures.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/tree_differences.h"

namespace tvn::engine {
namespace {

using dao::testing::DiskTree;
using testing::EngineThread;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// A backup disk that is full: every file copied onto it fails as a full disk does.
class FullDiskDriver : public diskfiledao::DiskFileDriver {
public:
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        throw tools::FileException("Failed to copy file", source, target, tools::kDiskFull);
    }
};

// A filter that fails on one file name, as a filter with a broken value does.
class ThrowingFilter : public options::AbstractSimpleFilter {
public:
    ThrowingFilter() : AbstractSimpleFilter("THROWING") {}
    bool accept(const dao::FileAttributeMap& attributes) const override {
        const auto name = attributes.find(u"name");
        if (name != attributes.end() && name->second == u"bad.txt")
            throw std::runtime_error("Invalid Size Filter");
        return true;
    }
};

// A filter that refuses files of one size, as a size filter does.
class SizeFilter : public options::AbstractSimpleFilter {
public:
    explicit SizeFilter(std::u16string refused)
        : AbstractSimpleFilter("SIZE"), refused(std::move(refused)) {}
    bool accept(const dao::FileAttributeMap& attributes) const override {
        const auto size = attributes.find(u"size");
        return size == attributes.end() || size->second != refused;
    }

private:
    std::u16string refused;
};

// A backup disk that, while it copies one file, changes the host's files, as a user does
// while a backup runs.
class MeddlingDriver : public diskfiledao::DiskFileDriver {
public:
    std::function<void(const std::u16string& source)> meddle;
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        if (meddle)
            meddle(source);
        DiskFileDriver::directCopy(source, target);
    }
};

class BackupTest : public ::testing::Test {
protected:
    std::shared_ptr<options::SyncRule> rule(const char16_t* folder = u"D:/data") {
        return DiskTree::rule({folder}, {});
    }
    // A fresh stack over the host folder and the backup folder, as each run of the
    // application builds it.
    SyncDaos stack(const char* backup = "backup",
                   std::shared_ptr<drivers::IFileDriver> snapshotDriver = nullptr,
                   const char16_t* folder = u"D:/data") {
        const std::u16string base = u"D:/" + std::u16string(backup, backup + std::strlen(backup));
        // The application makes the backup folder before it builds the stack.
        disk.folder(std::string(backup) + "/FILES");
        auto sideRule = rule(folder);
        SyncDaos daos;
        daos.hostDao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", sideRule, false, false);
        if (snapshotDriver)
            daos.snapshotDao = std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
                base + u"/FILES", base + u"/.FILES", u"SPFS", sideRule, snapshotDriver, 3);
        else
            daos.snapshotDao = std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
                base + u"/FILES", base + u"/.FILES", u"SPFS", sideRule, false, nullptr, 3);
        return daos;
    }
    std::shared_ptr<BasicSyncEngine> engine(const SyncDaos& daos, int groupSize = 1000,
                                            std::shared_ptr<ISyncEventFactory> events = nullptr) {
        if (!events)
            events = std::make_shared<sync::SyncEventFactory>();
        return std::make_shared<TransactedSyncEngine>(
            thread.events, thread.actions, daos,
            std::make_shared<backup::BackupActionFactory>(events, false, 0), events, groupSize);
    }

    DiskTree disk;
    EngineThread thread;
};

const std::string kBegin = "<event type=\"presync_begin\" />";
const std::string kPreEnd = "<event type=\"presync_end\" />";
const std::string kSyncBegin = "<event type=\"sync_begin\" />";
const std::string kComplete = "<event type=\"sync_end\"><status>COMPLETE</status></event>";
const std::string kInterrupted = "<event type=\"sync_end\"><status>INTERRUPTED</status></event>";
// A run that a full disk ended names it at its end, in the catalogue's words.
const std::string kDiskFullWords =
    "There is not enough free space on your external drive to complete the backup. Please free "
    "some space and start the backup again.";
const std::string kEndedByFullDisk = "<event type=\"sync_end\"><status>INTERRUPTED</status>"
                                     "<reason code=\"28\">" +
                                     kDiskFullWords + "</reason></event>";

std::string info(int count) {
    return "<event type=\"presync_info\"><count>" + std::to_string(count) + "</count></event>";
}

TEST_F(BackupTest, FirstBackupCopiesEverythingARerunDoesNothingAChangeMakesOneRevision) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/sub/c.txt", "charlie");

    thread.run(engine(stack()));
    const Lines first = thread.pushed->folded();
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(Lines(first.begin(), first.begin() + 4), (Lines{kBegin, info(4), kPreEnd, kSyncBegin}));
    EXPECT_EQ(first.back(), kComplete);
    EXPECT_EQ(thread.pushed->items(),
              // The store holds the included folder from the start.
              (Lines{"NOP D:/data", "BACKINGUP D:/data/a.txt",
                     "BACKEDUP D:/data/a.txt", "BACKINGUP D:/data/sub", "BACKEDUP D:/data/sub",
                     "BACKINGUP D:/data/sub/c.txt", "BACKEDUP D:/data/sub/c.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/c.txt")), "charlie");
    // A polling host finds one event per item: the second replaced the first.
    const auto polled = thread.events->popMany(-1);
    EXPECT_EQ(polled.size(), 3u + 4u + 2u);

    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/a.txt", "NOP D:/data/sub",
                                             "NOP D:/data/sub/c.txt"}));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);

    disk.file("data/a.txt", "alpha, second version");
    fs::last_write_time(disk.native("data/a.txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    thread.pushed->clear();
    const SyncDaos third = stack();
    thread.run(engine(third));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "UPDATING D:/data/a.txt", "UPDATED D:/data/a.txt",
                     "NOP D:/data/sub", "NOP D:/data/sub/c.txt"}));
    const auto lines = thread.pushed->lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find("<deviceId>SPFS:D:/DATA/A.TXT/</deviceId>") !=
                                      std::string::npos;
                           }),
              lines.end());
    const auto file = std::dynamic_pointer_cast<filedao::VirtualFile>(
        third.snapshotDao->findById("D:/DATA/A.TXT/"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getRevisionCount(), 1u);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")),
              "alpha, second version");
}

// A backup's changed files spread over many groups, one to a few in each: the run waits for
// the disk once, at its end, however many files changed and however many groups hold them,
// and by then every changed copy and its folder were flushed; the backup is the source as
// rsync compares it, contents and times.
TEST_F(BackupTest, ChangedFilesSpreadOverManyGroupsWaitForTheDiskOnceAtTheRunsEnd) {
    constexpr int kFiles = 48;
    const auto name = [](int index) { return "data/f" + std::to_string(10 + index); };
    for (int index = 0; index < kFiles; ++index)
        disk.file(name(index), "first " + std::to_string(index));
    thread.run(engine(stack(), 4));
    int round = 0;
    for (const int changedEvery : {8, 4, 2}) {
        SCOPED_TRACE("every " + std::to_string(changedEvery) + " file changed");
        ++round;
        std::set<std::string> changed;
        for (int index = 0; index < kFiles; index += changedEvery) {
            disk.file(name(index), "round " + std::to_string(round) + " of " + std::to_string(index));
            changed.insert(disk.native("backup/FILES/D/" + name(index)));
        }
        std::mutex lock;
        std::set<std::string> flushed;
        platform::ObserveFlushes([&](const fs::path& path) {
            std::lock_guard guard(lock);
            flushed.insert(path.string());
        });
        const platform::FlushTally before = platform::FlushesSoFar();
        thread.run(engine(stack(), 4));
        platform::ObserveFlushes({});

        EXPECT_EQ(platform::FlushesSoFar().passes - before.passes, 1u);
        for (const std::string& copy : changed)
            EXPECT_EQ(flushed.count(copy), 1u) << copy;
        EXPECT_EQ(flushed.count(disk.native("backup/FILES/D/data")), 1u);
        EXPECT_EQ(testfiles::RsyncDifferences(disk.native("data"), disk.native("backup/FILES/D/data")),
                  Lines{});
    }
}

// Every file kept in the backup's revisions area.
Lines revisionsIn(const DiskTree& disk) {
    Lines found;
    const fs::path area(disk.native("backup/.FILES"));
    if (!fs::exists(area))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(area)) {
        if (entry.is_regular_file())
            found.push_back(fs::relative(entry.path(), area).string());
    }
    return found;
}

bool anyItemOf(const Lines& items, const std::string& uri, std::initializer_list<const char*> states) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) {
        return std::any_of(states.begin(), states.end(), [&](const char* state) {
            return item == state + (" " + uri);
        });
    });
}

// Sets a file's modification time to the nanosecond.
void setModificationTime(const std::string& native, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0) << native;
}

timespec modificationTimeOf(const std::string& native) {
    struct stat status {};
    EXPECT_EQ(::stat(native.c_str(), &status), 0) << native;
    return status.st_mtim;
}

// Links (to a file, to a folder, dangling, out of the tree) and a pipe cannot be kept on the
// backup disk as they are: each is reported as left out, none is followed or read, and the
// files beside them are backed up.
TEST_F(BackupTest, LinksAndPipesAreEachReportedAsLeftOutAndNeverFollowed) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/sub/c.txt", "charlie");
    disk.file("elsewhere/secret.txt", "not in the backup");
    fs::create_symlink("a.txt", disk.native("data/to-file"));
    fs::create_symlink("sub", disk.native("data/to-folder"));
    fs::create_symlink("missing.txt", disk.native("data/dangling"));
    fs::create_symlink(disk.native("elsewhere"), disk.native("data/outside"));
    ASSERT_EQ(::mkfifo(disk.native("data/pipe").c_str(), 0600), 0);

    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        const Lines items = thread.pushed->items();
        for (const char* uri : {"D:/data/to-file", "D:/data/to-folder", "D:/data/dangling",
                                "D:/data/outside", "D:/data/pipe"}) {
            EXPECT_TRUE(anyItemOf(items, uri, {"FILTERED"})) << uri << " run " << run;
            EXPECT_EQ(std::count_if(items.begin(), items.end(),
                                    [&](const std::string& item) {
                                        return item.ends_with(std::string(" ") + uri);
                                    }),
                      1)
                << uri << " run " << run;
        }
        EXPECT_FALSE(anyItemOf(items, "D:/data/to-folder/c.txt", {"BACKINGUP", "BACKEDUP", "NOP"}));
        EXPECT_FALSE(anyItemOf(items, "D:/data/outside/secret.txt", {"BACKINGUP", "BACKEDUP", "NOP"}));
        EXPECT_TRUE(anyItemOf(items, "D:/data/a.txt", {run == 0 ? "BACKEDUP" : "NOP"}));
        EXPECT_TRUE(anyItemOf(items, "D:/data/sub/c.txt", {run == 0 ? "BACKEDUP" : "NOP"}));
        EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    }
    for (const char* name : {"to-file", "to-folder", "dangling", "outside", "pipe"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(disk.native(std::string("backup/FILES/D/data/") + name))))
            << name;
}

// Puts a link to `outside` in the place of the backup's copy of data/`entry`, and rewrites
// the host's data/`changed` (the entry itself by default) an hour ahead.
void standLinkFor(DiskTree& disk, const std::string& entry, const std::string& outside,
                  const std::string& content, std::string changed = {}) {
    if (changed.empty())
        changed = entry;
    fs::remove_all(disk.native("backup/FILES/D/data/" + entry));
    fs::create_symlink(disk.native(outside), disk.native("backup/FILES/D/data/" + entry));
    disk.file("data/" + changed, content);
    fs::last_write_time(disk.native("data/" + changed),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
}

// A backup copy replaced by a link to a file off the backup disk: the link is not followed,
// so no revision holds that file's bytes and that file stays as it was.
TEST_F(BackupTest, ALinkStandingForABackupCopyIsNeverFollowedOutOfTheBackup) {
    disk.file("data/a.txt", "alpha");
    thread.run(engine(stack()));
    disk.file("elsewhere/secret.txt", "not in the backup");
    standLinkFor(disk, "a.txt", "elsewhere/secret.txt", "alpha, second version");

    thread.pushed->clear();
    thread.run(engine(stack()));
    for (const std::string& revision : revisionsIn(disk))
        EXPECT_NE(testfiles::ReadWholeFile(disk.native("backup/.FILES/" + revision)),
                  "not in the backup")
            << revision;
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("elsewhere/secret.txt")), "not in the backup");
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    EXPECT_TRUE(anyItemOf(thread.pushed->items(), "D:/data/a.txt", {"UPDATED", "BACKEDUP"}));
    EXPECT_FALSE(fs::is_symlink(disk.native("backup/FILES/D/data/a.txt")));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")),
              "alpha, second version");
}

// A backup folder replaced by a link to a folder off the backup disk: neither a new file nor
// a changed one is written through it, and what lies there stays as it was.
TEST_F(BackupTest, ALinkStandingForABackupFolderIsNeverWrittenThrough) {
    disk.file("data/sub/c.txt", "charlie");
    thread.run(engine(stack()));
    disk.file("elsewhere/c.txt", "not in the backup");
    standLinkFor(disk, "sub", "elsewhere", "charlie, second version", "sub/c.txt");
    disk.file("data/sub/new.txt", "new");

    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native("elsewhere/c.txt")), "not in the backup");
        EXPECT_FALSE(fs::exists(disk.native("elsewhere/new.txt"))) << "run " << run;
        for (const std::string& revision : revisionsIn(disk))
            EXPECT_NE(testfiles::ReadWholeFile(disk.native("backup/.FILES/" + revision)),
                      "not in the backup")
                << revision;
    }
    std::size_t inElsewhere = 0;
    for (const auto& entry : fs::directory_iterator(disk.native("elsewhere")))
        inElsewhere += entry.path().filename() != "c.txt";
    EXPECT_EQ(inElsewhere, 0u);
}

// A pipe standing on the backup disk as the newest revision of a file, on a disk whose
// copies are checked by their digests: the next update neither reads it nor waits for a
// writer of it, and keeps the version it replaces.
TEST_F(BackupTest, APipeStandingForARevisionIsNeverRead) {
    const auto checked = [] { return std::make_shared<diskfiledao::DiskFileDriver>(true); };
    disk.file("data/a.txt", "alpha");
    setModificationTime(disk.native("data/a.txt"), 1'700'000'000, 0);
    thread.run(engine(stack("backup", checked())));
    disk.file("data/a.txt", "alpha, second version");
    setModificationTime(disk.native("data/a.txt"), 1'700'000'100, 0);
    thread.run(engine(stack("backup", checked())));
    const Lines revisions = revisionsIn(disk);
    ASSERT_EQ(revisions.size(), 1u);
    const fs::path pipe = fs::path(disk.native("backup/.FILES/" + revisions[0])).parent_path() /
                          "a.txt.29991231T235959";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    disk.file("data/a.txt", "alpha, third version");
    setModificationTime(disk.native("data/a.txt"), 1'700'000'200, 0);

    thread.pushed->clear();
    auto run = std::async(std::launch::async, [&] { thread.run(engine(stack("backup", checked()))); });
    const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // A reader held by the pipe is let go, so that the run can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    run.wait();
    ASSERT_TRUE(ended) << "the run waited for a writer of the pipe";
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")),
              "alpha, third version");
    Lines contents;
    for (const std::string& revision : revisionsIn(disk))
        contents.push_back(testfiles::ReadWholeFile(disk.native("backup/.FILES/" + revision)));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (Lines{"alpha", "alpha, second version"}));
}

// A tree of folders nested a thousand deep is backed up whole, and soon: each folder is
// made in the one above it, not by a walk down from the root, which cost the cube of the
// depth (half a minute here).
TEST_F(BackupTest, AFolderTreeNestedDeepIsBackedUpWhole) {
    constexpr int kDepth = 1000;
    std::string relative = "data";
    fs::create_directories(disk.native("data"));
    int folder = ::open(disk.native("data").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int depth = 0; depth < kDepth; ++depth) {
        relative += "/d";
        ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
        const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        ::close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
    }
    const int file = ::openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ::close(folder);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);

    auto run = std::async(std::launch::async, [&] { thread.run(engine(stack())); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the backup of the deep tree is still running";
    run.get();
    EXPECT_TRUE(anyItemOf(thread.pushed->items(), "D:/" + relative + "/deep.txt", {"BACKEDUP"}));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/" + relative + "/deep.txt")), "deep");
}

// Names too long to take the revisions suffix (232 to 255 bytes) keep every version too.
TEST_F(BackupTest, AFileOfALongNameIsUpdatedAndItsVersionsKeptRunAfterRun) {
    for (const std::size_t length : {231u, 232u, 240u, 255u}) {
        SCOPED_TRACE(length);
        fs::remove_all(disk.native("backup"));
        fs::remove_all(disk.native("data"));
        std::string name(length - 4, 'n');
        name += ".txt";
        const std::string uri = "D:/data/" + name;
        SyncDaos daos;
        for (int version = 0; version < 3; ++version) {
            disk.file("data/" + name, "version " + std::to_string(version));
            setModificationTime(disk.native("data/" + name), 1'700'000'000 + version, 0);
            thread.pushed->clear();
            daos = stack();
            thread.run(engine(daos));
            const Lines expected =
                version == 0 ? Lines{"NOP D:/data", "BACKINGUP " + uri, "BACKEDUP " + uri}
                             : Lines{"NOP D:/data", "UPDATING " + uri, "UPDATED " + uri};
            EXPECT_EQ(thread.pushed->items(), expected) << version;
            EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/" + name)),
                      "version " + std::to_string(version));
            EXPECT_EQ(revisionsIn(disk).size(), static_cast<std::size_t>(version));
        }
        const auto file = std::dynamic_pointer_cast<filedao::VirtualFile>(
            daos.snapshotDao->findById("D:/DATA/" + std::string(length - 4, 'N') + ".TXT/"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getRevisionCount(), 2u);
    }
}

// Two long names alike up to where they are shortened keep their versions apart: a pair
// whose 32-bit FNV-1a digests are equal, and a pair that differs only in case.
TEST_F(BackupTest, TwoLongNamesOfOnePrefixKeepTheirVersionsApart) {
    const std::string prefix(228, 'n');
    const std::pair<std::string, std::string> pairs[] = {
        {prefix + "0004b9cc.txt", prefix + "000b2b18.txt"},
        {prefix + "0000000A.txt", prefix + "0000000a.txt"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second.substr(228));
        fs::remove_all(disk.native("backup"));
        fs::remove_all(disk.native("data"));
        SyncDaos daos;
        for (int version = 0; version < 3; ++version) {
            for (const std::string& name : {first, second}) {
                disk.file("data/" + name, name.substr(228) + " version " + std::to_string(version));
                setModificationTime(disk.native("data/" + name), 1'700'000'000 + version, 0);
            }
            daos = stack();
            thread.run(engine(daos));
            EXPECT_EQ(thread.pushed->folded().back(), kComplete);
            EXPECT_EQ(revisionsIn(disk).size(), static_cast<std::size_t>(2 * version));
        }
        for (const std::string& name : {first, second}) {
            SCOPED_TRACE(name.substr(228));
            // A later spelling of a name is held under its folder's id and its exact name.
            std::string upper = name;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            auto file = std::dynamic_pointer_cast<filedao::VirtualFile>(
                daos.snapshotDao->findById("D:/DATA/" + upper + "/"));
            if (!file || tools::toUtf8(file->getName()) != name)
                file = std::dynamic_pointer_cast<filedao::VirtualFile>(
                    daos.snapshotDao->findById("D:/DATA/" + name + "/"));
            ASSERT_TRUE(file);
            ASSERT_EQ(tools::toUtf8(file->getName()), name);
            ASSERT_EQ(file->getRevisionCount(), 2u);
            for (auto at = file->revisionsBegin(); at != file->revisionsEnd(); ++at) {
                const std::string content = testfiles::ReadWholeFile(
                    tools::toNativePath((*at)->getPath()));
                EXPECT_EQ(content.substr(0, 12), name.substr(228)) << content;
            }
        }
    }
}

// Long names that are not UTF-8, or whose characters take four bytes, keep their versions
// too: the shortened names are counted in the bytes the disk holds.
TEST_F(BackupTest, ALongNameThatIsNotUtf8OrOfFourByteCharactersKeepsItsVersions) {
    std::string fourBytes;
    for (int i = 0; i < 59; ++i)
        fourBytes += "\xF0\x9F\x98\x80";
    const std::string names[] = {std::string(240, '\xFF'), std::string(120, 'n') + std::string(120, '\xE9'),
                                 fourBytes + ".txt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        fs::remove_all(disk.native("backup"));
        fs::remove_all(disk.native("data"));
        for (int version = 0; version < 3; ++version) {
            disk.file("data/" + name, "version " + std::to_string(version));
            setModificationTime(disk.native("data/" + name), 1'700'000'000 + version, 0);
            thread.pushed->clear();
            thread.run(engine(stack()));
            EXPECT_EQ(thread.pushed->folded().back(), kComplete);
            EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/" + name)),
                      "version " + std::to_string(version));
            Lines contents;
            for (const std::string& revision : revisionsIn(disk))
                contents.push_back(testfiles::ReadWholeFile(disk.native("backup/.FILES/" + revision)));
            std::sort(contents.begin(), contents.end());
            Lines expected;
            for (int older = 0; older < version; ++older)
                expected.push_back("version " + std::to_string(older));
            EXPECT_EQ(contents, expected) << version;
        }
    }
}

// The backup's folders bear their folders' times, to the nanosecond, once their files are in,
// so that a restore can give them back.
TEST_F(BackupTest, TheBackupsFoldersKeepTheTimesOfTheirFolders) {
    disk.file("data/sub/c.txt", "charlie");
    disk.file("data/sub/inner/d.txt", "delta");
    setModificationTime(disk.native("data/sub/inner"), 1'600'000'000, 111'111'111);
    setModificationTime(disk.native("data/sub"), 1'600'000'100, 222'222'222);
    setModificationTime(disk.native("data"), 1'600'000'200, 333'333'333);
    for (int run = 0; run < 2; ++run) {
        thread.run(engine(stack()));
        for (const char* folder : {"data/sub/inner", "data/sub", "data"}) {
            const timespec host = modificationTimeOf(disk.native(folder));
            const timespec copy = modificationTimeOf(disk.native(std::string("backup/FILES/D/") + folder));
            EXPECT_EQ(copy.tv_sec, host.tv_sec) << folder << " run " << run;
            EXPECT_EQ(copy.tv_nsec, host.tv_nsec) << folder << " run " << run;
        }
        // A new file in a folder changes its time; the next run carries it over.
        disk.file("data/sub/e.txt", "echo");
    }
}

// Both sides keep nanoseconds: a rewrite of the same size inside two seconds of the backup
// is a change, as it is to rsync, and so is one in the same second, one that goes back, one
// before 1970 or far ahead. Each is backed up once, and a rerun leaves it.
TEST_F(BackupTest, ASameSizeRewriteWithinTwoSecondsOfTheBackupIsBackedUp) {
    const struct {
        timespec backedUp;
        timespec rewritten;
    } cases[] = {
        {{1'700'000'000, 100'000'000}, {1'700'000'001, 600'000'000}},
        {{1'700'000'000, 100'000'000}, {1'700'000'000, 900'000'000}},
        {{1'700'000'000, 1}, {1'700'000'000, 0}},
        {{1'700'000'001, 600'000'000}, {1'700'000'000, 200'000'000}},
        {{-100, 250'000'000}, {-100, 750'000'000}},
        {{-1, 999'999'999}, {0, 0}},
        {{4'102'444'800, 0}, {4'102'444'801, 500}},
        {{1'700'000'000, 0}, {4'102'444'800, 0}},
    };
    for (const auto& times : cases) {
        SCOPED_TRACE(std::to_string(times.backedUp.tv_sec) + "." + std::to_string(times.backedUp.tv_nsec) +
                     " -> " + std::to_string(times.rewritten.tv_sec) + "." +
                     std::to_string(times.rewritten.tv_nsec));
        fs::remove_all(disk.native("backup"));
        disk.file("data/a.txt", "alpha");
        setModificationTime(disk.native("data/a.txt"), times.backedUp.tv_sec, times.backedUp.tv_nsec);
        thread.pushed->clear();
        thread.run(engine(stack()));
        disk.file("data/a.txt", "ALPHA");
        setModificationTime(disk.native("data/a.txt"), times.rewritten.tv_sec, times.rewritten.tv_nsec);
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_EQ(thread.pushed->items(),
                  (Lines{"NOP D:/data", "UPDATING D:/data/a.txt", "UPDATED D:/data/a.txt"}));
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "ALPHA");
        const timespec copied = modificationTimeOf(disk.native("backup/FILES/D/data/a.txt"));
        EXPECT_EQ(copied.tv_sec, times.rewritten.tv_sec);
        EXPECT_EQ(copied.tv_nsec, times.rewritten.tv_nsec);
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/a.txt"}));
    }
}

// A backup disk whose file system keeps times in seconds only, counting the files it copies
// and the streams it opens (it makes no digests: asked for one, it reads nothing).
class CoarseTimesDriver : public diskfiledao::DiskFileDriver {
public:
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        ++copies;
        DiskFileDriver::directCopy(source, target);
    }
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override {
        ++reads;
        return DiskFileDriver::openInputStream(path);
    }
    std::atomic<int> copies = 0;
    std::atomic<int> reads = 0;

protected:
    bool keepsNanosecondTimes(unsigned long) const override { return false; }
};

TEST_F(BackupTest, ASameSizeRewriteWithinTwoSecondsOfACopyOnACoarseDiskIsBackedUp) {
    auto target = std::make_shared<CoarseTimesDriver>();
    disk.file("data/a.txt", "alpha");
    const std::string source = disk.native("data/a.txt");
    timespec now {};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    // Written 1.5 s before its backup.
    const long fraction = now.tv_nsec >= 500'000'000 ? now.tv_nsec - 500'000'000 : now.tv_nsec + 500'000'000;
    setModificationTime(source, now.tv_sec - (now.tv_nsec >= 500'000'000 ? 1 : 2), fraction);
    thread.run(engine(stack("backup", target)));
    ASSERT_EQ(target->copies, 1);
    const std::string copy = disk.native("backup/FILES/D/data/a.txt");
    ASSERT_EQ(testfiles::ReadWholeFile(copy), "alpha");

    // Unchanged: neither copied nor read again.
    thread.pushed->clear();
    thread.run(engine(stack("backup", target)));
    EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/a.txt"}));
    EXPECT_EQ(target->copies, 1);
    EXPECT_EQ(target->reads, 0);

    // Rewritten with the same size after the copy was made, as the clock's steps allow.
    struct stat copied {};
    ASSERT_EQ(::stat(copy.c_str(), &copied), 0);
    struct stat rewritten {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        disk.file("data/a.txt", "ALPHA");
        ASSERT_EQ(::stat(source.c_str(), &rewritten), 0);
    } while (std::pair(rewritten.st_mtim.tv_sec, rewritten.st_mtim.tv_nsec) <=
                 std::pair(copied.st_ctim.tv_sec, copied.st_ctim.tv_nsec) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_LE(rewritten.st_mtim.tv_sec - copied.st_mtim.tv_sec, 2);
    thread.pushed->clear();
    thread.run(engine(stack("backup", target)));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "UPDATING D:/data/a.txt", "UPDATED D:/data/a.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(copy), "ALPHA");

    // The new copy is as new as the rewrite: left alone, as the revision kept beside it.
    const int copiesBefore = target->copies;
    const int readsBefore = target->reads;
    thread.pushed->clear();
    thread.run(engine(stack("backup", target)));
    EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/a.txt"}));
    EXPECT_EQ(target->copies, copiesBefore);
    EXPECT_EQ(target->reads, readsBefore);
}

// A file dated before 1970 is backed up once with its date, then left alone.
TEST_F(BackupTest, AFileDatedBefore1970IsBackedUpOnceAndThenUnchanged) {
    disk.file("data/old.txt", "moon landing");
    setModificationTime(disk.native("data/old.txt"), -14'182'940, 250'000'000);
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/old.txt", "BACKEDUP D:/data/old.txt"}));
    EXPECT_EQ(modificationTimeOf(disk.native("backup/FILES/D/data/old.txt")).tv_sec, -14'182'940);

    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/old.txt"}))
            << "run " << run;
        EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    }
    EXPECT_EQ(revisionsIn(disk), Lines{});

    // Rewritten under its old date, it is updated and the version replaced is kept.
    disk.file("data/old.txt", "moon landing, remastered");
    setModificationTime(disk.native("data/old.txt"), -14'182'940, 250'000'000);
    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "UPDATING D:/data/old.txt", "UPDATED D:/data/old.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/old.txt")),
              "moon landing, remastered");
    EXPECT_EQ(revisionsIn(disk).size(), 1u);
}

// On Linux two names that differ only in case are two files, and the backup disk keeps both.
TEST_F(BackupTest, AHostFileNamedLikeABackedUpOneButForCaseIsBackedUpBesideItsCopy) {
    disk.file("data/a.txt", "alpha");
    thread.run(engine(stack()));
    disk.file("data/A.txt", "other file");

    for (int run = 0; run < 4; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        const Lines items = thread.pushed->items();
        const Lines expected =
            run == 0 ? Lines{"NOP D:/data", "BACKINGUP D:/data/A.txt", "BACKEDUP D:/data/A.txt",
                             "NOP D:/data/a.txt"}
                     : Lines{"NOP D:/data", "NOP D:/data/A.txt", "NOP D:/data/a.txt"};
        EXPECT_EQ(items, expected) << "run " << run;
        EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "alpha");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")), "other file");
    EXPECT_EQ(revisionsIn(disk), Lines{});

    // The file backed up before goes on being backed up.
    disk.file("data/a.txt", "alpha, second version");
    fs::last_write_time(disk.native("data/a.txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "NOP D:/data/A.txt", "UPDATING D:/data/a.txt",
                     "UPDATED D:/data/a.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")),
              "alpha, second version");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")), "other file");
    EXPECT_EQ(revisionsIn(disk).size(), 1u);
}

TEST_F(BackupTest, TwoHostNamesThatDifferOnlyInCaseAreBothBackedUp) {
    disk.file("data/A.txt", "upper");
    disk.file("data/a.txt", "lower");

    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/A.txt", "BACKEDUP D:/data/A.txt",
                     "BACKINGUP D:/data/a.txt", "BACKEDUP D:/data/a.txt"}));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    for (int run = 0; run < 4; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_EQ(thread.pushed->items(),
                  (Lines{"NOP D:/data", "NOP D:/data/A.txt", "NOP D:/data/a.txt"}))
            << "run " << run;
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")), "upper");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "lower");
    EXPECT_EQ(revisionsIn(disk), Lines{});

    // Each goes on being backed up into its own copy.
    disk.file("data/a.txt", "lower, changed");
    setModificationTime(disk.native("data/a.txt"), 1'900'000'000, 0);
    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/A.txt",
                                             "UPDATING D:/data/a.txt", "UPDATED D:/data/a.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")), "upper");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "lower, changed");
}

TEST_F(BackupTest, ABackupHoldingBothSpellingsPairsTheHostFileWithItsOwnCopyOnly) {
    disk.file("backup/FILES/D/data/A.txt", "upper, only copy");
    disk.file("backup/FILES/D/data/a.txt", "lower");
    disk.file("data/a.txt", "lower, changed");
    fs::last_write_time(disk.native("data/a.txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));

    for (int run = 0; run < 3; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        const Lines items = thread.pushed->items();
        EXPECT_FALSE(anyItemOf(items, "D:/data/a.txt", {"ERROR"})) << "run " << run;
        EXPECT_TRUE(anyItemOf(items, "D:/data/a.txt", run == 0 ? std::initializer_list<const char*>{"UPDATED"}
                                                                 : std::initializer_list<const char*>{"NOP"}))
            << "run " << run;
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")),
              "upper, only copy");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "lower, changed");
    // The one revision is the older version of a.txt.
    const Lines revisions = revisionsIn(disk);
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_NE(revisions[0].find("a.txt.~tvnBackupRevisions/a.txt."), std::string::npos);
}

// The store cannot hold the new spelling beside the old: the renamed file goes on being
// backed up in its copy, never reported as failed.
TEST_F(BackupTest, AFileRenamedOnlyInCaseGoesOnBeingBackedUpInItsCopy) {
    disk.file("data/report.txt", "first draft");
    thread.run(engine(stack()));
    fs::rename(disk.native("data/report.txt"), disk.native("data/Report.txt"));
    disk.file("data/Report.txt", "second draft");
    fs::last_write_time(disk.native("data/Report.txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));

    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "UPDATING D:/data/Report.txt", "UPDATED D:/data/Report.txt"}));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/report.txt")),
              "second draft");
    EXPECT_EQ(revisionsIn(disk).size(), 1u);

    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(), (Lines{"NOP D:/data", "NOP D:/data/Report.txt"}));
}

TEST_F(BackupTest, AFolderRenamedOnlyInCaseGoesOnBeingBackedUpInItsCopy) {
    disk.file("data/sub/c.txt", "charlie");
    thread.run(engine(stack()));
    fs::rename(disk.native("data/sub"), disk.native("data/Sub"));
    disk.file("data/Sub/c.txt", "charlie, changed");
    fs::last_write_time(disk.native("data/Sub/c.txt"),
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    disk.file("data/Sub/d.txt", "delta");

    thread.pushed->clear();
    thread.run(engine(stack()));
    const Lines items = thread.pushed->items();
    for (const char* uri : {"D:/data/Sub", "D:/data/Sub/c.txt", "D:/data/Sub/d.txt"})
        EXPECT_FALSE(anyItemOf(items, uri, {"ERROR"})) << uri;
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/c.txt")),
              "charlie, changed");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/d.txt")), "delta");
}

// As with files: the folder backed up before goes on being backed up, whether or not the
// other spelling holds a file of the same name.
TEST_F(BackupTest, ABackedUpFolderGoesOnBeingBackedUpBesideAnotherSpellingOfIt) {
    disk.file("data/sub/c.txt", "charlie");
    disk.file("data/sub/e.txt", "echo");
    disk.file("data/sub/inner/f.txt", "foxtrot");
    thread.run(engine(stack()));
    disk.file("data/SUB/d.txt", "delta");
    disk.file("data/SUB/e.txt", "another echo");
    disk.file("data/SUB/inner/f.txt", "another foxtrot");
    for (const char* changed : {"data/sub/c.txt", "data/sub/e.txt", "data/sub/inner/f.txt"}) {
        disk.file(changed, std::string(changed) + ", changed");
        fs::last_write_time(disk.native(changed),
                            fs::file_time_type::clock::now() + std::chrono::hours(1));
    }

    thread.pushed->clear();
    thread.run(engine(stack()));
    const Lines items = thread.pushed->items();
    for (const char* uri : {"D:/data/sub", "D:/data/sub/c.txt", "D:/data/sub/e.txt",
                            "D:/data/sub/inner", "D:/data/sub/inner/f.txt"})
        EXPECT_FALSE(anyItemOf(items, uri, {"ERROR"})) << uri;
    for (const char* uri : {"D:/data/sub/c.txt", "D:/data/sub/e.txt", "D:/data/sub/inner/f.txt"})
        EXPECT_TRUE(anyItemOf(items, uri, {"UPDATED"})) << uri;
    for (const char* uri : {"D:/data/SUB", "D:/data/SUB/d.txt", "D:/data/SUB/e.txt"})
        EXPECT_TRUE(anyItemOf(items, uri, {"ERROR"})) << uri;
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/c.txt")),
              "data/sub/c.txt, changed");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/e.txt")),
              "data/sub/e.txt, changed");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/inner/f.txt")),
              "data/sub/inner/f.txt, changed");
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/sub/d.txt")));
    EXPECT_EQ(revisionsIn(disk).size(), 3u);

    // The folder's copy keeps the other spelling's id, so the folder itself is not taken
    // for unchanged; its files are.
    thread.pushed->clear();
    thread.run(engine(stack()));
    const Lines rerun = thread.pushed->items();
    EXPECT_FALSE(anyItemOf(rerun, "D:/data/sub", {"ERROR"}));
    for (const char* uri : {"D:/data/sub/c.txt", "D:/data/sub/e.txt", "D:/data/sub/inner/f.txt"})
        EXPECT_TRUE(anyItemOf(rerun, uri, {"NOP"})) << uri;
    for (const char* uri : {"D:/data/SUB", "D:/data/SUB/d.txt", "D:/data/SUB/e.txt"})
        EXPECT_TRUE(anyItemOf(rerun, uri, {"ERROR"})) << uri;
    // The other spelling is left out: the run is not complete and says which folder.
    EXPECT_EQ(thread.pushed->folded().back(),
              "<event type=\"sync_end\"><status>INTERRUPTED</status><reason code=\"17\">"
              "Not copied: D:/data/SUB</reason></event>");
}

// A backup disk whose file system folds case (FAT, say): another spelling of a name finds
// the file already there.
class CaseFoldingDriver : public diskfiledao::DiskFileDriver {
public:
    bool find(const std::u16string& path) override {
        std::u16string lower = path;
        for (std::size_t at = lower.rfind(u'/') + 1; at < lower.size(); ++at) {
            if (lower[at] >= u'A' && lower[at] <= u'Z')
                lower[at] = static_cast<char16_t>(lower[at] - u'A' + u'a');
        }
        return DiskFileDriver::find(path) || DiskFileDriver::find(lower);
    }
};

// Where the backup disk cannot hold both spellings, the second is reported as failed and
// the copy of the first is left alone.
TEST_F(BackupTest, ABackupDiskThatFoldsCaseKeepsTheFirstSpellingAndReportsTheOther) {
    disk.file("data/a.txt", "lower");
    thread.run(engine(stack("backup", std::make_shared<CaseFoldingDriver>())));
    disk.file("data/A.txt", "upper");

    thread.pushed->clear();
    thread.run(engine(stack("backup", std::make_shared<CaseFoldingDriver>())));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/A.txt", "ERROR D:/data/A.txt",
                     "NOP D:/data/a.txt"}));
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "lower");
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/A.txt")));
}

TEST_F(BackupTest, OfThreeSpellingsEachIsBackedUpIntoItsOwnCopy) {
    disk.file("data/a.txt", "lower");
    thread.run(engine(stack()));
    disk.file("data/A.txt", "upper");
    disk.file("data/a.TXT", "mixed");

    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        const Lines expected =
            run == 0 ? Lines{"NOP D:/data", "BACKINGUP D:/data/A.txt", "BACKEDUP D:/data/A.txt",
                             "BACKINGUP D:/data/a.TXT", "BACKEDUP D:/data/a.TXT",
                             "NOP D:/data/a.txt"}
                     : Lines{"NOP D:/data", "NOP D:/data/A.txt", "NOP D:/data/a.TXT",
                             "NOP D:/data/a.txt"};
        EXPECT_EQ(thread.pushed->items(), expected) << "run " << run;
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), "lower");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/A.txt")), "upper");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.TXT")), "mixed");
}

TEST_F(BackupTest, AHostFolderNamedLikeABackedUpOneButForCaseKeepsItsFilesOutOfIt) {
    disk.file("data/sub/c.txt", "charlie");
    thread.run(engine(stack()));
    disk.file("data/SUB/c.txt", "another charlie");
    disk.file("data/SUB/d.txt", "delta");

    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        const Lines items = thread.pushed->items();
        for (const char* uri : {"D:/data/SUB", "D:/data/SUB/c.txt", "D:/data/SUB/d.txt"}) {
            EXPECT_TRUE(anyItemOf(items, uri, {"ERROR"})) << uri;
            EXPECT_FALSE(anyItemOf(items, uri, {"BACKEDUP", "UPDATED", "NOP"})) << uri;
        }
        EXPECT_FALSE(anyItemOf(items, "D:/data/sub/c.txt", {"UPDATED", "BACKEDUP"}));
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/sub/c.txt")), "charlie");
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/sub/d.txt")));
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/SUB")));
    EXPECT_EQ(revisionsIn(disk), Lines{});
}

// The store cannot keep a folder beside another spelling of its name: a run that leaves one
// out is not complete, and its end names the folder, once, whatever lies below it.
TEST_F(BackupTest, ARunThatCannotKeepAFolderBesideAnotherSpellingEndsNamingIt) {
    disk.file("data/dir/a.txt", "alpha");
    disk.file("data/Dir/b.txt", "bravo");
    disk.file("data/Dir/deeper/c.txt", "charlie");
    disk.file("data/plain.txt", "plain");
    for (int run = 0; run < 2; ++run) {
        thread.pushed->clear();
        thread.run(engine(stack()));
        EXPECT_TRUE(anyItemOf(thread.pushed->items(), "D:/data/dir", {"ERROR"})) << run;
        EXPECT_EQ(thread.pushed->folded().back(),
                  "<event type=\"sync_end\"><status>INTERRUPTED</status><reason code=\"17\">"
                  "Not copied: D:/data/dir</reason></event>")
            << run;
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/plain.txt")), "plain");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/Dir/b.txt")), "bravo");
    // With no clash left the next run is complete again.
    fs::remove_all(disk.native("data/dir"));
    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
}

// The catalogue that could not be committed does not hold what the run copied: the run is
// not complete, whichever group's commit failed.
TEST_F(BackupTest, ARunWhoseCatalogueCommitFailsIsNotComplete) {
    for (int i = 0; i < 5; ++i)
        disk.file("data/f" + std::to_string(i) + ".txt", "x");
    for (const int groupSize : {1000, 2}) {
        SCOPED_TRACE(groupSize);
        std::vector<std::string> log;
        auto catalogue =
            std::make_shared<filedao::testing::RecordingDriver>(log, "catalogue", true, true);
        filedao::getOperatorRegistry().add(catalogue);
        thread.pushed->clear();
        thread.run(engine(stack(), groupSize));
        filedao::getOperatorRegistry().rollbackAll();
        filedao::getOperatorRegistry().remove(catalogue);
        EXPECT_EQ(thread.pushed->folded().back(), kInterrupted);
    }
}

struct Delivered {
    std::mutex lock;
    std::vector<std::u16string> texts;
};

void collect(const char16_t* xml, void* context) {
    auto* delivered = static_cast<Delivered*>(context);
    std::lock_guard guard(delivered->lock);
    delivered->texts.push_back(xml);
}

// The host's callback gets each event as a whole XML document.
TEST_F(BackupTest, TheCallbackGetsTheDocumentsByteForByte) {
    disk.file("data/a.txt", "alpha");
    Delivered delivered;
    thread.events->setCallback(collect, &delivered);
    // The backup disk is full: the item fails and the thread reports the failure.
    thread.run(engine(stack("backup", std::make_shared<FullDiskDriver>())));
    thread.events->clearCallback();

    const std::u16string declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    ASSERT_GE(delivered.texts.size(), 4u);
    EXPECT_EQ(delivered.texts.front(), declaration + u"<event type=\"presync_begin\" />\n");
    // A run the full disk ended early is not complete.
    EXPECT_EQ(delivered.texts.back(),
              declaration + u"<event type=\"sync_end\">\n    <status>INTERRUPTED</status>\n" +
                  u"    <reason code=\"28\">" + tools::fromUtf8(kDiskFullWords) +
                  u"</reason>\n</event>\n");
    const std::u16string exception =
        declaration + u"<event type=\"exception\">\n    <exception code=\"28\">Failed to copy file"
                      u"</exception>\n</event>\n";
    EXPECT_EQ(std::count_if(delivered.texts.begin(), delivered.texts.end(),
                            [&](const std::u16string& text) {
                                return text.rfind(declaration + u"<event type=\"exception\">", 0) == 0;
                            }),
              1);
    EXPECT_NE(std::find_if(delivered.texts.begin(), delivered.texts.end(),
                           [&](const std::u16string& text) {
                               return text.find(u"<status>ERROR_DISK_FULL</status>") !=
                                      std::u16string::npos;
                           }),
              delivered.texts.end());
}

// A full disk ends only the run of the engine whose disk is full; another engine's items
// on the same queue still run.
TEST_F(BackupTest, ADiskFullItemWithdrawsOnlyItsOwnEnginesItems) {
    for (const char* name : {"data/a.txt", "data/b.txt", "data/c.txt", "other/x.txt", "other/y.txt"})
        disk.file(name, name);
    auto full = engine(stack("full", std::make_shared<FullDiskDriver>()), 0);
    auto fine = engine(stack("fine", nullptr, u"D:/other"), 0);
    auto waiter = std::make_shared<testing::EndWaiter>();
    fine->addSyncEndObserver(waiter);
    thread.actions->push(full);
    thread.actions->push(fine);
    waiter->wait();
    thread.drain();

    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/a.txt", "ERROR_DISK_FULL D:/data/a.txt",
                     "NOP D:/other",
                     "BACKINGUP D:/other/x.txt", "BACKEDUP D:/other/x.txt",
                     "BACKINGUP D:/other/y.txt", "BACKEDUP D:/other/y.txt"}));
    const Lines lines = thread.pushed->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("<event type=\"exception\">", 0) == 0;
                            }),
              1);
    // The full disk's run ended early and says so; the other is complete.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kComplete), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kEndedByFullDisk), 1);
}

// The backup disk fills while the third of five files is copied: that file fails as a full
// disk, no part of it is left, the files after it are not tried, and the run does not end
// COMPLETE.
TEST_F(BackupTest, ARunThatADiskFullEndsEarlyEndsInterrupted) {
    for (const char* name : {"data/a.txt", "data/b.txt", "data/c.txt", "data/d.txt", "data/e.txt"})
        disk.file(name, std::string(1000, name[5]));
    {
        const platform::testing::DiskFillsAfter full(2500);
        thread.run(engine(stack(), 0));
        thread.drain();
    }
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/a.txt", "BACKEDUP D:/data/a.txt",
                     "BACKINGUP D:/data/b.txt", "BACKEDUP D:/data/b.txt",
                     "BACKINGUP D:/data/c.txt", "ERROR_DISK_FULL D:/data/c.txt"}));
    const Lines lines = thread.pushed->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kComplete), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kEndedByFullDisk), 1);
    EXPECT_EQ(lines.back(), kEndedByFullDisk);
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/c.txt")));
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/d.txt")));

    // With room again the next run backs up the rest and ends COMPLETE.
    thread.pushed->clear();
    thread.run(engine(stack(), 0));
    EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    for (const char* name : {"c.txt", "d.txt", "e.txt"})
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native(std::string("backup/FILES/D/data/") + name)),
                  std::string(1000, name[0]));
}

// The user rewrites a file (same size, a new time) while the backup copies it: the copy is
// made again, and a file that changes during every copy is reported, never kept torn.
TEST_F(BackupTest, AFileChangedWhileItIsCopiedIsCopiedAgainOrReported) {
    struct Case {
        int changes;
        Lines items;
        std::string kept;
    };
    const Case cases[] = {
        {1, {"NOP D:/data", "BACKINGUP D:/data/a.txt", "BACKEDUP D:/data/a.txt"}, "version 1"},
        {1000, {"NOP D:/data", "BACKINGUP D:/data/a.txt", "ERROR D:/data/a.txt"}, ""},
    };
    for (const Case& test : cases) {
        fs::remove_all(disk.native("backup"));
        disk.file("data/a.txt", "version 0");
        setModificationTime(disk.native("data/a.txt"), 1'700'000'000, 0);
        int changed = 0;
        {
            const platform::testing::ChangeWhileWritten meddling([&] {
                if (changed >= test.changes)
                    return;
                ++changed;
                testfiles::WriteWholeFile(disk.native("data/a.txt"),
                                          "version " + std::to_string(changed % 10));
                setModificationTime(disk.native("data/a.txt"), 1'700'000'000 + changed, 0);
            });
            thread.pushed->clear();
            thread.run(engine(stack()));
        }
        EXPECT_EQ(thread.pushed->items(), test.items) << test.changes;
        if (test.kept.empty()) {
            EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/a.txt"))) << test.changes;
            continue;
        }
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/FILES/D/data/a.txt")), test.kept);
        EXPECT_EQ(modificationTimeOf(disk.native("backup/FILES/D/data/a.txt")).tv_sec,
                  modificationTimeOf(disk.native("data/a.txt")).tv_sec);
    }
}

// A filter that throws, and a file that meets a folder of its name, fail their own item only.
TEST_F(BackupTest, EveryFailureOfAnItemIsAnErrorEventAndTheRunGoesOn) {
    disk.file("data/a.txt");
    disk.file("data/bad.txt");
    disk.file("data/x", "was a file");
    SyncDaos daos = stack();
    daos.hostDao->getSyncRule()->getFilters().push_back(std::make_shared<ThrowingFilter>());
    thread.run(engine(daos));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/a.txt", "BACKEDUP D:/data/a.txt",
                     "ERROR D:/data/bad.txt", "BACKINGUP D:/data/x", "BACKEDUP D:/data/x"}));

    fs::remove(disk.native("data/x"));
    disk.file("data/x/inner.txt");
    thread.pushed->clear();
    thread.run(engine(stack()));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "NOP D:/data/a.txt", "BACKINGUP D:/data/bad.txt",
                     "BACKEDUP D:/data/bad.txt", "UPDATING D:/data/x", "ERROR D:/data/x",
                     "BACKINGUP D:/data/x/inner.txt", "ERROR D:/data/x/inner.txt"}));
    const Lines lines = thread.pushed->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("\"exception\"") != std::string::npos;
                            }),
              0);
    EXPECT_EQ(lines.back(), kComplete);
}


TEST_F(BackupTest, AFileAFilterRefusesIsReportedAndNotCopied) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/seven.txt", "7 bytes");
    SyncDaos daos = stack();
    daos.hostDao->getSyncRule()->getFilters().push_back(std::make_shared<SizeFilter>(u"7"));
    thread.run(engine(daos));
    EXPECT_EQ(thread.pushed->items(),
              (Lines{"NOP D:/data", "BACKINGUP D:/data/a.txt", "BACKEDUP D:/data/a.txt",
                     "FILTERED D:/data/seven.txt"}));
    EXPECT_TRUE(fs::exists(disk.native("backup/FILES/D/data/a.txt")));
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/seven.txt")));
}

// A file or a folder gone between the walk and its copy is a failure of its own item, never
// reported as backed up, and nothing of it lands in the backup.
TEST_F(BackupTest, AnItemRemovedAfterTheWalkIsAnErrorAndNotBackedUp) {
    disk.file("data/a.txt", "alpha");
    disk.file("data/b.txt", "bravo");
    disk.file("data/sub/c.txt", "charlie");
    auto driver = std::make_shared<MeddlingDriver>();
    driver->meddle = [&](const std::u16string& source) {
        if (source.ends_with(u"a.txt")) {
            fs::remove(disk.native("data/b.txt"));
            fs::remove_all(disk.native("data/sub"));
        }
    };
    thread.run(engine(stack("backup", driver)));
    const Lines items = thread.pushed->items();
    for (const char* gone : {"BACKEDUP D:/data/b.txt", "BACKEDUP D:/data/sub/c.txt"})
        EXPECT_EQ(std::count(items.begin(), items.end(), gone), 0) << gone;
    EXPECT_EQ(std::count(items.begin(), items.end(), "BACKEDUP D:/data/a.txt"), 1);
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/b.txt")));
    EXPECT_FALSE(fs::exists(disk.native("backup/FILES/D/data/sub/c.txt")));
}

// Files below a folder a path cannot reach: whatever the backup reports as backed up is in
// the backup, and the rest is reported as failed, never left out without a word.
TEST_F(BackupTest, WhatLiesBeyondTheLongestPathIsBackedUpOrReportedAsFailed) {
    constexpr int kLevels = 20;
    const std::string name(255, 'd');
    disk.folder("data");
    std::vector<int> held;
    held.push_back(::open(disk.native("data").c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC));
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(::mkdirat(held.back(), name.c_str(), 0755), 0) << level;
        const int file = ::openat(held.back(), "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, "x", 1), 1);
        ::close(file);
        held.push_back(::openat(held.back(), name.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC));
        ASSERT_GE(held.back(), 0);
    }
    for (const int folder : held)
        ::close(folder);
    thread.run(engine(stack()));
    const Lines items = thread.pushed->items();
    std::size_t reported = 0;
    std::size_t backedUp = 0;
    for (const std::string& item : items) {
        if (item.size() > 2 && item.ends_with("/f")) {
            ++reported;
            backedUp += item.starts_with("BACKEDUP ");
        }
    }
    // Every file was reached and told of: once backing up, once with the outcome.
    EXPECT_EQ(reported, 2u * kLevels);
    // The copies found in the backup, folder by folder through their parents.
    std::size_t copies = 0;
    int folder = ::open(disk.native("backup/FILES/D/data").c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
    while (folder >= 0) {
        struct stat status {};
        copies += ::fstatat(folder, "f", &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_size == 1;
        const int next = ::openat(folder, name.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    EXPECT_EQ(copies, backedUp);
}

// The merge pairs the host's and the backup's objects by id whichever side holds them, and
// tells as many steps as a merge of one walk after the other: one per comparison, and one
// more for the object at which the backup side's items ran out.
TEST_F(BackupTest, TheMergePairsTheSidesInIdOrderAndTellsEveryStep) {
    const struct {
        const char* name;
        std::vector<std::string> host, backup, plain;
        Lines items;
        int steps;
    } cases[] = {
        {"each side has one the other lacks", {"a", "c"}, {"b", "c"}, {},
         {"D:/DATA/ F F", "D:/DATA/A/ f -", "D:/DATA/B/ - f", "D:/DATA/C/ f f"}, 8},
        {"the host goes on past the backup", {"a", "b", "c"}, {"a"}, {},
         {"D:/DATA/ F F", "D:/DATA/A/ f f", "D:/DATA/B/ f -", "D:/DATA/C/ f -"}, 7},
        {"the backup goes on past the host", {"a"}, {"a", "b", "c"}, {},
         {"D:/DATA/ F F", "D:/DATA/A/ f f", "D:/DATA/B/ - f", "D:/DATA/C/ - f"}, 6},
        {"an empty backup", {"a", "b"}, {}, {},
         {"D:/DATA/ F F", "D:/DATA/A/ f -", "D:/DATA/B/ f -"}, 5},
        {"a folder replaced by a file", {"x"}, {"x/inner"}, {},
         {"D:/DATA/ F F", "D:/DATA/X/ f F", "D:/DATA/X/INNER/ - f"}, 5},
        {"a file replaced by a folder", {"x/inner"}, {"x"}, {},
         {"D:/DATA/ F F", "D:/DATA/X/ F f", "D:/DATA/X/INNER/ f -"}, 6},
        // Ids are upper-cased: the capitals' name, listed first, takes the plain id. The
        // host's a.txt is paired with the backup's a.txt all the same, and A.txt, which has
        // no copy, is to be copied beside it.
        {"names that differ only in case", {"A.txt", "a.txt"}, {"a.txt"}, {},
         {"D:/DATA/ F F", "D:/DATA/A.TXT/ f -", "D:/DATA/A.TXT/ f f"}, 6},
        {"a device side as well", {"a", "c"}, {"c"}, {"b", "c"},
         {"D:/DATA/ F F F", "D:/DATA/A/ f - -", "D:/DATA/B/ - - f", "D:/DATA/C/ f f f"}, 11},
    };
    const auto kind = [](const dao::BusinessObject& object) -> std::string {
        if (!object)
            return "-";
        return std::dynamic_pointer_cast<filedao::Folder>(object) ? "F" : "f";
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "data" + std::to_string(round);
        const std::string backup = "backup" + std::to_string(round);
        const std::string plain = "plain" + std::to_string(round++);
        fs::remove_all(disk.native("data"));
        disk.folder("data");
        for (const std::string& name : c.host)
            disk.file("data/" + name);
        disk.folder(backup + "/FILES/D/data");
        for (const std::string& name : c.backup)
            disk.file(backup + "/FILES/D/data/" + name);
        SyncDaos daos = stack(backup.c_str());
        if (!c.plain.empty()) {
            disk.folder(plain + "/D/data");
            for (const std::string& name : c.plain)
                disk.file(plain + "/D/data/" + name);
            daos.deviceDao = std::make_shared<diskfiledao::DeviceFileDao>(
                u"D:/" + tools::fromUtf8(plain), u"DPFS", rule(), false, nullptr);
        }
        BasicMergeAlgorithm merge(daos);
        int steps = 0;
        merge.run([&] { ++steps; }, [] { return false; });
        Lines items;
        for (const SyncItem& item : merge.getItems()) {
            const dao::BusinessObject& key =
                item.snapshot ? item.snapshot : item.device ? item.device : item.host;
            items.push_back(key->getId() + " " + kind(item.host) + " " + kind(item.snapshot) +
                            (c.plain.empty() ? "" : " " + kind(item.device)) +
                            (item.nameClash ? " clash" : ""));
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(steps, c.steps);
    }
}

// A backup disk whose listing of one folder waits until a gate opens.
class GatedListingDriver : public diskfiledao::DiskFileDriver {
public:
    std::string gated;
    void open() {
        std::lock_guard hold(lock);
        opened = true;
        changed.notify_all();
    }
    // Waits until the walk is held at the gated folder.
    void awaitGate() {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return atGate; });
    }
    Lines listed() {
        std::lock_guard hold(lock);
        return folders;
    }

protected:
    std::optional<std::vector<platform::NamedEntry>>
    listFolder(const std::string& nativeFolder) override {
        {
            std::unique_lock hold(lock);
            folders.push_back(nativeFolder);
            if (nativeFolder == gated) {
                atGate = true;
                changed.notify_all();
                changed.wait(hold, [&] { return opened; });
            }
        }
        return DiskFileDriver::listFolder(nativeFolder);
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    bool atGate = false;
    Lines folders;
};

// A stop told while the backup side is still being walked ends that walk at its next step:
// the run is interrupted, runs no item, and nothing below the folder it was in is listed.
TEST_F(BackupTest, AStopEndsTheBackupSidesWalkAndTheRunRunsNoItem) {
    for (const char* name : {"data/a.txt", "data/b.txt", "data/sub/c.txt", "data/sub/deeper/d.txt"})
        disk.file(name);
    disk.file("backup/FILES/D/data/sub/deeper/d.txt");
    auto driver = std::make_shared<GatedListingDriver>();
    driver->gated = disk.native("backup/FILES/D/data/sub");
    auto run = engine(stack("backup", driver));
    // Told on the engine's thread, from the host's side of the walk.
    class StopAtThirdStep : public events::IObserver<events::EventQueueMsg> {
    public:
        StopAtThirdStep(BasicSyncEngine& engine, GatedListingDriver& driver)
            : engine(engine), driver(driver) {}
        void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
            if (events::testing::xmlOf(*message->getEvent()) != info(3))
                return;
            // The backup side is walked on a thread of its own: the stop is meant for a
            // walk that is in the gated folder, not one that has yet to reach it.
            driver.awaitGate();
            engine.stop();
            driver.open();
        }
        BasicSyncEngine& engine;
        GatedListingDriver& driver;
    };
    auto stopper = std::make_shared<StopAtThirdStep>(*run, *driver);
    thread.events->addObserver(stopper);
    thread.run(run);
    thread.events->removeObserver(stopper);
    EXPECT_TRUE(thread.pushed->items().empty());
    EXPECT_EQ(thread.pushed->folded().back(), kInterrupted);
    const Lines listed = driver->listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), driver->gated), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), disk.native("backup/FILES/D/data/sub/deeper")),
              listed.end());
}

// A backup that cannot be read fails the run as it did when it was walked before the host:
// the failure is the run's exception, and no item runs.
TEST_F(BackupTest, ABackupSideThatCannotBeWalkedFailsTheRun) {
    disk.file("data/a.txt");
    disk.file("backup/FILES/D/data/a.txt");
    auto driver = std::make_shared<dao::testing::FailingDiskFileDriver>();
    driver->failListing(disk.native("backup/FILES"));
    thread.run(engine(stack("backup", driver)));
    EXPECT_TRUE(thread.pushed->items().empty());
    const Lines lines = thread.pushed->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("<event type=\"exception\">", 0) == 0;
                            }),
              1);
}

// Logs what ran: the item actions as "item", the transactions of a catalogue as "begin" and
// "commit".
struct RunLog {
    void add(const std::string& entry) {
        std::lock_guard guard(lock);
        if (!entries.empty() && entry == "item" && entries.back().rfind("item", 0) == 0) {
            const int count = entries.back() == "item" ? 1 : std::stoi(entries.back().substr(5));
            entries.back() = "item " + std::to_string(count + 1);
        } else {
            entries.push_back(entry);
        }
    }
    Lines take() {
        std::lock_guard guard(lock);
        Lines taken;
        for (const auto& entry : entries)
            taken.push_back(entry == "item" ? "item 1" : entry);
        entries.clear();
        return taken;
    }
    std::mutex lock;
    Lines entries;
};

class LoggedTransaction : public drivers::ITransaction {
public:
    explicit LoggedTransaction(RunLog& log) : log(log) {}
    void begin() override { log.add("begin"); }
    void rollback() override { log.add("rollback"); }
    void commit() override { log.add("commit"); }
    RunLog& log;
};
class LoggedCatalogue : public drivers::ITransactionalDriver {
public:
    explicit LoggedCatalogue(RunLog& log) : log(log) {}
    bool isTransactional() const override { return true; }
    std::shared_ptr<drivers::ITransaction> beginTransaction() override {
        return std::make_shared<LoggedTransaction>(log);
    }
    RunLog& log;
};

// One logging item action per file; folders need nothing.
class LoggingFactory : public ISyncActionFactory {
public:
    explicit LoggingFactory(RunLog& log) : log(log) {}
    std::shared_ptr<ISyncAction> createAction(const SyncItem& item,
                                              std::shared_ptr<events::EventQueue>,
                                              const SyncDaos&) override {
        if (!std::dynamic_pointer_cast<filedao::File>(item.host))
            return nullptr;
        class Logged : public ISyncAction {
        public:
            explicit Logged(RunLog& log) : log(log) {}
            void execute() override { log.add("item"); }
            RunLog& log;
        };
        return std::make_shared<Logged>(log);
    }
    RunLog& log;
};

class GroupingTest : public BackupTest {
protected:
    GroupingTest() { filedao::getOperatorRegistry().add(catalogue); }
    ~GroupingTest() override { filedao::getOperatorRegistry().remove(catalogue); }

    std::shared_ptr<TransactedSyncEngine> logged(const std::string& folder, int files, int groupSize) {
        disk.folder(folder);
        for (int i = 0; i < files; ++i)
            disk.file(folder + "/" + std::to_string(10000 + i), "");
        SyncDaos daos;
        const std::u16string include = u"D:/" + std::u16string(folder.begin(), folder.end());
        daos.hostDao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule(include.c_str()),
                                                                  false, false);
        auto events = std::make_shared<sync::SyncEventFactory>();
        return std::make_shared<TransactedSyncEngine>(thread.events, thread.actions, daos,
                                                      std::make_shared<LoggingFactory>(log),
                                                      events, groupSize);
    }

    RunLog log;
    std::shared_ptr<LoggedCatalogue> catalogue = std::make_shared<LoggedCatalogue>(log);
};

TEST_F(GroupingTest, ItemActionsRunInGroupsEachInOneTransaction) {
    const struct {
        int files, groupSize;
        Lines ran;
    } cases[] = {
        {3, 0, {"item 3"}},
        {0, 1000, {}},
        {1000, 1000, {"begin", "item 1000", "commit"}},
        {1001, 1000, {"begin", "item 1000", "commit", "begin", "item 1", "commit"}},
        {2500, 1000,
         {"begin", "item 1000", "commit", "begin", "item 1000", "commit", "begin", "item 500",
          "commit"}},
        {7, 3, {"begin", "item 3", "commit", "begin", "item 3", "commit", "begin", "item 1", "commit"}},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " in groups of " + std::to_string(c.groupSize));
        thread.run(logged("set" + std::to_string(folder++), c.files, c.groupSize));
        EXPECT_EQ(log.take(), c.ran);
        EXPECT_EQ(filedao::getOperatorRegistry().openCount(), 0u);
    }
}

// Stops come from observers on the action thread itself: in the merge, and once the item
// actions are queued. Neither runs an item; the next run of the same engine is whole.
TEST_F(GroupingTest, AStopBeforeTheItemsRunWithdrawsThemAndTheNextRunIsWhole) {
    for (const bool inTheMerge : {true, false}) {
        SCOPED_TRACE(inTheMerge ? "in the merge" : "before the items");
        auto engine = logged(inTheMerge ? "merge" : "queued", 5, 2);
        class StopOnce : public events::IObserver<events::IEvent> {
        public:
            explicit StopOnce(BasicSyncEngine& engine) : engine(engine) {}
            void onEvent(const std::shared_ptr<events::IEvent>&) override {
                if (!done)
                    engine.stop();
                done = true;
            }
            BasicSyncEngine& engine;
            bool done = false;
        };
        auto stopper = std::make_shared<StopOnce>(*engine);
        // Told of the run's begin, the stop lands just before the merge's first step.
        if (inTheMerge)
            engine->addSyncBeginObserver(stopper);
        else
            engine->addSyncPhaseBeginObserver(stopper);
        thread.pushed->clear();
        thread.run(engine);
        EXPECT_TRUE(log.take().empty());
        const Lines folded = thread.pushed->folded();
        ASSERT_GE(folded.size(), 4u);
        EXPECT_EQ(folded[folded.size() - 2], kSyncBegin);
        EXPECT_EQ(folded.back(), kInterrupted);
        EXPECT_EQ(filedao::getOperatorRegistry().openCount(), 0u);

        thread.pushed->clear();
        thread.run(engine);
        EXPECT_EQ(log.take(), (Lines{"begin", "item 2", "commit", "begin", "item 2", "commit",
                                     "begin", "item 1", "commit"}));
        EXPECT_EQ(thread.pushed->folded().back(), kComplete);
    }
}

// A stop in the middle of a protected backup: the group under way is committed, the rest is
// withdrawn, and the catalogue lists exactly what was reported backed up.
TEST_F(BackupTest, AStopMidRunKeepsTheCatalogueToWhatWasBackedUp) {
    options::Options options(std::make_shared<options::EmptyTargetfactory>(),
                             std::make_shared<options::FilterFactory>(), nullptr);
    options.getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL)
        ->getTargets()
        ->addInclude(u"D:/data");
    for (int i = 0; i < 35; ++i)
        disk.file("data/f" + std::to_string(100 + i), "content " + std::to_string(i));
    disk.folder("appdata/Work/FILES");
    auto passwords = std::make_shared<app::PasswordManager>(
        u"secret", "0123456789abcdef0123456789abcdef", app::makeAes128Cipher);
    app::BackupDaoFactory factory;
    auto build = [&] {
        const auto list = factory.create(options, u"D:/appdata/Work/FILES", u"D:/appdata/Work/FILES",
                                         u"D:/appdata/Work/.FILES", {u"D:/appdata"},
                                         u"D:/appdata/Work", passwords, false, u"Work");
        SyncDaos daos;
        daos.hostDao = list[0];
        daos.deviceDao = list[1];
        daos.snapshotDao = list[2];
        return daos;
    };
    const SyncDaos daos = build();
    auto run = engine(daos, 10);
    class StopAfter : public events::IObserver<events::EventQueueMsg> {
    public:
        StopAfter(BasicSyncEngine& engine, int count) : engine(engine), count(count) {}
        void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
            const std::string xml = events::testing::xmlOf(*message->getEvent());
            if (xml.find("<status>BACKEDUP</status>") != std::string::npos && --count == 0)
                engine.stop();
        }
        BasicSyncEngine& engine;
        int count;
    };
    auto stopper = std::make_shared<StopAfter>(*run, 15);
    thread.events->addObserver(stopper);
    thread.run(run);
    thread.events->removeObserver(stopper);
    EXPECT_EQ(thread.pushed->folded().back(), kInterrupted);
    EXPECT_EQ(filedao::getOperatorRegistry().openCount(), 0u);

    Lines backedUp;
    for (const auto& item : thread.pushed->items()) {
        // As ids: the path upper-cased, ending in "/".
        if (item.rfind("BACKEDUP ", 0) == 0)
            backedUp.push_back(filedao::idFromTranslatedPath(tools::fromUtf8(item.substr(9))));
    }
    ASSERT_EQ(backedUp.size(), 15u);
    const SyncDaos reopened = build();
    Lines stored;
    for (dao::DaoIterator at = reopened.snapshotDao->begin(), end = reopened.snapshotDao->end();
         at != end; ++at) {
        if (std::dynamic_pointer_cast<filedao::File>(*at))
            stored.push_back((*at)->getId());
    }
    EXPECT_EQ(stored, backedUp);
}


// A backup disk whose first copies read back wrong.
class CorruptingDriver : public diskfiledao::DiskFileDriver {
public:
    explicit CorruptingDriver(int badReads) : badReads(badReads) {}
    std::string computeSha(const std::u16string& path) override {
        if (badReads > 0) {
            --badReads;
            return "not the digest";
        }
        return DiskFileDriver::computeSha(path);
    }
    int badReads;
};

TEST_F(BackupTest, AFailedDigestCheckIsRetriedUpToTheRetryCount) {
    const struct {
        int retry, badReads;
        Lines items;
    } cases[] = {
        {3, 2, {"BACKINGUP D:/data/a.txt", "ERROR_HASH D:/data/a.txt", "ERROR_HASH D:/data/a.txt",
                "BACKEDUP D:/data/a.txt"}},
        {3, 9, {"BACKINGUP D:/data/a.txt", "ERROR_HASH D:/data/a.txt", "ERROR_HASH D:/data/a.txt",
                "ERROR_HASH D:/data/a.txt", "ERROR_HASH_EXCEEDED D:/data/a.txt"}},
        {0, 9, {"BACKINGUP D:/data/a.txt", "ERROR_HASH D:/data/a.txt",
                "ERROR_HASH_EXCEEDED D:/data/a.txt"}},
    };
    disk.file("data/a.txt", "alpha");
    int backup = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.retry) + " retries, bad reads " + std::to_string(c.badReads));
        auto driver = std::make_shared<CorruptingDriver>(c.badReads);
        const SyncDaos daos = stack(("verified" + std::to_string(backup++)).c_str(), driver);
        auto events = std::make_shared<sync::SyncEventFactory>();
        thread.pushed->clear();
        thread.run(std::make_shared<BasicSyncEngine>(
            thread.events, thread.actions, daos,
            std::make_shared<backup::BackupActionFactory>(events, true, c.retry), events));
        Lines items = thread.pushed->items();
        items.erase(items.begin()); // the included folder
        EXPECT_EQ(items, c.items);
    }
}

TEST(BackupActionFactory, OneActionKindPerSideAndNoneForAnEmptyItem) {
    auto events = std::make_shared<sync::SyncEventFactory>();
    backup::BackupActionFactory factory(events, false, 0);
    auto object = std::make_shared<filedao::Folder>(u"x", nullptr, "D:/X/", u"D:/x");
    auto queue = std::make_shared<events::EventQueue>();
    EXPECT_FALSE(factory.createAction({}, queue, {}));
    EXPECT_TRUE(std::dynamic_pointer_cast<backup::BackupAction10>(
        factory.createAction({object, nullptr, nullptr}, queue, {})));
    EXPECT_TRUE(std::dynamic_pointer_cast<backup::BackupAction01>(
        factory.createAction({nullptr, object, nullptr}, queue, {})));
    EXPECT_TRUE(std::dynamic_pointer_cast<backup::BackupAction11>(
        factory.createAction({object, object, nullptr}, queue, {})));
    try {
        backup::BackupAction10(queue, events, {nullptr, object, nullptr}, {}, false, 0);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "SyncItem host must not be null");
    }
}

// Members run their pre-syncs first, then their queued actions one member after another.
TEST_F(GroupingTest, ACompositeRunsEveryMembersPreSyncFirst) {
    auto composite = std::make_shared<CompositeSyncEngine>();
    auto first = logged("first", 2, 0);
    auto second = logged("second", 1, 0);
    composite->add(first);
    composite->add(second);
    auto waiter = std::make_shared<testing::EndWaiter>();
    second->addSyncEndObserver(waiter);
    thread.actions->push(composite);
    waiter->wait();
    Lines types;
    for (const auto& line : thread.pushed->folded())
        types.push_back(line.substr(0, line.find('>') + 1));
    EXPECT_EQ(types, (Lines{"<event type=\"presync_begin\" />", "<event type=\"presync_info\">",
                            "<event type=\"presync_end\" />", "<event type=\"presync_begin\" />",
                            "<event type=\"presync_info\">", "<event type=\"presync_end\" />",
                            "<event type=\"sync_begin\" />", "<event type=\"sync_end\">",
                            "<event type=\"sync_begin\" />", "<event type=\"sync_end\">"}));
    EXPECT_EQ(log.take(), Lines{"item 3"});
    EXPECT_FALSE(composite->isStopped());
    composite->stop();
    EXPECT_TRUE(first->isStopped() && second->isStopped() && composite->isStopped());
}

} // namespace
} // namespace tvn::engine
