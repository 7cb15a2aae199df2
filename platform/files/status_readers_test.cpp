/*
 * Checks that statuses taken through FolderStatuses are those the calling thread gets from
 * EntryStatus for the same names, whether or not threads read ahead. Folders come from
 * MixedFolder, directly or inside OpenFolder; AnswerOf turns a read into a comparable Answer, and
 * the expected ones are read on the test's own thread. Tests that watch or delay reads put
 * RecordingStatus or HoldingStatus in place of the statx call; these work on globals shared by the
 * threads. Locals are declared as folder, readers, statuses, so they are destroyed the other way
 * round and no thread outlives the names it reads.
 */
#include "platform/files/status_readers.h"

#include "platform/files/folder_listing.h"
#include "platform/files/test_support/status_failures.h"
#include "testing/files/process_threads.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FolderStatuses;
using platform::StatusReaders;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::ThreadsOfThisProcess;
using tvn::testfiles::ThreadsOfThisProcessSettledAt;

// What a status read answered: what the walk goes by.
struct Answer {
    bool read = false;
    // Stays 0 after a successful read, while the fields below stay 0 after a failed one, so two
    // failures are equal exactly when their errno is.
    int error = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    // Whole seconds of the modification time; the nanoseconds are not compared.
    std::int64_t written = 0;
    // Compared too, so two answers differ when one read filled in a field that the other did not,
    // even if the values kept here agree.
    unsigned mask = 0;
    bool operator==(const Answer&) const = default;
};

// Must be called straight after the read it describes: a failure is told only by errno, which
// another call in between could overwrite. The status struct is not looked at when the read
// failed.
Answer AnswerOf(bool read, const struct statx& status) {
    if (!read)
        return {false, errno};
    return {true, 0, status.stx_mode, status.stx_ino, status.stx_size, status.stx_mtime.tv_sec,
            status.stx_mask};
}

// A folder of `files` files with, among them, links (to a file, to a folder, to nothing),
// a folder that cannot be read, a pipe and names that are not UTF-8; the names given also
// hold names that are not there and null names.
struct MixedFolder {
    // Declared first, so it is destroyed last, after the destructor's body has opened the locked
    // folder again.
    TemporaryFolder temp;
    std::vector<std::string> stored;
    // Points into the strings of stored, so stored must not grow or shrink once these are
    // collected.
    std::vector<const char*> names;

    explicit MixedFolder(int files) {
        for (int i = 0; i < files; ++i) {
            // Every seventh name, from file0 on, ends in two bytes that are not valid UTF-8;
            // file5, which some tests make fail, keeps its plain name.
            const std::string name = "file" + std::to_string(i) + (i % 7 == 0 ? "\xE9\xFF" : "");
            // Sizes run from 0 to 4 bytes in turn, so neighbouring files differ in size and an
            // answer given for the wrong name shows up.
            temp.Write(name, std::string(static_cast<std::size_t>(i % 5), 'x'));
            stored.push_back(name);
        }
        fs::create_directory(temp.path() / "locked");
        fs::permissions(temp.path() / "locked", fs::perms::none);
        fs::create_symlink("file1", temp.path() / "to-file");
        fs::create_symlink("locked", temp.path() / "to-folder");
        fs::create_symlink("nowhere", temp.path() / "dangling");
        ::mkfifo((temp.path() / "pipe").c_str(), 0600);
        // Each one goes in at the middle of the list so far, which leaves the eight side by side
        // among the files: with 2500 files they take the places 1250 to 1257. Neither gone nor
        // failing is created, so a plain read of them finds nothing, and locked/inside lies behind
        // the folder without permissions.
        for (const char* other : {"locked", "to-file", "to-folder", "dangling", "pipe", "gone",
                                  "failing", "locked/inside"})
            stored.insert(stored.begin() + static_cast<long>(stored.size() / 2), other);
        // Done only after the last insert, since inserting moves the strings and would leave
        // earlier pointers dangling.
        for (const std::string& name : stored)
            names.push_back(name.c_str());
        // Takes the place of a name near the start, as the next line does near the end: of 208
        // names, 3 and 206 become null. Even a folder made with 0 files has its eight extra names,
        // so both places exist.
        names[3] = nullptr;
        names[names.size() - 2] = nullptr;
    }
    // fs::permissions throws when the path is missing, and a throw out of a destructor ends the
    // program. A test that removes the locked folder must therefore create it again before this
    // runs.
    ~MixedFolder() { fs::permissions(temp.path() / "locked", fs::perms::owner_all); }
};

