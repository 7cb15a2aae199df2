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

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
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
    int error = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    unsigned mask = 0;
    bool operator==(const Answer&) const = default;
};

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
    TemporaryFolder temp;
    std::vector<std::string> stored;
    std::vector<const char*> names;

    explicit MixedFolder(int files) {
        for (int i = 0; i < files; ++i) {
            const std::string name = "file" + std::to_string(i) + (i % 7 == 0 ? "\xE9\xFF" : "");
            temp.Write(name, std::string(static_cast<std::size_t>(i % 5), 'x'));
            stored.push_back(name);
        }
        fs::create_directory(temp.path() / "locked");
        fs::permissions(temp.path() / "locked", fs::perms::none);
        fs::create_symlink("file1", temp.path() / "to-file");
        fs::create_symlink("locked", temp.path() / "to-folder");
        fs::create_symlink("nowhere", temp.path() / "dangling");
        ::mkfifo((temp.path() / "pipe").c_str(), 0600);
        for (const char* other : {"locked", "to-file", "to-folder", "dangling", "pipe", "gone",
                                  "failing", "locked/inside"})
            stored.insert(stored.begin() + static_cast<long>(stored.size() / 2), other);
        for (const std::string& name : stored)
            names.push_back(name.c_str());
        names[3] = nullptr;
        names[names.size() - 2] = nullptr;
    }
    ~MixedFolder() { fs::permissions(temp.path() / "locked", fs::perms::owner_all); }
};

TEST(StatusReadersTest, AnswersAreThoseOfTheWalkingThreadInTheNamesOrder) {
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
        const unsigned fields = STATX_BASIC_STATS | STATX_BTIME;
        std::vector<Answer> alone;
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

std::mutex readersSeen;
std::set<pid_t> readingThreads;

int RecordingStatus(int folder, const char* name, int flags, unsigned fields,
                    struct statx* status) {
    {
        const std::lock_guard hold(readersSeen);
        readingThreads.insert(::gettid());
    }
    return ::statx(folder, name, flags, fields, status);
}

TEST(StatusReadersTest, ManyNamesAreReadOnTheThreadsWhichEndWithTheReaders) {
    MixedFolder folder(3000);
    const int before = ThreadsOfThisProcess();
    const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    readingThreads.clear();
    platform::SetListingTestSeam({false, &RecordingStatus});
    {
        StatusReaders readers(3);
        EXPECT_EQ(readers.Running(), 0u) << "no thread before a folder needs one";
        for (int pass = 0; pass < 2; ++pass) {
            FolderStatuses statuses(&readers, descriptor, folder.names, STATX_SIZE);
            struct statx status {};
            for (std::size_t at = 0; at < folder.names.size(); ++at) {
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
    EXPECT_GT(readingThreads.size(), 1u) << "every read was made by the walking thread";
}

TEST(StatusReadersTest, AWalkStoppedHalfWayLeavesNoThreadReadingItsNames) {
    MixedFolder folder(3000);
    const int before = ThreadsOfThisProcess();
    const int descriptor = ::open(folder.temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    StatusReaders readers(3);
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
        for (std::string& name : *copies)
            name.assign(name.size(), '/');
        copies.reset();
    }
    // Another folder meanwhile is read alone, and rightly.
    {
        FolderStatuses outer(&readers, descriptor, folder.names, STATX_SIZE);
        FolderStatuses inner(&readers, descriptor, folder.names, STATX_SIZE);
        struct statx status {};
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
    for (std::size_t at = 1; at < folder.names.size(); at += 2) {
        if (folder.names[at] != nullptr && std::string(folder.names[at]).starts_with("file"))
            fs::remove(folder.temp.path() / folder.names[at]);
    }
    int gone = 0;
    for (std::size_t at = 1; at < folder.names.size(); ++at) {
        if (folder.names[at] == nullptr || !std::string(folder.names[at]).starts_with("file"))
            continue;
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

} // namespace
