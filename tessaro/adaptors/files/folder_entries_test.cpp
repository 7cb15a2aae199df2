#include "tessaro/adaptors/files/folder_entries.h"

#include "platform/files/folder_listing.h"
#include "platform/files/status_readers.h"
#include "platform/drives/test_support/private_mounts.h"
#include "platform/files/test_support/clock_ticks.h"
#include "platform/files/test_support/status_failures.h"
#include "platform/text/file_names.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

using tvn::testfiles::TemporaryFolder;
namespace fs = std::filesystem;

// What stands at a listed file's place when it is read may have changed since: only a file is
// read, and through a link only one below the root.
TEST(FolderEntries, OnlyAFileIsReadWhole) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const fs::path file = folder.Write("file.txt", "content");
    fs::create_directory(folder.path() / "folder");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink("file.txt", folder.path() / "inside.txt");
    fs::create_symlink(elsewhere.Write("outside.txt", "content"), folder.path() / "outside.txt");
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"file.txt", true},     {"folder", false},      {"pipe", false},
                 {"missing", false},     {"inside.txt", true},   {"outside.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        EXPECT_EQ(tvnDB::ReadWholeFile(folder.Wide(), (folder.path() / c.name).u16string(), content), c.read);
        if (c.read) {
            EXPECT_EQ(content, "content");
        }
    }
}

// Names a Windows path cannot spell as they are: each listed apart, each leading back to its file.
TEST(FolderEntries, NamesThatAreNotUtf8OrHoldABackslashAreListedApartAndReadBack) {
    TemporaryFolder folder;
    const std::map<std::string, std::string> files = {
        {"x\xff.txt", "first"}, {"x\xfe.txt", "second"}, {"a\\b.txt", "third"},
        {"caf\xe9.txt", "fourth"}, {"plain.txt", "fifth"}};
    for (const auto& [name, content] : files)
        folder.Write(name, content);
    std::map<std::u16string, std::string> listed;
    ASSERT_TRUE(tvnDB::ListFolder(folder.Wide(), [&](const tvnDB::FolderEntry& entry) {
        std::string content;
        EXPECT_TRUE(tvnDB::ReadWholeFile(folder.Wide(), folder.Wide() + u"/" + entry.name, content));
        listed[entry.name] = content;
        tvnDB::FolderEntry again;
        EXPECT_TRUE(tvnDB::LookUpEntry(folder.Wide() + u"/" + entry.name, again));
        EXPECT_EQ(again.name, entry.name);
        return true;
    }));
    ASSERT_EQ(listed.size(), files.size());
    for (const auto& [name, content] : listed)
        EXPECT_EQ(content, files.at(platform::Utf16ToFileName(name)));
    EXPECT_EQ(listed.count(u"plain.txt"), 1u);
    int fileCount = 0;
    int folderCount = 0;
    ASSERT_TRUE(tvnDB::CountFolderEntries(folder.Wide(), fileCount, folderCount));
    EXPECT_EQ(fileCount, 5);
}

// More entries than one read of the folder brings: removing the folder after the first read
// makes the next one fail, and the listing must not pass for a whole one.
TEST(FolderEntries, AListingCutShortByTheFolderRemovedIsNoListing) {
    TemporaryFolder folder;
    const fs::path big = folder.path() / "big";
    fs::create_directory(big);
    for (int i = 0; i < 5000; ++i)
        folder.Write("big/file" + std::to_string(i), "");
    int visited = 0;
    EXPECT_FALSE(tvnDB::ListFolder(big.u16string(), [&](const tvnDB::FolderEntry&) {
        if (visited++ == 0)
            fs::remove_all(big);
        return true;
    }));
    EXPECT_LT(visited, 5000);
}

// An entry whose status cannot be read is there all the same: leaving it out would make
// a sync take it for deleted, so the folder is not listed. One gone since the listing
// is left out. Both with the kinds the folder keeps and without them.
TEST(FolderEntries, AnEntryWhoseStatusCannotBeReadIsNoListing) {
    TemporaryFolder folder;
    folder.Write("a.txt", "a");
    folder.Write("b.txt", "b");
    folder.Write("c.txt", "c");
    struct Case {
        bool unknownTypes;
        int error;
        bool listed;
    };
    for (const Case c : {Case{false, EIO, false}, Case{false, EACCES, false}, Case{true, EIO, false},
                         Case{false, ENOENT, true}, Case{true, ENOENT, true}}) {
        SCOPED_TRACE(testing::Message() << c.unknownTypes << " " << c.error);
        platform::testing::StatusFailures failures({{"b.txt", c.error}}, c.unknownTypes);
        std::vector<std::u16string> names;
        EXPECT_EQ(tvnDB::ListFolder(folder.Wide(), [&](const tvnDB::FolderEntry& entry) {
            names.push_back(entry.name);
            return true;
        }), c.listed);
        if (c.listed) {
            EXPECT_EQ(names.size(), 2u);
        }
    }
}