TEST(StatusReadersTest, AnswersAreThoseOfTheWalkingThreadInTheNamesOrder) {
    // Made before any readers and destroyed after them, so the failures hold for the reads of the
    // threads as well as for those of the walk. The name failing has no file, so EIO rather than
    // ENOENT shows that the failure was put in.
    const platform::testing::StatusFailures failures({{"failing", EIO}, {"file5", EACCES}}, false);
    struct Case {
        int files;
        unsigned threads;
        bool followLink;
    };
    // Below and above the size worth sharing, and over several windows of answers.
    for (const Case& each : {Case{10, 3, false}, Case{200, 1, false}, Case{200, 3, true},
                             Case{2500, 3, false}, Case{2500, 0, false}, Case{2500, 2, true}}) {
        SCOPED_TRACE(std::to_string(each.files) + " files, " + std::to_string(each.threads) +
                     " threads" + (each.followLink ? ", links followed" : ""));
        MixedFolder folder(each.files);
        const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        // The birth time is not kept in Answer, but whether it was delivered shows in the mask.
        const unsigned fields = STATX_BASIC_STATS | STATX_BTIME;
        std::vector<Answer> alone;
        // The expected answers are read before any readers exist. A null name is not handed to
        // EntryStatus; Read is expected to answer false with EINVAL for it.
        for (const char* name : folder.names) {
            struct statx status {};
            alone.push_back(name == nullptr
                                ? Answer{false, EINVAL}
                                : AnswerOf(platform::EntryStatus(descriptor, name, status, fields,
                                                                 each.followLink),
                                           status));
        }
        StatusReaders readers(each.threads);
        std::vector<Answer> shared;
        {
            // Lives in its own block so that its destructor has waited for the threads before the
            // descriptor is closed.
            FolderStatuses statuses(&readers, descriptor, folder.names, fields, each.followLink);
            for (std::size_t at = 0; at < folder.names.size(); ++at) {
                struct statx status {};
                const bool read = statuses.Read(at, status);
                shared.push_back(AnswerOf(read, status));
            }
        }
        ::close(descriptor);
        ASSERT_EQ(shared.size(), alone.size());
        for (std::size_t at = 0; at < alone.size(); ++at) {
            EXPECT_EQ(shared[at], alone[at])
                << (folder.names[at] != nullptr ? folder.names[at] : "(null)");
        }
    }
}

// Guards readingThreads, which the status threads and the walking thread fill at the same time.
std::mutex readersSeen;
std::set<pid_t> readingThreads;

int RecordingStatus(int folder, const char* name, int flags, unsigned fields,
                    struct statx* status) {
    {
        // Held only for the insert and let go before statx, so the threads can still read side by
        // side.
        const std::lock_guard hold(readersSeen);
        readingThreads.insert(::gettid());
    }
    return ::statx(folder, name, flags, fields, status);
}

