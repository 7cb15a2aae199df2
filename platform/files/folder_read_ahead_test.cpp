#include "platform/files/folder_read_ahead.h"

#include "platform/files/status_readers.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/process_threads.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::FolderListing;
using platform::FolderReadAhead;
using platform::NamedEntry;
using tvn::testfiles::TemporaryFolder;
using Listing = std::vector<std::pair<std::string, EntryType>>;

std::optional<Listing> Plain(const std::optional<std::vector<NamedEntry>>& entries) {
    if (!entries)
        return std::nullopt;
    Listing plain;
    for (const NamedEntry& entry : *entries)
        plain.emplace_back(entry.name, entry.type);
    return plain;
}

void Touch(const fs::path& path) {
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

// Queued by name, each known by its name.
void QueueByName(FolderReadAhead& readAhead, const FolderListing& parent,
                 const std::vector<std::string>& names) {
    std::vector<FolderReadAhead::Subfolder> subfolders;
    for (const std::string& name : names)
        subfolders.push_back({name, name});
    readAhead.Queue(parent, std::move(subfolders));
}

struct timespec CoarseNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// Folders changed within the last clock tick (or their file system's grain) are left to the
// walk: a test that expects listings read ahead lets its tree's changes age past that first.
void LetChangesAge() {
    const struct timespec start = CoarseNow();
    const long long until = start.tv_sec * 1'000'000'000LL + start.tv_nsec + 10'000'000;
    for (;;) {
        const struct timespec now = CoarseNow();
        if (now.tv_sec * 1'000'000'000LL + now.tv_nsec > until)
            return;
        std::this_thread::yield();
    }
}

// The helper has read all it will read: it ends by itself.
void WaitUntilRead(const FolderReadAhead& readAhead) {
    while (readAhead.Running())
        std::this_thread::yield();
}

// A change time tells by its digits the grain its file system stamps with; a change made
// after `now` may still get it while now is within one grain of it. Times far from today
// come from other machines' drives (or broken ones): before 1970, or past 2262, where a
// count of nanoseconds no longer fits 64 bits.
TEST(MayStillBeStampedAtTest, EachGrainAndTimesFarFromToday) {
    constexpr long long kFarFuture = 1LL << 34; // the year 2514
    const struct {
        const char* what;
        struct timespec changed;
        struct timespec now;
        bool mayStill;
    } cases[] = {
        {"nanoseconds, same tick", {1'800'000'000, 123'456'789}, {1'800'000'000, 123'456'789}, true},
        {"nanoseconds, next tick", {1'800'000'000, 123'456'789}, {1'800'000'000, 123'456'790}, false},
        {"hundredths, within", {1'800'000'000, 120'000'000}, {1'800'000'000, 129'999'999}, true},
        {"hundredths, past", {1'800'000'000, 120'000'000}, {1'800'000'000, 130'000'000}, false},
        {"two seconds, within", {1'800'000'000, 0}, {1'800'000'001, 999'999'999}, true},
        {"two seconds, past", {1'800'000'000, 0}, {1'800'000'002, 0}, false},
        {"changed after now", {1'800'000'010, 5}, {1'800'000'000, 0}, true},
        {"before 1970", {-1, 500'000'000}, {1'800'000'000, 0}, false},
        {"2038", {1LL << 31, 0}, {1'800'000'000, 0}, true},
        {"2106", {1LL << 32, 0}, {1'800'000'000, 0}, true},
        {"past 2262", {kFarFuture, 0}, {1'800'000'000, 0}, true},
        {"past 2262, nanoseconds", {kFarFuture, 1}, {1'800'000'000, 0}, true},
        {"now past 2262", {1'800'000'000, 1}, {kFarFuture, 0}, false},
        {"both past 2262, same tick", {kFarFuture, 7}, {kFarFuture, 7}, true},
        {"the last second there is", {std::numeric_limits<time_t>::max(), 0}, {1'800'000'000, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MayStillBeStampedAt(c.changed, c.now), c.mayStill) << c.what;
}

class FolderReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::AllowedCores() < 2)
            GTEST_SKIP() << "nothing is read ahead on one core";
    }
    TemporaryFolder temp;
};

// Names that are not UTF-8, links (listed as links, never followed) and folders in folders:
// each listing read ahead is the one the walk would read, and a link in a subfolder's
// place is not read through.
TEST_F(FolderReadAheadTest, EachListingTakenIsTheOneTheFolderGivesItself) {
    fs::create_directories(temp.path() / "plain" / "inner");
    Touch(temp.path() / "plain" / "b.txt");
    Touch(temp.path() / "plain" / "a.txt");
    fs::create_directories(temp.path() / "caf\xE9");
    Touch(temp.path() / "caf\xE9" / "na\xEFve\xFF");
    fs::create_symlink("../plain", temp.path() / "caf\xE9" / "link");
    fs::create_directories(temp.path() / "target");
    Touch(temp.path() / "target" / "secret.txt");
    fs::create_directory_symlink(temp.path() / "target", temp.path() / "linked");

    LetChangesAge();
    FolderListing parent(temp.path());
    FolderReadAhead readAhead;
    QueueByName(readAhead, parent, {"plain", "caf\xE9", "linked"});
    WaitUntilRead(readAhead);
    for (const std::string name : {"plain", "caf\xE9"}) {
        FolderListing own(parent, name);
        FolderListing fresh(parent, name);
        const auto expected = Plain(platform::ListFolderSorted(fresh));
        ASSERT_TRUE(expected);
        EXPECT_EQ(Plain(readAhead.Take(name, own)), expected) << name;
    }
    // Opened as the link's target is, it is still not the link read through.
    FolderListing target(temp.path() / "target");
    EXPECT_FALSE(readAhead.Take("linked", target));
    // Taken once: asked again, the walk reads it itself.
    FolderListing plain(parent, "plain");
    EXPECT_FALSE(readAhead.Take("plain", plain));
    EXPECT_FALSE(readAhead.Take("never queued", plain));
}

// A folder gone, not a folder, or replaced by another one since it was read ahead is read
// by the walk itself, as it is now.
TEST_F(FolderReadAheadTest, AFolderGoneOrReplacedSinceItWasQueuedIsNotTaken) {
    fs::create_directories(temp.path() / "replaced");
    Touch(temp.path() / "replaced" / "old.txt");
    Touch(temp.path() / "a file");
    fs::create_directories(temp.path() / "elsewhere");

    LetChangesAge();
    FolderListing parent(temp.path());
    FolderReadAhead readAhead;
    QueueByName(readAhead, parent, {"replaced", "gone", "a file"});
    WaitUntilRead(readAhead);
    fs::rename(temp.path() / "replaced", temp.path() / "replaced.old");
    fs::create_directories(temp.path() / "replaced");
    Touch(temp.path() / "replaced" / "new.txt");

    FolderListing now(parent, "replaced");
    EXPECT_FALSE(readAhead.Take("replaced", now));
    FolderListing elsewhere(parent, "elsewhere");
    EXPECT_FALSE(readAhead.Take("gone", elsewhere));
    EXPECT_FALSE(readAhead.Take("a file", elsewhere));
}

// A folder swapped with another by one rename, removed and made again (its inode perhaps
// reused), or changed and its times then set back to the very ones read, is listed by the
// walk as it is now: what is taken is never the listing of another folder or an older one.
TEST_F(FolderReadAheadTest, AFolderSwappedRemadeOrWithItsTimesSetBackGivesItsListingAsItIsNow) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& other)> change;
    };
    const Case cases[] = {
        {"swapped with another by one rename",
         [](const fs::path& folder, const fs::path& other) {
             ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
         }},
        {"removed and made again",
         [](const fs::path& folder, const fs::path&) {
             fs::remove_all(folder);
             fs::create_directory(folder);
             Touch(folder / "remade.txt");
         }},
        {"changed, its times set back",
         [](const fs::path& folder, const fs::path&) {
             struct stat before {};
             ASSERT_EQ(::stat(folder.c_str(), &before), 0);
             Touch(folder / "added.txt");
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder root;
        fs::create_directories(root.path() / "folder");
        Touch(root.path() / "folder" / "first.txt");
        fs::create_directories(root.path() / "other");
        Touch(root.path() / "other" / "second.txt");
        LetChangesAge();
        FolderListing parent(root.path());
        FolderReadAhead readAhead;
        QueueByName(readAhead, parent, {"folder", "other"});
        WaitUntilRead(readAhead);
        c.change(root.path() / "folder", root.path() / "other");

        for (const std::string name : {"folder", "other"}) {
            FolderListing own(parent, name);
            FolderListing fresh(parent, name);
            const auto now = Plain(platform::ListFolderSorted(fresh));
            const auto taken = Plain(readAhead.Take(name, own));
            if (taken) {
                EXPECT_EQ(taken, now) << name;
            }
        }
    }
}

// A walk stopped half way leaves nothing read ahead and no thread; a read-ahead destroyed
// with work queued ends as well.
TEST_F(FolderReadAheadTest, AStopHalfWayDropsEverythingAndEndsTheHelper) {
    std::vector<std::string> names;
    for (int folder = 0; folder < 40; ++folder) {
        names.push_back("folder" + std::to_string(folder));
        fs::create_directories(temp.path() / names.back());
        for (int file = 0; file < 100; ++file)
            Touch(temp.path() / names.back() / ("file" + std::to_string(file)));
    }
    const int before = tvn::testfiles::ThreadsOfThisProcess();
    LetChangesAge();
    FolderListing parent(temp.path());
    {
        FolderReadAhead readAhead;
        QueueByName(readAhead, parent, names);
        readAhead.Stop();
        EXPECT_FALSE(readAhead.Running());
        EXPECT_EQ(tvn::testfiles::ThreadsOfThisProcessSettledAt(before), before);
        // Stopped with listings read and not taken: they go too.
        QueueByName(readAhead, parent, names);
        WaitUntilRead(readAhead);
        readAhead.Stop();
        for (const std::string& name : names) {
            FolderListing own(parent, name);
            EXPECT_FALSE(readAhead.Take(name, own)) << name;
        }
        // Queued again after the stop, read again.
        QueueByName(readAhead, parent, {names[0]});
        WaitUntilRead(readAhead);
        FolderListing first(parent, names[0]);
        EXPECT_TRUE(readAhead.Take(names[0], first));
        QueueByName(readAhead, parent, names);
    }
    EXPECT_EQ(tvn::testfiles::ThreadsOfThisProcessSettledAt(before), before);
}

// However many folders are queued, only a bounded number of listings waits to be taken;
// the rest is left to the walk.
TEST_F(FolderReadAheadTest, OnlyABoundedNumberOfListingsWaitsToBeTaken) {
    std::vector<std::string> names;
    for (std::size_t folder = 0; folder < FolderReadAhead::kMaxReady + 4; ++folder) {
        names.push_back("folder" + std::to_string(folder));
        fs::create_directories(temp.path() / names.back());
    }
    LetChangesAge();
    FolderListing parent(temp.path());
    FolderReadAhead readAhead;
    QueueByName(readAhead, parent, names);
    WaitUntilRead(readAhead);
    std::size_t taken = 0;
    for (const std::string& name : names) {
        FolderListing own(parent, name);
        taken += readAhead.Take(name, own).has_value() ? 1 : 0;
    }
    EXPECT_EQ(taken, FolderReadAhead::kMaxReady);
}

} // namespace

namespace {

long OpenDescriptors() {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// Listings the walk never takes (folders a rule above leaves out) fill what may wait: what is
// queued after that is left to the walk and holds no folder open, however many folders come.
TEST_F(FolderReadAheadTest, FoldersQueuedOnceFullHoldNothingOpen) {
    std::vector<std::string> names;
    for (std::size_t folder = 0; folder < FolderReadAhead::kMaxReady; ++folder) {
        names.push_back("skipped" + std::to_string(folder));
        fs::create_directories(temp.path() / names.back());
    }
    fs::create_directories(temp.path() / "later" / "inner");
    LetChangesAge();
    FolderListing parent(temp.path());
    FolderReadAhead readAhead;
    QueueByName(readAhead, parent, names);
    WaitUntilRead(readAhead);
    const long before = OpenDescriptors();
    for (int folder = 0; folder < 50; ++folder) {
        FolderListing later(parent, "later");
        QueueByName(readAhead, later, {"inner"});
    }
    WaitUntilRead(readAhead);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

namespace {

constexpr int kCannotMount = 77;

bool SameTime(const struct timespec& left, const struct timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// A folder changed again within the clock tick of its reading ahead keeps its change time
// where the file system stamps changes with the coarse clock (every one did before
// timestamps of finer grain came, many still do): the listing must not be taken then.
TEST_F(FolderReadAheadTest, AFolderChangedInTheTickItWasReadInIsListedAsItIsNow) {
    const fs::path where = temp.path() / "coarse";
    fs::create_directories(where);
    const int outcome = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
        // A file system of the child's own whose times are the coarse clock's.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", where.c_str(), "ramfs", 0, nullptr) != 0)
            return kCannotMount;
        FolderListing parent(where);
        FolderReadAhead readAhead;
        for (int round = 0; round < 20; ++round) {
            const std::string name = "folder" + std::to_string(round);
            // All that follows falls in one tick, but for a rare preemption.
            const struct timespec start = CoarseNow();
            while (SameTime(CoarseNow(), start))
                std::this_thread::yield();
            fs::create_directory(where / name);
            Touch(where / name / "before");
            QueueByName(readAhead, parent, {name});
            WaitUntilRead(readAhead);
            Touch(where / name / "after");
            FolderListing own(parent, name);
            const auto taken = Plain(readAhead.Take(name, own));
            if (taken && taken->size() != 2)
                return 1;
        }
        return 0;
    });
    if (outcome == kCannotMount)
        GTEST_SKIP() << "this process may not mount a file system";
    EXPECT_EQ(outcome, 0) << "a listing read before the folder's last change was taken";
}

} // namespace