// What a visit sees of an entry.
using SeenEntry = std::tuple<std::u16string, DWORD, std::uint64_t, std::int64_t, std::int64_t,
                             std::int64_t, std::uint64_t>;

std::vector<SeenEntry> SeenUpTo(const std::u16string& folder, bool withFiles, std::size_t stopAfter,
                                platform::StatusReaders* readers, bool* listed,
                                tvnDB::FolderCounts* counts = nullptr) {
    std::vector<SeenEntry> seen;
    *listed = tvnDB::ListFolder(folder, [&](const tvnDB::FolderEntry& entry) {
        seen.emplace_back(entry.name, entry.attributes, entry.size, entry.created, entry.accessed,
                          entry.written, entry.identity.inode);
        return seen.size() < stopAfter;
    }, withFiles, counts, nullptr, readers);
    return seen;
}

// Statuses read on the walk's threads: the visits, their order and what they see are those
// of the listing read alone, whole or stopped half way, with or without files.
TEST(FolderEntries, WithStatusThreadsAListingGivesWhatItGivesAlone) {
    TemporaryFolder folder;
    for (int i = 0; i < 2600; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 9 == 0 ? "\xff\xfe" : "") +
                                 (i % 13 == 0 ? "a\\b" : "");
        folder.Write(name, std::string(static_cast<std::size_t>(i % 11), 'x'));
        if (i % 500 == 0)
            fs::create_directory(folder.path() / ("d" + std::to_string(i)));
    }
    fs::create_symlink("f1", folder.path() / "to-file");
    fs::create_symlink("d0", folder.path() / "to-folder");
    fs::create_symlink("nowhere", folder.path() / "dangling");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    fs::permissions(folder.path() / "d500", fs::perms::none);
    ::chmod((folder.path() / "f3").c_str(), 0444);
    const std::u16string wide = folder.Wide();
    platform::StatusReaders readers(3);
    for (const bool withFiles : {true, false}) {
        for (const std::size_t stopAfter : {std::size_t{1}, std::size_t{1500}, ~std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << withFiles << " " << stopAfter);
            bool aloneListed = false;
            bool sharedListed = false;
            tvnDB::FolderCounts aloneCounts;
            tvnDB::FolderCounts sharedCounts;
            const auto alone = SeenUpTo(wide, withFiles, stopAfter, nullptr, &aloneListed, &aloneCounts);
            const auto shared = SeenUpTo(wide, withFiles, stopAfter, &readers, &sharedListed, &sharedCounts);
            EXPECT_TRUE(aloneListed);
            EXPECT_EQ(sharedListed, aloneListed);
            EXPECT_EQ(shared, alone);
            if (stopAfter == ~std::size_t{0}) {
                EXPECT_EQ(alone.size(), withFiles ? 2600u + 6u + 1u : 6u);
                EXPECT_EQ(sharedCounts.files, aloneCounts.files);
                EXPECT_EQ(sharedCounts.folders, aloneCounts.folders);
            }
        }
    }
    EXPECT_EQ(readers.Running(), 3u) << "the folder was not shared";
    readers.Stop();
    fs::permissions(folder.path() / "d500", fs::perms::owner_all);
}

// Files removed while the walk goes on are shown or left out, never make the listing fail,
// and every other file is shown.
TEST(FolderEntries, WithStatusThreadsFilesRemovedDuringTheListingAreLeftOutOrShown) {
    TemporaryFolder folder;
    for (int i = 0; i < 3000; ++i)
        folder.Write("g" + std::to_string(i), "");
    platform::StatusReaders readers(3);
    std::map<std::u16string, int> seen;
    int removed = 0;
    const bool listed = tvnDB::ListFolder(folder.Wide(), [&](const tvnDB::FolderEntry& entry) {
        ++seen[entry.name];
        // Remove a quarter of the files, ahead of the walk.
        if (removed < 750 && fs::remove(folder.path() / ("g" + std::to_string(2999 - 4 * removed))))
            ++removed;
        return true;
    }, true, nullptr, nullptr, &readers);
    EXPECT_TRUE(listed);
    EXPECT_EQ(removed, 750);
    for (int i = 0; i < 3000; ++i) {
        const bool kept = i > 2999 - 4 * 750 ? (2999 - i) % 4 != 0 : true;
        const auto found = seen.find(u"g" + platform::FileNameToUtf16(std::to_string(i)));
        if (kept) {
            EXPECT_NE(found, seen.end()) << i;
        }
        if (found != seen.end()) {
            EXPECT_EQ(found->second, 1) << i;
        }
    }
}