TEST(StatusReadersTest, ManyNamesAreReadOnTheThreadsWhichEndWithTheReaders) {
    MixedFolder folder(3000);
    // Counted before any readers exist, so the later checks see only the threads that these
    // readers add.
    const int before = ThreadsOfThisProcess();
    const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // Needs no lock: no status thread is running yet.
    readingThreads.clear();
    platform::SetListingTestSeam({false, &RecordingStatus});
    {
        // This block ends the readers before the recording function is taken out again, so no
        // thread can be inside a read while it is swapped.
        StatusReaders readers(3);
        EXPECT_EQ(readers.Running(), 0u) << "no thread before a folder needs one";
        // The second pass gives a new folder object to the same readers. The count must still be
        // three more than before, not six: running threads are used again.
        for (int pass = 0; pass < 2; ++pass) {
            FolderStatuses statuses(&readers, descriptor, folder.names, STATX_SIZE);
            struct statx status {};
            for (std::size_t at = 0; at < folder.names.size(); ++at) {
                // Null names are left out here, since this test is about who reads and not about
                // the answers.
                if (folder.names[at] != nullptr)
                    statuses.Read(at, status);
            }
        }
        EXPECT_EQ(readers.Running(), 3u);
        EXPECT_EQ(ThreadsOfThisProcess(), before + 3);
        readers.Stop();
        EXPECT_EQ(readers.Running(), 0u);
        EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
        // Stopped readers start again for the next folder.
        FolderStatuses again(&readers, descriptor, folder.names, STATX_SIZE);
        struct statx status {};
        EXPECT_TRUE(again.Read(0, status));
        EXPECT_EQ(readers.Running(), 3u);
    }
    platform::SetListingTestSeam({});
    ::close(descriptor);
    EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
    // The walking thread can account for one id at most, so a second id proves that a status
    // thread made a read.
    EXPECT_GT(readingThreads.size(), 1u) << "every read was made by the walking thread";
}

TEST(StatusReadersTest, AWalkStoppedHalfWayLeavesNoThreadReadingItsNames) {
    MixedFolder folder(3000);
    const int before = ThreadsOfThisProcess();
    const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    StatusReaders readers(3);
    // Stops before the first read, after one, inside the first window of 1024 names, and inside
    // the second.
    for (const std::size_t stopAt : {std::size_t{0}, std::size_t{1}, std::size_t{700},
                                     std::size_t{1500}}) {
        // The names go with the walk: a thread still reading them would read freed memory
        // (and the sanitizer builds say so).
        auto copies = std::make_unique<std::vector<std::string>>(folder.stored);
        std::vector<const char*> names;
        for (const std::string& name : *copies)
            names.push_back(name.c_str());
        {
            FolderStatuses statuses(&readers, descriptor, names, STATX_SIZE);
            struct statx status {};
            for (std::size_t at = 0; at < stopAt; ++at)
                statuses.Read(at, status);
        }
        // Overwrites the characters in place before they are freed, so a thread still reading
        // would meet a changed name as well as freed memory.
        for (std::string& name : *copies)
            name.assign(name.size(), '/');
        copies.reset();
    }
    // Another folder meanwhile is read alone, and rightly.
    {
        FolderStatuses outer(&readers, descriptor, folder.names, STATX_SIZE);
        FolderStatuses inner(&readers, descriptor, folder.names, STATX_SIZE);
        struct statx status {};
        // Both reads write the same struct, so the inode compared below is the one the outer
        // folder gave, read while the inner one was in use.
        ASSERT_TRUE(inner.Read(0, status));
        ASSERT_TRUE(outer.Read(0, status));
        struct statx alone {};
        ASSERT_TRUE(platform::EntryStatus(descriptor, folder.names[0], alone, STATX_SIZE));
        EXPECT_EQ(status.stx_ino, alone.stx_ino);
    }
    readers.Stop();
    ::close(descriptor);
    EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
}

TEST(StatusReadersTest, AFileGoneBeforeItsTurnIsReadAsGoneOrAsItWas) {
    MixedFolder folder(2000);
    const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    StatusReaders readers(3);
    FolderStatuses statuses(&readers, descriptor, folder.names, STATX_SIZE | STATX_TYPE);
    struct statx status {};
    ASSERT_TRUE(statuses.Read(0, status));
    // Only file names at odd places are removed. Those at even places stay, so a failed read is
    // accepted at an odd place only.
    for (std::size_t at = 1; at < folder.names.size(); at += 2) {
        if (folder.names[at] != nullptr && std::string(folder.names[at]).starts_with("file"))
            fs::remove(folder.temp.path() / folder.names[at]);
    }
    int gone = 0;
    for (std::size_t at = 1; at < folder.names.size(); ++at) {
        if (folder.names[at] == nullptr || !std::string(folder.names[at]).starts_with("file"))
            continue;
        // Cleared so that a failure that sets no errno cannot pass with an ENOENT left from an
        // earlier read.
        errno = 0;
        if (statuses.Read(at, status)) {
            EXPECT_TRUE(S_ISREG(status.stx_mode));
        } else {
            EXPECT_EQ(errno, ENOENT) << folder.names[at];
            EXPECT_EQ(at % 2, 1u) << folder.names[at] << " was never removed";
            ++gone;
        }
    }
    // Whatever the threads had read before the removal, the later windows meet the removal.
    EXPECT_GT(gone, 0);
    ::close(descriptor);
}

// What the walking thread reads itself for each name, now.
std::vector<Answer> AnswersAlone(int descriptor, const std::vector<const char*>& names,
                                 unsigned fields) {
    std::vector<Answer> alone;
    for (const char* name : names) {
        struct statx status {};
        alone.push_back(name == nullptr
                            ? Answer{false, EINVAL}
                            : AnswerOf(platform::EntryStatus(descriptor, name, status, fields),
                                       status));
    }
    return alone;
}

// Asks from 0 upwards, whatever was taken before, so on a folder already partly taken it also
// covers names that are asked for a second time.
std::vector<Answer> AnswersTaken(FolderStatuses& statuses, std::size_t count) {
    std::vector<Answer> taken;
    for (std::size_t at = 0; at < count; ++at) {
        struct statx status {};
        const bool read = statuses.Read(at, status);
        taken.push_back(AnswerOf(read, status));
    }
    return taken;
}

// Null names cost no status read, so this is the number of reads a full pass makes.
std::size_t NamesIn(const std::vector<const char*>& names) {
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const char* name) { return name != nullptr; }));
}

// True once the condition holds; false after a minute (a broken version never gets there).
template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The condition is tested before the clock, so one that comes true just at the deadline still
    // counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct OpenFolder {
    // Must stay above the descriptor: members are initialised in the order declared, and the open
    // needs the folder to exist.
    MixedFolder folder;
    int descriptor;
    explicit OpenFolder(int files)
        : folder(files),
          descriptor(::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() { ::close(descriptor); }
};

TEST(StatusReadersTest, TheThreadsReadTheNextFoldersWhileTheFirstIsNotTakenYet) {
    const platform::testing::StatusFailures failures({{"failing", EIO}, {"file5", EACCES}}, false);
    constexpr unsigned kFields = STATX_BASIC_STATS;
    // Three folders in flight, one over several windows of answers; a fifth beyond what is
    // shared at once is read alone.
    std::vector<std::unique_ptr<OpenFolder>> folders;
    for (const int files : {300, 2500, 100, 200, 150})
        folders.push_back(std::make_unique<OpenFolder>(files));
    std::vector<std::vector<Answer>> alone;
    for (const auto& each : folders) {
        ASSERT_GE(each->descriptor, 0);
        alone.push_back(AnswersAlone(each->descriptor, each->folder.names, kFields));
    }
    StatusReaders readers(2);
    std::vector<std::unique_ptr<FolderStatuses>> statuses;
    for (const auto& each : folders)
        statuses.push_back(std::make_unique<FolderStatuses>(&readers, each->descriptor,
                                                            each->folder.names, kFields));
    // Nothing taken yet: the first window of every shared folder is read on the threads.
    std::size_t shared = 0;
    // The folders hold 308, 2508, 108 and 208 names, each with two nulls. The second counts only
    // its first 1024, which hold one of its nulls, so the sum is 306 + 1023 + 106 + 206 = 1641.
    for (std::size_t at = 0; at < StatusReaders::kMaxFolders; ++at)
        shared += NamesIn(std::vector<const char*>(
            folders[at]->folder.names.begin(),
            folders[at]->folder.names.begin() +
                static_cast<long>(std::min<std::size_t>(1024, folders[at]->folder.names.size()))));
    EXPECT_TRUE(WaitFor([&] { return readers.ReadByThreads() >= shared; }))
        << readers.ReadByThreads() << " of " << shared << " read";
    // Equality holds only while nothing has been taken: the first Read could let a window move on
    // and raise the count.
    EXPECT_EQ(readers.ReadByThreads(), shared) << "the folder beyond the shared ones is read alone";
    for (std::size_t at = 0; at < folders.size(); ++at) {
        SCOPED_TRACE("folder " + std::to_string(at));
        EXPECT_EQ(AnswersTaken(*statuses[at], folders[at]->folder.names.size()), alone[at]);
    }
}