// A status that cannot be read fails the listing, one gone is left out, and a listing made
// from inside a visit on the same threads reads alone: with the threads as without them.
TEST(FolderEntries, WithStatusThreadsFailedStatusesAndListingsWithinVisitsGoAsAlone) {
    TemporaryFolder folder;
    for (int i = 0; i < 300; ++i)
        folder.Write("h" + std::to_string(i), std::string(static_cast<std::size_t>(i % 3), 'x'));
    for (int i = 0; i < 100; ++i)
        folder.Write("inner/k" + std::to_string(i), "k");
    const std::u16string wide = folder.Wide();
    platform::StatusReaders readers(3);
    for (const int error : {EIO, EACCES, ENOENT}) {
        SCOPED_TRACE(error);
        const platform::testing::StatusFailures failures({{"h250", error}}, false);
        bool aloneListed = false;
        bool sharedListed = false;
        const auto alone = SeenUpTo(wide, true, ~std::size_t{0}, nullptr, &aloneListed);
        const auto shared = SeenUpTo(wide, true, ~std::size_t{0}, &readers, &sharedListed);
        EXPECT_EQ(aloneListed, error == ENOENT);
        EXPECT_EQ(sharedListed, aloneListed);
        EXPECT_EQ(shared, alone);
    }
    std::vector<std::u16string> outer;
    std::vector<std::u16string> inner;
    ASSERT_TRUE(tvnDB::ListFolder(wide, [&](const tvnDB::FolderEntry& entry) {
        outer.push_back(entry.name);
        if (entry.IsFolder()) {
            EXPECT_TRUE(tvnDB::ListFolder(wide + u"/inner", [&](const tvnDB::FolderEntry& child) {
                inner.push_back(child.name);
                return true;
            }, true, nullptr, nullptr, &readers));
        }
        return true;
    }, true, nullptr, nullptr, &readers));
    EXPECT_EQ(outer.size(), 301u);
    EXPECT_EQ(inner.size(), 100u);
    EXPECT_EQ(std::set<std::u16string>(inner.begin(), inner.end()).size(), 100u);
}

// Lists folder as SeenUpTo does, through ahead, naming next as the folder listed after it.
std::vector<SeenEntry> SeenThroughAhead(const std::u16string& folder,
                                        const tvnDB::FolderIdentity* expected,
                                        platform::StatusReaders* readers,
                                        tvnDB::ListingAhead& ahead, const tvnDB::NextFolder* next,
                                        bool* listed, tvnDB::FolderCounts* counts = nullptr) {
    std::vector<SeenEntry> seen;
    *listed = tvnDB::ListFolder(folder, [&](const tvnDB::FolderEntry& entry) {
        seen.emplace_back(entry.name, entry.attributes, entry.size, entry.created, entry.accessed,
                          entry.written, entry.identity.inode);
        return true;
    }, true, counts, expected, readers, &ahead, next);
    return seen;
}

tvnDB::FolderIdentity IdentityOf(const fs::path& folder) {
    tvnDB::FolderEntry entry;
    EXPECT_TRUE(tvnDB::LookUpEntry(folder.u16string(), entry));
    return entry.identity;
}