// Holds every status read of one folder until let go, or for a while when holdFor is set.
std::atomic<int> heldFolder{-1};
std::atomic<int> heldReads{0};
std::atomic<bool> letGo{false};
std::atomic<int> holdForMs{0};

int HoldingStatus(int folder, const char* name, int flags, unsigned fields, struct statx* status) {
    if (folder == heldFolder.load()) {
        // Counted before the wait, so a test can see that a read has arrived and is being held.
        ++heldReads;
        const int holdFor = holdForMs.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdFor);
        // A holdFor of 0 waits for letGo alone; any other value ends the wait by itself after that
        // many milliseconds.
        while (!letGo.load() && (holdFor == 0 || std::chrono::steady_clock::now() < until))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::statx(folder, name, flags, fields, status);
}

// Holds the reads of a folder (none with -1) while it lives; made before any status thread
// starts and gone after every one ended, as the seam asks.
struct HeldReads {
    HeldReads(int folder, int milliseconds) {
        Hold(folder, milliseconds);
        platform::SetListingTestSeam({false, &HoldingStatus});
    }
    static void Hold(int folder, int milliseconds) {
        heldReads = 0;
        letGo = false;
        holdForMs = milliseconds;
        // Set last, so a read that finds its folder held here also finds the new count, flag and
        // time.
        heldFolder = folder;
    }
    ~HeldReads() {
        // Lets go first, so nothing is left waiting when the function is taken out.
        letGo = true;
        platform::SetListingTestSeam({});
        heldFolder = -1;
    }
};

TEST(StatusReadersTest, AFolderRemovedOrChangedWhileItWaitsIsReadAsItIsThen) {
    constexpr unsigned kFields = STATX_BASIC_STATS;
    OpenFolder first(300);
    OpenFolder removed(200);
    OpenFolder changed(200);
    {
        const HeldReads held(first.descriptor, 0);
        StatusReaders readers(2);
        FolderStatuses statuses(&readers, first.descriptor, first.folder.names, kFields);
        FolderStatuses waiting(&readers, removed.descriptor, removed.folder.names, kFields);
        FolderStatuses later(&readers, changed.descriptor, changed.folder.names, kFields);
        // Both threads are held in the first folder: the others wait, untouched.
        ASSERT_TRUE(WaitFor([] { return heldReads.load() == 2; }));
        // Removing the locked folder means opening it, which its missing permissions would
        // prevent.
        fs::permissions(removed.folder.temp.path() / "locked", fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(removed.folder.temp.path()))
            fs::remove_all(entry.path());
        // The open descriptor still refers to the removed folder, but no name can be found through
        // it any more, so reads give ENOENT.
        fs::remove(removed.folder.temp.path());
        for (const std::string& name : changed.folder.stored) {
            // The files held at most 4 bytes, so an answer read before this change would differ in
            // size from the 77 written now.
            if (name.starts_with("file"))
                changed.folder.temp.Write(name, std::string(77, 'y'));
        }
        const std::vector<Answer> changedAlone =
            AnswersAlone(changed.descriptor, changed.folder.names, kFields);
        // Must come before the first folder is read on this thread: those reads pass through
        // HoldingStatus too and would wait without end. The changed folder could be read earlier
        // because its descriptor is not the held one.
        letGo = true;
        const std::vector<Answer> firstAlone =
            AnswersAlone(first.descriptor, first.folder.names, kFields);
        EXPECT_EQ(AnswersTaken(statuses, first.folder.names.size()), firstAlone);
        const std::vector<Answer> removedAnswers =
            AnswersTaken(waiting, removed.folder.names.size());
        EXPECT_EQ(removedAnswers, AnswersAlone(removed.descriptor, removed.folder.names, kFields));
        EXPECT_EQ(removedAnswers[0], (Answer{false, ENOENT})) << "read before the removal";
        EXPECT_EQ(AnswersTaken(later, changed.folder.names.size()), changedAlone);
    }
    // Back as the folder's owners leave it.
    fs::create_directories(removed.folder.temp.path() / "locked");
}

TEST(StatusReadersTest, AFolderDroppedBeforeItIsTakenLeavesNoThreadReadingItsNames) {
    constexpr unsigned kFields = STATX_SIZE;
    const int before = ThreadsOfThisProcess();
    OpenFolder first(2000);
    OpenFolder dropped(2000);
    OpenFolder last(300);
    // Puts the holding function in once, before the threads start, with no folder to hold; each
    // round then only changes what is held.
    const HeldReads held(-1, 0);
    StatusReaders readers(3);
    for (const int takenOfFirst : {0, 1, 1500}) {
        SCOPED_TRACE(std::to_string(takenOfFirst) + " taken of the first folder");
        auto copies = std::make_unique<std::vector<std::string>>(dropped.folder.stored);
        std::vector<const char*> names;
        for (const std::string& name : *copies)
            names.push_back(name.c_str());
        // The limit of 100 ms is needed: the dropped folder's destructor waits for the reads under
        // way, and letGo is set only after it returns, so a hold without limit would never end.
        HeldReads::Hold(dropped.descriptor, 100);
        FolderStatuses statuses(&readers, first.descriptor, first.folder.names, kFields);
        auto waiting = std::make_unique<FolderStatuses>(&readers, dropped.descriptor, names, kFields);
        FolderStatuses after(&readers, last.descriptor, last.folder.names, kFields);
        struct statx status {};
        for (int at = 0; at < takenOfFirst; ++at)
            statuses.Read(static_cast<std::size_t>(at), status);
        // Dropped while a thread reads it (held there a moment): none reads its names
        // afterwards (the sanitizer builds see a read of freed memory).
        ASSERT_TRUE(WaitFor([] { return heldReads.load() > 0; }));
        waiting.reset();
        letGo = true;
        for (std::string& name : *copies)
            name.assign(name.size(), '/');
        copies.reset();
        EXPECT_EQ(AnswersTaken(after, last.folder.names.size()),
                  AnswersAlone(last.descriptor, last.folder.names, kFields));
        // Starts at 0 again, so in the last round the first 1500 names are asked for twice and
        // must still be answered rightly.
        EXPECT_EQ(AnswersTaken(statuses, first.folder.names.size()),
                  AnswersAlone(first.descriptor, first.folder.names, kFields));
    }
    readers.Stop();
    EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
}