// Each folder of a row of sibling folders, listed with the next one named to be read ahead,
// gives what it gives alone: small, empty, more names than are taken at once, names that
// are not UTF-8; with and without status threads, with and without an expected identity.
TEST(FolderEntries, FoldersListedWithTheNextReadAheadGiveWhatTheyGiveAlone) {
    TemporaryFolder top;
    const std::vector<std::pair<std::string, int>> rows = {
        {"small", 70}, {"empty", 0}, {"large", 2600}, {"one", 1}, {"last", 90}};
    for (const auto& [name, files] : rows) {
        fs::create_directory(top.path() / name);
        for (int i = 0; i < files; ++i)
            top.Write(name + "/f" + std::to_string(i) + (i % 7 == 0 ? "\xff" : ""),
                      std::string(static_cast<std::size_t>(i % 5), 'x'));
    }
    platform::StatusReaders threads(2);
    for (platform::StatusReaders* readers : {&threads, static_cast<platform::StatusReaders*>(nullptr)}) {
        for (const bool withIdentity : {true, false}) {
            SCOPED_TRACE(testing::Message() << (readers != nullptr) << " " << withIdentity);
            tvnDB::ListingAhead ahead;
            for (std::size_t at = 0; at < rows.size(); ++at) {
                SCOPED_TRACE(rows[at].first);
                const fs::path folder = top.path() / rows[at].first;
                const tvnDB::FolderIdentity identity = IdentityOf(folder);
                std::u16string nextPath;
                tvnDB::FolderIdentity nextIdentity;
                std::optional<tvnDB::NextFolder> next;
                if (at + 1 < rows.size()) {
                    nextPath = (top.path() / rows[at + 1].first).u16string();
                    nextIdentity = IdentityOf(top.path() / rows[at + 1].first);
                    next = tvnDB::NextFolder{nextPath, withIdentity ? &nextIdentity : nullptr};
                }
                bool aloneListed = false;
                bool aheadListed = false;
                tvnDB::FolderCounts aloneCounts;
                tvnDB::FolderCounts aheadCounts;
                const auto alone = SeenUpTo(folder.u16string(), true, ~std::size_t{0}, readers,
                                            &aloneListed, &aloneCounts);
                const auto through = SeenThroughAhead(
                    folder.u16string(), withIdentity ? &identity : nullptr, readers, ahead,
                    next ? &*next : nullptr, &aheadListed, &aheadCounts);
                EXPECT_TRUE(aheadListed);
                EXPECT_EQ(through, alone);
                EXPECT_EQ(through.size(), static_cast<std::size_t>(rows[at].second));
                EXPECT_EQ(aheadCounts.files, aloneCounts.files);
            }
        }
    }
}

// While a folder is visited, the statuses of the next one read ahead are read on the status
// threads (the walk is busy in a visit of the first folder all along), and its listing gives
// what it gives alone.
TEST(FolderEntries, TheNextFolderReadAheadHasItsStatusesReadWhileThisOneIsVisited) {
    TemporaryFolder top;
    for (int i = 0; i < 200; ++i) {
        top.Write("first/f" + std::to_string(i), "f");
        top.Write("next/n" + std::to_string(i) + (i % 9 == 0 ? "\xff" : ""),
                  std::string(static_cast<std::size_t>(i % 7), 'x'));
    }
    ASSERT_TRUE(platform::testing::WaitUntilChangesAreOlderThanTheClock({top.path() / "next"}));
    const std::u16string nextPath = (top.path() / "next").u16string();
    const tvnDB::NextFolder next{nextPath, nullptr};
    platform::StatusReaders readers(2);
    bool aloneListed = false;
    const auto alone = SeenUpTo(nextPath, true, ~std::size_t{0}, nullptr, &aloneListed);
    std::optional<platform::testing::StatusReadsCounted> nextReads('n');
    tvnDB::ListingAhead ahead;
    int visited = 0;
    bool allRead = false;
    EXPECT_TRUE(tvnDB::ListFolder((top.path() / "first").u16string(), [&](const tvnDB::FolderEntry&) {
        if (++visited < 200)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (nextReads->Reads() < 200 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        allRead = nextReads->Reads() == 200;
        return true;
    }, true, nullptr, nullptr, &readers, &ahead, &next));
    EXPECT_TRUE(allRead) << nextReads->Reads() << " of 200 read while the first folder was visited";
    bool aheadListed = false;
    const auto through = SeenThroughAhead(nextPath, nullptr, &readers, ahead, nullptr, &aheadListed);
    const int reads = nextReads->Reads();
    nextReads.reset();
    EXPECT_TRUE(aheadListed);
    EXPECT_EQ(through, alone);
    EXPECT_EQ(reads, 200) << "a status read ahead was read again";
}

// A folder read ahead and changed before its own listing is listed as an opening then finds
// it: moved away with another folder in its place, swapped with another folder, a link or a
// file put there, removed, a name in it changed.
TEST(FolderEntries, AFolderChangedAfterItWasReadAheadIsListedAsItIsThen) {
    enum class Change { OtherFolder, Swapped, Link, File, Removed, NameChanged };
    for (const Change change : {Change::OtherFolder, Change::Swapped, Change::Link, Change::File,
                                Change::Removed, Change::NameChanged}) {
        for (const bool withIdentity : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(change) << " " << withIdentity);
            TemporaryFolder top;
            const fs::path first = top.path() / "first";
            const fs::path second = top.path() / "second";
            fs::create_directories(first);
            for (int i = 0; i < 80; ++i)
                top.Write("second/old" + std::to_string(i), "old");
            top.Write("first/a", "a");
            top.Write("elsewhere/new", "new");
            // A change then marks the folder as changed whatever the clock's grain.
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, second.c_str(), past, 0), 0);
            const tvnDB::FolderIdentity secondIdentity = IdentityOf(second);
            const std::u16string secondPath = second.u16string();
            const tvnDB::NextFolder next{secondPath, withIdentity ? &secondIdentity : nullptr};
            tvnDB::ListingAhead ahead;
            bool listed = false;
            SeenThroughAhead(first.u16string(), nullptr, nullptr, ahead, &next, &listed);
            ASSERT_TRUE(listed);
            if (change == Change::NameChanged) {
                fs::rename(second / "old7", second / "new7");
            } else if (change == Change::Swapped) {
                ASSERT_EQ(::renameat2(AT_FDCWD, second.c_str(), AT_FDCWD,
                                      (top.path() / "elsewhere").c_str(), RENAME_EXCHANGE),
                          0);
            } else {
                fs::rename(second, top.path() / "aside");
            }
            if (change == Change::OtherFolder)
                fs::rename(top.path() / "elsewhere", second);
            if (change == Change::Link)
                fs::create_directory_symlink(top.path() / "elsewhere", second);
            if (change == Change::File)
                top.Write("second", "a file");
            if (change == Change::Removed)
                fs::remove_all(top.path() / "aside");
            const tvnDB::FolderIdentity* expected = withIdentity ? &secondIdentity : nullptr;
            bool aloneListed = false;
            std::vector<SeenEntry> alone;
            aloneListed = tvnDB::ListFolder(secondPath, [&](const tvnDB::FolderEntry& entry) {
                alone.emplace_back(entry.name, entry.attributes, entry.size, entry.created,
                                   entry.accessed, entry.written, entry.identity.inode);
                return true;
            }, true, nullptr, expected);
            bool aheadListed = false;
            const auto through =
                SeenThroughAhead(secondPath, expected, nullptr, ahead, nullptr, &aheadListed);
            EXPECT_EQ(aheadListed, aloneListed);
            EXPECT_EQ(through, alone);
            EXPECT_EQ(aloneListed, change == Change::NameChanged ||
                                       (!withIdentity && change != Change::Removed &&
                                        change != Change::File));
            EXPECT_EQ(through.size(), change == Change::NameChanged ? 80u : alone.size());
        }
    }
}

// Listings made within the visits of a listing, through the same read-ahead: of the folder
// read ahead, of the listing's own folder, of another; each, and each made after, gives
// what it gives alone.
TEST(FolderEntries, ListingsWithinVisitsThroughOneReadAheadGiveWhatTheyGiveAlone) {
    TemporaryFolder top;
    for (const char* name : {"first", "second", "third"}) {
        for (int i = 0; i < 30; ++i)
            top.Write(std::string(name) + "/f" + std::to_string(i), "x");
    }
    const auto pathOf = [&](const char* name) { return (top.path() / name).u16string(); };
    const auto alone = [&](const char* name) {
        bool listed = false;
        const auto seen = SeenUpTo(pathOf(name), true, ~std::size_t{0}, nullptr, &listed);
        EXPECT_TRUE(listed);
        return seen;
    };
    platform::StatusReaders threads(2);
    for (const char* within : {"second", "first", "third"}) {
        SCOPED_TRACE(within);
        tvnDB::ListingAhead ahead;
        const std::u16string secondPath = pathOf("second");
        const std::u16string thirdPath = pathOf("third");
        const tvnDB::NextFolder second{secondPath};
        const tvnDB::NextFolder third{thirdPath};
        std::vector<SeenEntry> seenWithin;
        std::vector<SeenEntry> seenFirst;
        bool listedWithin = false;
        const auto visitFirst = [&](const tvnDB::FolderEntry& entry) {
            if (seenFirst.empty())
                seenWithin = SeenThroughAhead(pathOf(within), nullptr, &threads, ahead, &third,
                                              &listedWithin);
            seenFirst.emplace_back(entry.name, entry.attributes, entry.size, entry.created,
                                   entry.accessed, entry.written, entry.identity.inode);
            return true;
        };
        EXPECT_TRUE(tvnDB::ListFolder(pathOf("first"), visitFirst, true, nullptr, nullptr,
                                      &threads, &ahead, &second));
        EXPECT_TRUE(listedWithin);
        EXPECT_EQ(seenFirst, alone("first"));
        EXPECT_EQ(seenWithin, alone(within));
        for (const char* after : {"second", "third"}) {
            bool listed = false;
            EXPECT_EQ(SeenThroughAhead(pathOf(after), nullptr, &threads, ahead, nullptr, &listed),
                      alone(after));
            EXPECT_TRUE(listed);
        }
    }
}