TEST(StatusReadersTest, OnOneCoreEveryFolderInFlightIsReadByTheWalkAlone) {
    cpu_set_t was;
    ASSERT_EQ(::sched_getaffinity(0, sizeof was, &was), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first core this thread may already use, since core 0 need not be among them.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &was)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int before = ThreadsOfThisProcess();
    OpenFolder first(300);
    OpenFolder second(300);
    {
        // Made after the thread is bound to one core, because the number of threads comes from the
        // cores allowed: one fewer than one is none.
        StatusReaders readers;
        EXPECT_EQ(readers.Threads(), 0u);
        FolderStatuses statuses(&readers, first.descriptor, first.folder.names, STATX_SIZE);
        FolderStatuses next(&readers, second.descriptor, second.folder.names, STATX_SIZE);
        EXPECT_EQ(AnswersTaken(statuses, first.folder.names.size()),
                  AnswersAlone(first.descriptor, first.folder.names, STATX_SIZE));
        EXPECT_EQ(AnswersTaken(next, second.folder.names.size()),
                  AnswersAlone(second.descriptor, second.folder.names, STATX_SIZE));
        EXPECT_EQ(readers.Running(), 0u);
        EXPECT_EQ(readers.ReadByThreads(), 0u);
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
    // Gives the cores back, so that later tests in this process can have status threads again.
    ASSERT_EQ(::sched_setaffinity(0, sizeof was, &was), 0);
}


// Folders of many sizes about the window's edges (two with the same names, one given twice,
// one with none) given, read in and out of turn, read alone, dropped out of order and with
// the threads stopped at random points: every answer is what the walking thread reads itself.
TEST(StatusReadersTest, RandomFoldersInFlightDroppedAtRandomGiveTheWalksOwnAnswers) {
    const platform::testing::StatusFailures failures({{"failing", EIO}, {"file5", EACCES}}, false);
    // Asks for just the fields that Answer compares.
    const unsigned fields = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;
    std::vector<std::unique_ptr<OpenFolder>> folders;
    // With the eight extra names these are folders of 8, 64, 65, 1024, 1025, 2048 and twice 2608
    // names: exactly one window, one name more, exactly two windows, and beyond.
    for (const int files : {0, 56, 57, 1016, 1017, 2040, 2600, 2600})
        folders.push_back(std::make_unique<OpenFolder>(files));
    std::vector<std::vector<Answer>> alone;
    for (const auto& folder : folders)
        alone.push_back(AnswersAlone(folder->descriptor, folder->folder.names, fields));
    struct Live {
        std::size_t folder;
        // The next name to take; each object has its own, so the same folder can be live twice at
        // different places.
        std::size_t next = 0;
        std::unique_ptr<FolderStatuses> statuses;
    };
    // The seed fixes the whole sequence of steps, though not the timing of the threads, and the
    // trace names it when a check fails.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Runs through 0 to 3 threads, so some rounds have no status thread at all.
        StatusReaders readers(seed % 4);
        std::vector<Live> live;
        for (int step = 0; step < 400; ++step) {
            const unsigned what = random() % 100;
            // Up to six objects are live, two more than can be shared at once. With six live, a
            // draw below 12 falls through to the next branch and drops one instead.
            if (live.empty() || (what < 12 && live.size() < StatusReaders::kMaxFolders + 2)) {
                const std::size_t folder = random() % folders.size();
                live.push_back({folder, 0,
                                std::make_unique<FolderStatuses>(
                                    &readers, folders[folder]->descriptor,
                                    folders[folder]->folder.names, fields)});
            } else if (what < 20) {
                live.erase(live.begin() + static_cast<long>(random() % live.size()));
            } else if (what < 22) {
                // Stops the threads with folders still in flight; those must go on giving the
                // right answers afterwards.
                readers.Stop();
            } else if (what < 24) {
                live[random() % live.size()].statuses->ReadAlone();
            } else {
                // The first given mostly, as a walk takes them; now and then one after it.
                Live& reading = live[what < 90 ? 0 : random() % live.size()];
                const std::vector<Answer>& expected = alone[reading.folder];
                if (expected.empty()) {
                    struct statx status {};
                    EXPECT_FALSE(reading.statuses->Read(0, status));
                    continue;
                }
                if (what >= 97)
                    reading.next = random() % expected.size(); // out of turn, back or ahead
                // Takes at most 200 names a step, so the large folders stay half taken while
                // others are given, dropped or stopped. An object that has reached its end takes
                // nothing more until it is dropped or jumps back.
                for (int taken = 0; taken < 200 && reading.next < expected.size(); ++taken) {
                    const std::size_t at = reading.next++;
                    struct statx status {};
                    const bool read = reading.statuses->Read(at, status);
                    ASSERT_EQ(AnswerOf(read, status), expected[at])
                        << "folder " << reading.folder << " name " << at;
                }
            }
        }
        live.clear();
    }
}

} // namespace