// An entry of a folder read ahead whose kind cannot be read (a file system that keeps no
// kinds, an I/O error) fails that folder's listing, as it fails a listing that read
// nothing ahead: the listing must not pass as whole.
TEST(FolderEntries, AnEntryOfUnknownKindInAFolderReadAheadFailsItsListing) {
    TemporaryFolder top;
    top.Write("first/a", "a");
    for (int i = 0; i < 20; ++i)
        top.Write("second/f" + std::to_string(i), "x");
    top.Write("second/broken", "x");
    const std::u16string secondPath = (top.path() / "second").u16string();
    for (const bool unknownTypes : {false, true}) {
        SCOPED_TRACE(unknownTypes);
        platform::testing::StatusFailures failures({{"broken", EIO}}, unknownTypes);
        bool aloneListed = true;
        SeenUpTo(secondPath, true, ~std::size_t{0}, nullptr, &aloneListed);
        EXPECT_FALSE(aloneListed);
        tvnDB::ListingAhead ahead;
        const tvnDB::NextFolder next{secondPath};
        bool listed = false;
        SeenThroughAhead((top.path() / "first").u16string(), nullptr, nullptr, ahead, &next,
                         &listed);
        EXPECT_TRUE(listed);
        SeenThroughAhead(secondPath, nullptr, nullptr, ahead, nullptr, &listed);
        EXPECT_FALSE(listed);
    }
}

} // namespace

namespace {

struct timespec CoarseNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool SameTick(const struct timespec& left, const struct timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// A folder read ahead and given a name within the clock tick of its reading keeps its
// times where the file system stamps changes with the coarse clock: its names read ahead
// must not be taken then, with or without status threads.
TEST(FolderEntries, AFolderGivenANameInTheTickItWasReadAheadInIsListedAsItIsThen) {
    TemporaryFolder top;
    const fs::path where = top.path() / "coarse";
    fs::create_directories(where);
    const int outcome = platform::testing::RunWithPrivateMounts([&] {
        if (::mount("none", where.c_str(), "ramfs", 0, nullptr) != 0)
            return platform::testing::kNoPrivateMounts;
        platform::StatusReaders threads(2);
        for (int round = 0; round < 40; ++round) {
            platform::StatusReaders* readers = round % 2 == 0 ? &threads : nullptr;
            const fs::path first = where / ("first" + std::to_string(round));
            const fs::path second = where / ("second" + std::to_string(round));
            fs::create_directories(first);
            fs::create_directories(second);
            for (int i = 0; i < 70; ++i)
                tvn::testfiles::WriteWholeFile(second / ("f" + std::to_string(i)), "x");
            // All that follows falls in one tick, but for a rare preemption.
            const struct timespec start = CoarseNow();
            while (SameTick(CoarseNow(), start))
                std::this_thread::yield();
            tvn::testfiles::WriteWholeFile(second / "before", "b");
            const std::u16string secondPath = second.u16string();
            const tvnDB::NextFolder next{secondPath, nullptr};
            tvnDB::ListingAhead ahead;
            bool listed = false;
            SeenThroughAhead(first.u16string(), nullptr, readers, ahead, &next, &listed);
            tvn::testfiles::WriteWholeFile(second / "after", "a");
            const auto through = SeenThroughAhead(secondPath, nullptr, readers, ahead, nullptr, &listed);
            if (!listed || through.size() != 72)
                return 1;
        }
        return 0;
    });
    if (outcome == platform::testing::kNoPrivateMounts)
        GTEST_SKIP() << "this process may not mount a file system";
    EXPECT_EQ(outcome, 0) << "names read before the folder's last change were taken";
}

} // namespace
