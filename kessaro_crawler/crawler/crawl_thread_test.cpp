/*
 * Runs a crawl over real temporary folders and checks which files it hands over, in what order,
 * with which statuses, and what it leaves open or queued. The fixture ties a CrawlThread to a
 * manager that records each hand-over and to a crawling state of its own; both must be set before
 * the first step and must outlive the thread. Some tests call the crawl's steps on their own
 * thread, so the manager's hooks run in the middle of the crawl at an exact file and can change
 * the disk, ask for a stop, throw or use up descriptors. Others start the thread and wait until
 * enough files have been recorded. Stops, restarts and failures are judged by comparing
 * hand-overs, open descriptors and thread counts before and after.
 */
#include "kessaro_crawler/crawler/crawl_thread.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/drives/test_support/private_mounts.h"
#include "platform/files/folder_listing.h"
#include "platform/files/test_support/child_process.h"
#include "platform/files/test_support/clock_ticks.h"
#include "platform/files/test_support/status_failures.h"
#include "platform/places/places.h"
#include "platform/text/file_names.h"
#include "platform/text/encoding.h"
#include "testing/files/process_threads.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tvn::crawler::Crawler {
namespace {

namespace fs = std::filesystem;

// One second in file time, which counts in steps of 100 nanoseconds; eleven days are 11 * 86400 of
// these.
constexpr std::uint64_t CrawlTestSecond = 10'000'000ULL;

// Records what the crawl hands over; the folder rules are the test's.
class RecordingCrawlerManager : public CrawlerManager {
public:
    // Keeps the contract of the interface by measuring the hook: a hook that sleeps 20 ms makes
    // this return true, one that only counts normally returns false. Without a hook the clock is
    // not read and the crawl is not held back.
    bool Throttle() override {
        ++throttles;
        if (!onThrottle)
            return false;
        const auto start = std::chrono::steady_clock::now();
        onThrottle();
        return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(5);
    }
    // The entry is recorded and the lock released before the hook runs. The hook may therefore
    // call Paths(), which takes the same lock, and files.size() already counts the file it is
    // called for. An exception from the hook leaves through the crawl that called this.
    bool AddFile(const std::u16string& path, bool force) override {
        {
            std::lock_guard hold(mutex_);
            files.emplace_back(path, force);
        }
        added_.notify_all();
        if (onAdd)
            onAdd(path);
        return true;
    }
    // Notes the status before AddFile records the path, so a hook or a waiting test that sees the
    // file also finds its status. Entries the crawl has not read arrive through the overload
    // without a status, which ends in AddFile alone; the using declaration keeps that overload
    // visible beside this one.
    bool AddCrawledFile(const std::u16string& path, bool force, const FileInfo& info,
                        bool readable) override {
        {
            std::lock_guard hold(mutex_);
            readFiles[path] = {info, readable};
        }
        return AddFile(path, force);
    }
    using CrawlerManager::AddCrawledFile;
    // Without a rule each folder is crawled, so only the tests about folder rules have to set one.
    bool IsDirectoryToCrawl(const std::u16string& path) override {
        return !isDirectoryToCrawl || isDirectoryToCrawl(path);
    }
    bool AreFilesToCrawl(const std::u16string& path) override {
        return !areFilesToCrawl || areFilesToCrawl(path);
    }

    // Returns a copy made under the lock, so a test may look while the crawl is still adding
    // files.
    std::vector<std::u16string> Paths() {
        std::lock_guard hold(mutex_);
        std::vector<std::u16string> paths;
        for (const auto& [path, forced] : files)
            paths.push_back(path);
        return paths;
    }
    // Counts hand-overs, not files: a file handed over twice counts twice. Returns false when the
    // count is not reached within 20 seconds.
    bool WaitForFiles(std::size_t count) {
        std::unique_lock hold(mutex_);
        return added_.wait_for(hold, std::chrono::seconds(20), [&] { return files.size() >= count; });
    }
    // Until `count` files, each counted once however often handed over, are handed over.
    bool WaitForDistinctFiles(std::size_t count) {
        // The set and the position live outside the predicate, so each wake-up inserts only what
        // has come since the last one and does not go through the whole list again. This relies on
        // the list only growing during the wait.
        std::unique_lock hold(mutex_);
        std::set<std::u16string> distinct;
        std::size_t seen = 0;
        return added_.wait_for(hold, std::chrono::seconds(20), [&] {
            for (; seen < files.size(); ++seen)
                distinct.insert(files[seen].first);
            return distinct.size() >= count;
        });
    }

    // The hand-overs in order, repeats included, each with its force flag. Tests read it without
    // the lock from a hook on the crawling thread, which is the one that writes it, or when no
    // crawl is running.
    std::vector<std::pair<std::u16string, bool>> files;
    // The regular files the crawl read itself, with what it read.
    std::map<std::u16string, std::pair<FileInfo, bool>> readFiles;
    std::atomic<int> throttles{0};
    std::function<bool(const std::u16string&)> isDirectoryToCrawl;
    std::function<bool(const std::u16string&)> areFilesToCrawl;
    // Called on the crawling thread after the file is recorded. A hook that asks for a stop when
    // files.size() is 3 thus lets the third file through and stops the crawl before the fourth.
    std::function<void(const std::u16string&)> onAdd;
    std::function<void()> onThrottle;

private:
    std::mutex mutex_;
    std::condition_variable added_;
};

// Crawls until nothing is left or a stop, on the calling thread.
void CrawlToTheEndOf(CrawlThread& crawl) {
    // The loop has no end of its own: a stop and a crawl with nothing left both arrive as
    // AbortCrawlException. Any other exception goes on to the test. The check comes before each
    // directory, so a stop asked for beforehand ends the crawl without opening one.
    try {
        for (;;) {
            crawl.CheckStopAndThrottle();
            crawl.CrawlNextDirectory();
        }
    } catch (const AbortCrawlException&) {
    }
}

class CrawlThreadTest : public ::testing::Test {
protected:
    // The root is made from the folder's path, so the folder has to be declared before it.
    CrawlThreadTest() : root(platform::ToWindowsPath(folder.path())) {
        thread.manager = &manager;
        thread.state = &state;
        thread.idleWaitMs = 20;
        // Names the temporary root as the only chosen folder, so a restart puts up this folder and
        // not those of the configuration.
        thread.foldersToBackup = [this] { return std::vector<std::u16string>{root}; };
        thread.fileSystemWatchEnabled = [] { return true; };
    }

    void CrawlToTheEnd() { CrawlToTheEndOf(thread); }

    std::u16string Under(const std::u16string& relative) const { return root + u"\\" + relative; }
    // Folders "a", "b" and "c" of `files` files each, all older than the clock's tick.
    bool WriteThreeFoldersOf(std::size_t files) {
        for (const char* name : {"a", "b", "c"}) {
            for (std::size_t i = 0; i < files; ++i)
                folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
        }
        // A folder changed again within the same clock tick can keep its old times, and a listing
        // made in that tick then looks current. Waiting here means that a later change shows in
        // the times and that a listing made ahead can be told from a stale one.
        return platform::testing::WaitUntilChangesAreOlderThanTheClock(
            {folder.path() / "a", folder.path() / "b", folder.path() / "c"});
    }

    testfiles::TemporaryFolder folder;
    const std::u16string root;
    RecordingCrawlerManager manager;
    NativeBackupQueueContainerTree state;
    // Declared last and so destroyed first: its destructor stops and waits for a running thread,
    // which until then still uses the manager and the state above.
    CrawlThread thread;
};

TEST_F(CrawlThreadTest, WalksDepthFirstWithoutFollowingLinks) {
    folder.Write("a.txt", "a");
    folder.Write("Report.txt", "upper");
    folder.Write("report.txt", "lower");
    folder.Write("b/b1.txt", "b");
    folder.Write("b/c/c1.txt", "c");
    folder.Write("d/d1.txt", "d");
    // A link back to the root would make a crawl that follows links go round in a circle; the
    // second link would bring the files of b in again under d.
    fs::create_directory_symlink(folder.path(), folder.path() / "loop");
    fs::create_directory_symlink(folder.path() / "b", folder.path() / "d" / "to-b");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);

    state.AddDirectory(root, false, true);
    CrawlToTheEnd();

    const std::vector<std::u16string> paths = manager.Paths();
    const std::set<std::u16string> handed(paths.begin(), paths.end());
    // Names that differ only in case are two files; links to folders are
    // handed over as entries (the manager skips what is not a regular
    // file) and never entered.
    EXPECT_EQ(handed, (std::set<std::u16string>{Under(u"a.txt"), Under(u"Report.txt"),
                                                 Under(u"report.txt"), Under(u"loop"),
                                                 Under(u"pipe"), Under(u"b\\b1.txt"),
                                                 Under(u"b\\c\\c1.txt"), Under(u"d\\d1.txt"),
                                                 Under(u"d\\to-b")}));
    // The set hides repeats, so equal sizes show that no entry was handed over twice.
    EXPECT_EQ(paths.size(), handed.size());
    // Pre-order: a folder's files come before its subfolders', and a finished
    // subtree is never returned to.
    const auto at = [&](const std::u16string& path) {
        return std::find(paths.begin(), paths.end(), path) - paths.begin();
    };
    EXPECT_LT(at(Under(u"a.txt")), at(Under(u"b\\b1.txt")));
    EXPECT_LT(at(Under(u"b\\b1.txt")), at(Under(u"b\\c\\c1.txt")));
    // The file system decides whether b or d is listed first, so both orders are accepted.
    // Whichever comes first, its last checked entry must come before the first file of the other:
    // b\c\c1.txt before d\d1.txt, or d\to-b before b\b1.txt.
    const bool bFirst = at(Under(u"b\\b1.txt")) < at(Under(u"d\\d1.txt"));
    if (bFirst)
        EXPECT_LT(at(Under(u"b\\c\\c1.txt")), at(Under(u"d\\d1.txt")));
    else
        EXPECT_LT(at(Under(u"d\\to-b")), at(Under(u"b\\b1.txt")));
    for (const auto& [path, forced] : manager.files)
        EXPECT_FALSE(forced);
    // The crawl has to throttle at least once for each file, not just once for each folder;
    // otherwise a large folder could not be held back or stopped half way.
    EXPECT_GE(manager.throttles, static_cast<int>(paths.size()));
}

TEST_F(CrawlThreadTest, RegularFilesAreReadInTheirFolderAsAnOpenWouldSeeThemAndNothingElseIs) {
    folder.Write("plain.txt", "12345");
    folder.Write("closed.txt", "123");
    // Without any permission the file can still be described by its folder but not opened by an
    // ordinary user. A privileged user can open it all the same, which is why the readable flag is
    // compared below with a real attempt and not with a fixed value.
    fs::permissions(folder.path() / "closed.txt", fs::perms::none);
    fs::create_symlink(folder.path() / "plain.txt", folder.path() / "link.txt");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);

    state.AddDirectory(root, false, true);
    CrawlToTheEnd();

    EXPECT_EQ(manager.files.size(), 4u);
    ASSERT_EQ(manager.readFiles.size(), 2u) << "a link and a pipe are left to the manager's own look";
    struct Case {
        const char* name;
        std::int64_t size;
    } cases[] = {{"plain.txt", 5}, {"closed.txt", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = manager.readFiles.find(Under(platform::Utf8ToUtf16(c.name)));
        ASSERT_NE(read, manager.readFiles.end());
        FileInfo opened;
        const bool opens = GetFileInfo(Under(platform::Utf8ToUtf16(c.name)), opened);
        // The flag must say what opening by path would say. The size is checked in either case,
        // since reading a status needs no permission on the file itself; the write time is
        // compared only where the open supplies one.
        EXPECT_EQ(read->second.second, opens);
        EXPECT_EQ(read->second.first.size, c.size);
        if (opens) {
            EXPECT_EQ(read->second.first.lastWriteTime, opened.lastWriteTime);
        }
    }
}

TEST_F(CrawlThreadTest, NamesThatAreNotUtf8OrHoldABackslashAreHandedOverAndLeadBack) {
    // The byte 0xfc alone is not valid UTF-8, and neither is 0xe9 below. Such names must survive
    // the way to UTF-16 and back, or the file could not be found again by the path that was handed
    // over.
    const std::string latinFolder = "Fotos_M\xfcnchen";
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        folder.Write(latinFolder + "/" + name, name);
    folder.Write("caf\xe9.txt", "latin-1");
    folder.Write("a\\b.txt", "backslash");

    state.AddDirectory(root, false, true);
    CrawlToTheEnd();

    const std::vector<std::u16string> paths = manager.Paths();
    ASSERT_EQ(paths.size(), 5u);
    // Each path is turned back into a Linux path and compared with the names as they were written,
    // so a name that was replaced, shortened or split at its backslash would show.
    std::set<fs::path> onDisk;
    for (const std::u16string& path : paths)
        onDisk.insert(platform::ToLinuxPath(path));
    EXPECT_EQ(onDisk, (std::set<fs::path>{folder.path() / latinFolder / "1.jpg",
                                          folder.path() / latinFolder / "2.jpg",
                                          folder.path() / latinFolder / "3.jpg",
                                          folder.path() / "caf\xe9.txt",
                                          folder.path() / "a\\b.txt"}));
}

// A chain of folders, each `name`, below `top`, nested until the full path passes the
// path limit: root itself can reach the deepest only by descriptor. Removed the same way.
class TreePastThePathLimit {
public:
    // Goes down one descriptor at a time, because each call then sees only the short name and not
    // the whole path. Each level adds the name and a separator: with a top of 20 characters, names
    // of 200 and a limit of 4096, 20 levels reach 4040 and one more reaches 4241, so 21 are made.
    TreePastThePathLimit(const fs::path& top, const std::string& name) : top_(top), name_(name) {
        int descriptor = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t length = top.native().size(); length < PATH_MAX; length += name.size() + 1) {
            ::mkdirat(descriptor, name.c_str(), 0700);
            const int next = ::openat(descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(descriptor);
            descriptor = next;
            ++levels;
        }
        // A file at the bottom gives the deepest folder something that a crawl could hand over if
        // it were to list it.
        const int file = ::openat(descriptor, "deep.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ::close(file);
        ::close(descriptor);
    }
    // Opens the whole chain first and then removes it from the bottom up, since a folder can be
    // removed only when it is empty and the deepest ones cannot be named by a full path.
    ~TreePastThePathLimit() {
        std::vector<int> descriptors{::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (int level = 0; level < levels; ++level)
            descriptors.push_back(::openat(descriptors.back(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ::unlinkat(descriptors.back(), "deep.txt", 0);
        // The descriptor at an index is the folder of that level and the one before it is its
        // parent, from which it is removed by name. Index 0 is the top, which is only closed
        // because it belongs to the caller.
        for (int level = levels; level > 0; --level) {
            ::close(descriptors[level]);
            ::unlinkat(descriptors[level - 1], name_.c_str(), AT_REMOVEDIR);
        }
        ::close(descriptors[0]);
    }
    int levels = 0;

private:
    const fs::path top_;
    const std::string name_;
};

TEST_F(CrawlThreadTest, AFolderThatCannotBeListedIsLoggedAndAVanishedOneIsNot) {
    const std::string name(200, 'd');
    // Local to the test, so the chain is taken down before the fixture's temporary folder is.
    const TreePastThePathLimit tree(folder.path(), name);
    ASSERT_GT(tree.levels, 1);
    std::u16string deepest = root;
    for (int level = 0; level < tree.levels; ++level)
        deepest += u"\\" + platform::Utf8ToUtf16(name);
    folder.Write("top.txt", "t");

    // The log has a folder of its own; inside the crawled root it would be handed over as one more
    // file.
    testfiles::TemporaryFolder logFolder;
    Log::Instance().Attach(logFolder.Wide("crawl.log"), u"");
    state.AddDirectory(root, false, true);
    // This folder never existed, which to the crawl is the same as one that was deleted while it
    // waited in the queue.
    state.AddDirectory(Under(u"vanished"), false, false);
    CrawlToTheEnd();
    Log::Instance().Attach(u"", u"");

    EXPECT_EQ(manager.Paths(), std::vector<std::u16string>{Under(u"top.txt")});
    const std::string log = testfiles::ReadWholeFile(logFolder.path() / "crawl.log");
    // Only the deepest folder has a path beyond the limit, and the message must carry its full
    // path and the system's reason. The folders above it hold no files, so top.txt is all that is
    // handed over.
    EXPECT_NE(log.find("Cannot list folder " + platform::Utf16ToUtf8(deepest) + ": File name too long"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("vanished"), std::string::npos) << log;
}

TEST_F(CrawlThreadTest, ASubfolderSwappedForALinkAfterItsParentWasListedIsNotEntered) {
    testfiles::TemporaryFolder elsewhere;
    elsewhere.Write("secret.txt", "s");
    folder.Write("a.txt", "a");
    folder.Write("sub/s.txt", "s");
    folder.Write("chosen/c.txt", "c");
    // A chosen folder that is a link is followed, as is the path down to it.
    fs::create_directory_symlink(folder.path() / "chosen", folder.path() / "chosen-link");
    const std::u16string chosenLink = Under(u"chosen-link");
    thread.foldersToBackup = [&] { return std::vector<std::u16string>{root, chosenLink}; };
    // a.txt is handed over when the root has been listed and sub is already known as a folder, but
    // before sub has its turn. Swapping it here leaves the crawl with a queued path that now leads
    // through a link.
    manager.onAdd = [&](const std::u16string& path) {
        if (path != Under(u"a.txt"))
            return;
        fs::rename(folder.path() / "sub", elsewhere.path() / "moved");
        fs::create_directory_symlink(elsewhere.path(), folder.path() / "sub");
    };
    state.AddDirectory(root, false, true);
    state.AddDirectory(chosenLink, false, true);
    CrawlToTheEnd();

    const std::vector<std::u16string> paths = manager.Paths();
    const std::set<std::u16string> handed(paths.begin(), paths.end());
    // Neither s.txt nor secret.txt may appear. c.txt comes twice under two paths, once in its real
    // folder and once below the link that was chosen, and the link itself is also handed over as
    // an entry of the root.
    EXPECT_EQ(handed, (std::set<std::u16string>{Under(u"a.txt"), Under(u"chosen\\c.txt"),
                                                 Under(u"chosen-link"), Under(u"chosen-link\\c.txt")}));
}

// The folders of a folder in its listing's order: the order the crawl goes through them.
std::vector<std::string> FoldersInListingOrder(const fs::path& folder) {
    // The file system picks this order, so tests that must change the next folder ask for it here
    // and do not rely on the names.
    std::vector<std::string> folders;
    platform::FolderListing listing(folder);
    platform::ListedEntry entry;
    while (listing.Next(entry)) {
        if (entry.type == platform::EntryType::Folder)
            folders.emplace_back(entry.name);
    }
    return folders;
}

std::size_t OpenDescriptors() {
    // The count includes the descriptor that reads /proc/self/fd itself. It is the same in each
    // call, so only the difference between two counts means anything.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                                  fs::directory_iterator()));
}

TEST_F(CrawlThreadTest, AFolderChangedAfterItWasListedBeforeItsTurnIsCrawledAsItIsThen) {
    testfiles::TemporaryFolder elsewhere;
    for (const char* name : {"a", "b", "c", "d"}) {
        for (int i = 0; i < 80; ++i)
            folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
    }
    // Each folder is listed while the one before is handed over: each is changed then.
    const std::vector<std::string> order = FoldersInListingOrder(folder.path());
    ASSERT_EQ(order.size(), 4u);
    const fs::path made = folder.path() / order[1];
    const fs::path replaced = folder.path() / order[2];
    const fs::path renamed = folder.path() / order[3];
    ASSERT_TRUE(
        platform::testing::WaitUntilChangesAreOlderThanTheClock({made, replaced, renamed}));
    std::set<std::string> changed;
    // The first file of each folder triggers one change to the folder after it; the set makes
    // later files of the same folder do nothing. The loop stops one short because the last folder
    // has no successor, which gives three changes for four folders.
    manager.onAdd = [&](const std::u16string& path) {
        for (std::size_t at = 0; at + 1 < order.size(); ++at) {
            if (!path.starts_with(Under(platform::FileNameToUtf16(order[at]) + u"\\")) ||
                !changed.insert(order[at]).second)
                continue;
            if (at == 0) {
                testfiles::WriteWholeFile(made / "new.txt", "n");
            } else if (at == 1) {
                // The old folder moves away with its 80 files and a new one takes its name, so the
                // path is the same but the folder is not. Only fresh.txt may be found there.
                fs::rename(replaced, elsewhere.path() / "old");
                testfiles::WriteWholeFile(replaced / "fresh.txt", "f");
            } else {
                fs::remove(renamed / "f0.txt");
                fs::rename(renamed / "f1.txt", renamed / "r1.txt");
            }
        }
    };
    const std::size_t open = OpenDescriptors();
    state.AddDirectory(root, false, true);
    CrawlToTheEnd();
    EXPECT_EQ(changed.size(), 3u);

    std::set<std::u16string> expected;
    // The replaced folder is left out, as its 80 files went with it. Of the 240 others two are
    // gone, and the renamed file, new.txt and fresh.txt join them, which makes 241 in all.
    for (const std::string& name : {order[0], order[1], order[3]}) {
        for (int i = 0; i < 80; ++i)
            expected.insert(Under(platform::FileNameToUtf16(name) + u"\\f" +
                                  platform::Utf8ToUtf16(std::to_string(i)) + u".txt"));
    }
    const std::u16string last = Under(platform::FileNameToUtf16(order[3]));
    expected.erase(last + u"\\f0.txt");
    expected.erase(last + u"\\f1.txt");
    expected.insert(last + u"\\r1.txt");
    expected.insert(Under(platform::FileNameToUtf16(order[1]) + u"\\new.txt"));
    expected.insert(Under(platform::FileNameToUtf16(order[2]) + u"\\fresh.txt"));
    const std::vector<std::u16string> paths = manager.Paths();
    EXPECT_EQ(paths.size(), expected.size()) << "a file handed over twice";
    EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()), expected);
    // A name from an outdated listing would have no status to read and would come in without one,
    // so each path must also be among the files that were read.
    for (const std::u16string& path : paths)
        EXPECT_TRUE(manager.readFiles.contains(path)) << "read as gone: " << platform::Utf16ToUtf8(path);
    EXPECT_EQ(OpenDescriptors(), open) << "a folder listed ahead is still open";
}

TEST_F(CrawlThreadTest, AFolderListedAheadIsNotTakenThroughAFolderAboveSwappedForALinkSince) {
    testfiles::TemporaryFolder elsewhere;
    for (const char* name : {"p/a", "p/b"}) {
        for (int i = 0; i < 80; ++i)
            folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
    }
    const std::vector<std::string> order = FoldersInListingOrder(folder.path() / "p");
    ASSERT_EQ(order.size(), 2u);
    ASSERT_TRUE(
        platform::testing::WaitUntilChangesAreOlderThanTheClock({folder.path() / "p" / order[1]}));
    // Only paths in the first folder below p match, so the swap happens while that folder is being
    // handed over and the second one may already have been listed ahead.
    const std::u16string first = Under(u"p\\" + platform::FileNameToUtf16(order[0]) + u"\\");
    bool swapped = false;
    manager.onAdd = [&](const std::u16string& path) {
        if (swapped || !path.starts_with(first))
            return;
        swapped = true;
        fs::rename(folder.path() / "p", elsewhere.path() / "p");
        fs::create_directory_symlink(elsewhere.path() / "p", folder.path() / "p");
    };
    state.AddDirectory(root, false, true);
    CrawlToTheEnd();
    ASSERT_TRUE(swapped);
    const std::vector<std::u16string> paths = manager.Paths();
    // The first folder is already open when p is swapped, so all its 80 files still come. The
    // second would have to be reached through the link now standing at p, so none of its files may
    // come, even if it was listed before the swap.
    EXPECT_EQ(paths.size(), 80u);
    for (const std::u16string& path : paths)
        EXPECT_TRUE(path.starts_with(first)) << platform::Utf16ToUtf8(path) << " reached through a link";
}

TEST_F(CrawlThreadTest, AStopWhileTheNextFolderIsListedAheadLeavesItClosedAndTheRunCrawlsItAgain) {
    for (const char* name : {"a", "b"}) {
        for (int i = 0; i < 200; ++i)
            folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
    }
    ASSERT_TRUE(
        platform::testing::WaitUntilChangesAreOlderThanTheClock({folder.path() / "a", folder.path() / "b"}));
    manager.onAdd = [&](const std::u16string&) {
        // The stop is set during the fifth hand-over and met at the check before the sixth, so
        // exactly five files are recorded.
        if (manager.files.size() == 5)
            thread.stopRequested = true;
    };
    const std::size_t open = OpenDescriptors();
    state.AddDirectory(root, false, true);
    CrawlToTheEnd();
    EXPECT_EQ(manager.files.size(), 5u);
    EXPECT_EQ(OpenDescriptors(), open) << "the folder listed ahead is still open";

    manager.onAdd = nullptr;
    thread.stopRequested = false;
    CrawlToTheEnd();
    const std::vector<std::u16string> paths = manager.Paths();
    EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()).size(), 400u);
    // The folder the crawl was stopped in stays queued and starts again from its first file: 400
    // files and the 5 that had already been handed over make 405.
    EXPECT_EQ(paths.size(), 405u) << "the stopped folder is handed over again, and only it";
}

// A pass stopped while its next folder is listed on the lister's thread ends that thread
// and the status threads with it: the crawl loop leaves no thread of its own behind, and no
// folder open, though its object lives on; the next pass crawls what was left.
TEST_F(CrawlThreadTest, APassThatEndsLeavesNoThreadOfItsOwnBehindNorAFolderOpen) {
    ASSERT_TRUE(WriteThreeFoldersOf(300));
    const int before = testfiles::ThreadsOfThisProcess();
    const std::size_t open = OpenDescriptors();
    manager.onAdd = [&](const std::u16string&) {
        // With 300 files in a folder the 310th is the tenth of the second one. One folder is then
        // finished, one is half done and the third can already be listed ahead, so all of the
        // pass's helpers may be at work when the stop comes.
        if (manager.files.size() == 310)
            thread.stopRequested = true;
    };
    state.AddDirectory(root, false, true);
    // Called directly, so the loop runs on the test's thread and returns at the stop while the
    // crawl object lives on. What the loop does not end itself would still be there in the counts
    // below.
    thread.CrawlLoop();
    EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(before), before) << "a thread outlived the pass";
    EXPECT_EQ(OpenDescriptors(), open) << "the folder listed ahead is still open";
    manager.onAdd = nullptr;
    thread.stopRequested = false;
    CrawlToTheEnd();
    const std::vector<std::u16string> paths = manager.Paths();
    EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()).size(), 900u);
}

// A pass ended by a failure other than a stop (a manager that throws) still ends the threads
// the pass started and closes the folder listed ahead: none lives on with the crawl's object.
TEST_F(CrawlThreadTest, APassEndedByAFailureLeavesNoThreadOfItsOwnBehindNorAFolderOpen) {
    ASSERT_TRUE(WriteThreeFoldersOf(300));
    const int before = testfiles::ThreadsOfThisProcess();
    const std::size_t open = OpenDescriptors();
    manager.onAdd = [&](const std::u16string&) {
        if (manager.files.size() == 310)
            throw std::runtime_error("the queue failed");
    };
    state.AddDirectory(root, false, true);
    // The failure has to reach the caller: a loop that swallowed it would hide it, and one that
    // let it pass without ending its helpers would fail the two counts below.
    EXPECT_THROW(thread.CrawlLoop(), std::runtime_error);
    EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(before), before) << "a thread outlived the pass";
    EXPECT_EQ(OpenDescriptors(), open) << "the folder listed ahead is still open";
}

// Two crawls on their own threads at once, each with its own lister and status threads,
// hand over every file of their own folders and nothing of the other's.
TEST_F(CrawlThreadTest, TwoCrawlsAtOnceEachHandOverAllOfTheirOwnFilesAndNoneOfTheOther) {
    testfiles::TemporaryFolder otherFolder;
    const std::u16string otherRoot = platform::ToWindowsPath(otherFolder.path());
    RecordingCrawlerManager otherManager;
    NativeBackupQueueContainerTree otherState;
    // Declared after the manager and the state it points to, so it is stopped and destroyed before
    // them, as in the fixture.
    CrawlThread other;
    other.manager = &otherManager;
    other.state = &otherState;
    other.idleWaitMs = 20;
    other.foldersToBackup = [&] { return std::vector<std::u16string>{otherRoot}; };
    other.fileSystemWatchEnabled = [] { return true; };
    for (const char* name : {"a", "b", "c"}) {
        for (int i = 0; i < 300; ++i) {
            // Both trees use the same folder names but different file names and roots, so anything
            // shared between the two crawls would show up as a path under the wrong root.
            folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
            otherFolder.Write(std::string(name) + "/g" + std::to_string(i) + ".txt", "y");
        }
    }
    state.AddDirectory(root, false, true);
    otherState.AddDirectory(otherRoot, false, true);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(other.Start());
    EXPECT_TRUE(manager.WaitForFiles(900));
    EXPECT_TRUE(otherManager.WaitForFiles(900));
    // Both are asked to stop before either is waited for, so neither goes on crawling while the
    // other winds down.
    thread.RequestCrawlStop();
    other.RequestCrawlStop();
    thread.Wait();
    other.Wait();
    for (const auto& [crawled, top] : {std::pair{&manager, root}, std::pair{&otherManager, otherRoot}}) {
        const std::vector<std::u16string> paths = crawled->Paths();
        EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()).size(), 900u);
        for (const std::u16string& path : paths)
            EXPECT_TRUE(path.starts_with(top + u"\\")) << platform::Utf16ToUtf8(path);
    }
}

// Restarts and requests from another thread while the crawl lists its folders ahead: every
// file is handed over, and once stopped the crawl leaves no thread and no folder open.
TEST_F(CrawlThreadTest, RestartsAndRequestsWhileTheCrawlRunsLeaveEveryFileHandedOverAndNothingBehind) {
    for (const char* name : {"a", "b", "c", "d"}) {
        for (int i = 0; i < 300; ++i)
            folder.Write(std::string(name) + "/f" + std::to_string(i) + ".txt", "x");
    }
    const int before = testfiles::ThreadsOfThisProcess();
    const std::size_t open = OpenDescriptors();
    state.AddDirectory(root, false, true);
    ASSERT_TRUE(thread.Start());
    // The three counts let the requests and restarts fall at different points of the crawl. They
    // count hand-overs, and a restart can bring files again, so 700 need not mean that many
    // different files.
    for (std::size_t reached : {50u, 350u, 700u}) {
        ASSERT_TRUE(manager.WaitForFiles(reached));
        EXPECT_TRUE(thread.RequestCrawl(Under(u"b"), false, true));
        EXPECT_TRUE(thread.Restart());
    }
    // Folders may be handed over more than once after a restart, so a plain count could reach 1200
    // with files still missing. Only different files count here, four folders of 300 each.
    EXPECT_TRUE(manager.WaitForDistinctFiles(1200));
    thread.RequestCrawlStop();
    thread.Wait();
    EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(before), before) << "a thread outlived the crawl";
    EXPECT_EQ(OpenDescriptors(), open) << "a folder is still open";
    std::set<std::u16string> handed;
    for (const std::u16string& path : manager.Paths())
        handed.insert(path);
    EXPECT_EQ(handed.size(), 1200u);
}

// A stop at each point of a listing ahead (before it is asked for, while it is made, once
// made, at a folder's end) leaves no folder open, and the crawl taken up again hands over
// every file, again only those of the folder it was stopped in.
TEST_F(CrawlThreadTest, AStopAtEachPointOfAListingAheadLeavesNothingOpenAndTheCrawlTakenUpHandsOverAll) {
    // One full window of status reads and a part of a second one, so that stops can fall inside a
    // window, on its edge and in the shorter rest.
    constexpr std::size_t PerFolder = platform::StatusReaders::kWindow + 76;
    ASSERT_TRUE(WriteThreeFoldersOf(PerFolder));
    constexpr std::size_t Window = platform::StatusReaders::kWindow;
    for (const std::size_t stopAt : {std::size_t{1}, Window - 1, Window, Window + 1, PerFolder - 1, PerFolder,
                                     PerFolder + 1, PerFolder + Window, 2 * PerFolder, 3 * PerFolder - 1}) {
        SCOPED_TRACE(stopAt);
        // Each stop gets its own manager, state and crawl, so that nothing left queued by one
        // round changes the counts of the next.
        RecordingCrawlerManager own;
        NativeBackupQueueContainerTree ownState;
        CrawlThread crawl;
        crawl.manager = &own;
        crawl.state = &ownState;
        crawl.foldersToBackup = [&] { return std::vector<std::u16string>{root}; };
        own.onAdd = [&](const std::u16string&) {
            if (own.files.size() == stopAt)
                crawl.stopRequested = true;
        };
        const std::size_t open = OpenDescriptors();
        ownState.AddDirectory(root, false, true);
        CrawlToTheEndOf(crawl);
        EXPECT_EQ(own.files.size(), stopAt);
        EXPECT_EQ(OpenDescriptors(), open) << "a folder is still open";
        own.onAdd = nullptr;
        crawl.stopRequested = false;
        CrawlToTheEndOf(crawl);
        const std::vector<std::u16string> paths = own.Paths();
        EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()).size(), 3 * PerFolder);
        // The remainder is how far into its folder the crawl had come. A stop at PerFolder + 1
        // repeats one file and a stop at 3 * PerFolder - 1 repeats PerFolder - 1. At PerFolder or
        // 2 * PerFolder it is zero: with its last file handed over the folder counts as done and
        // is not crawled again.
        EXPECT_EQ(paths.size(), 3 * PerFolder + stopAt % PerFolder) << "handed over twice, or left out";
    }
}

// Where no thread can be started (the system is out of them), the crawl lists its next folder
// itself, as on one core, and crawls everything.
TEST_F(CrawlThreadTest, ACrawlThatCannotStartItsListerListsTheNextFolderItselfAndCrawlsAll) {
    ASSERT_TRUE(WriteThreeFoldersOf(300));
    // The body below may run as an unprivileged user, who must be able to enter and list the
    // folders.
    constexpr fs::perms Open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    for (const char* name : {"", "a", "b", "c"})
        fs::permissions(folder.path() / name, Open);
    constexpr int Unreachable = 3;
    // The body answers with a number: 0 when all 900 files came, 1 when some are missing, 2 when
    // the crawl threw, and 3 when the folder could not be reached. The last one skips the test,
    // because it says nothing about the crawl.
    const int outcome = platform::RunWhereNoThreadStarts([&] {
        if (::access(folder.path().c_str(), R_OK | X_OK) != 0)
            return Unreachable;
        try {
            state.AddDirectory(root, false, true);
            CrawlToTheEnd();
        } catch (...) {
            // An exception becomes a result here, so a crawl that fails when its lister cannot
            // start is told apart from one that leaves files out.
            return 2;
        }
        const std::vector<std::u16string> paths = manager.Paths();
        return std::set<std::u16string>(paths.begin(), paths.end()).size() == 900 ? 0 : 1;
    });
    if (outcome == platform::kNoThreadLimit)
        GTEST_SKIP() << "this process cannot be kept from starting threads";
    if (outcome == Unreachable)
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    EXPECT_EQ(outcome, 0) << (outcome == 2 ? "the crawl failed" : "files were left out");
}

// The next folder's files are read no earlier than the last window of statuses of the folder
// before, as a folder's own files are: a file written while the many files before it are
// handed over is handed over as it is then, not as it was long before.
TEST_F(CrawlThreadTest, AFileOfTheNextFolderWrittenWhileAFolderOfManyFilesIsHandedOverIsReadAsItIsThen) {
    fs::create_directory(folder.path() / "a");
    fs::create_directory(folder.path() / "b");
    // The order is taken while both folders are empty, because the large set of files has to go
    // into the one that is crawled first. Files written into them later do not change the entries
    // of their parent.
    const std::vector<std::string> order = FoldersInListingOrder(folder.path());
    ASSERT_EQ(order.size(), 2u);
    for (int i = 0; i < 2100; ++i)
        folder.Write(order[0] + "/f" + std::to_string(i) + ".txt", "x");
    for (int i = 0; i < 80; ++i)
        folder.Write(order[1] + "/n" + std::to_string(i) + ".txt", "x");
    ASSERT_TRUE(
        platform::testing::WaitUntilChangesAreOlderThanTheClock({folder.path() / order[1]}));
    const std::u16string first = Under(platform::FileNameToUtf16(order[0]) + u"\\");
    const fs::path written = folder.path() / order[1] / "n0.txt";
    int handed = 0;
    std::optional<platform::testing::StatusReadsCounted> nextFolderReads('n');
    manager.onAdd = [&](const std::u16string& path) {
        // Because of the order of the two conditions, only files of the first folder are counted.
        // The body runs once, at the 1100th of 2100, when many files are still to come before the
        // next folder has its turn.
        if (!path.starts_with(first) || ++handed != 1100)
            return;
        // Long enough for the threads to read what they were given of the next folder.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Gives a crawl that reads too early the time to do so: the wait ends once 80 reads of the
        // next folder's files are seen. When the crawl holds its reads back as it should, the wait
        // lasts the full second.
        while (nextFolderReads->Reads() < 80 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        testfiles::WriteWholeFile(written, "written since");
    };
    state.AddDirectory(root, false, true);
    CrawlToTheEnd();
    nextFolderReads.reset();
    EXPECT_EQ(handed, 2100);
    const std::u16string path = Under(platform::FileNameToUtf16(order[1]) + u"\\n0.txt");
    // Checked first because the lookup below would otherwise add an empty entry for a missing
    // path.
    ASSERT_TRUE(manager.readFiles.contains(path));
    // The text written during the crawl has 13 characters. A status read before that write would
    // give 1, the size of the file as it was first made.
    EXPECT_EQ(manager.readFiles[path].first.size, 13) << "handed over with the size it had long before";
}

// On a file system that stamps changes with the coarse clock, a folder given a file within
// the tick it was listed ahead in keeps its times: it is crawled as it is in its turn.
TEST_F(CrawlThreadTest, AFolderGivenAFileInTheTickItWasListedAheadInIsCrawledAsItIsThen) {
    const fs::path where = folder.path() / "coarse";
    fs::create_directory(where);
    const int outcome = platform::testing::RunWithPrivateMounts([&] {
        if (::mount("none", where.c_str(), "ramfs", 0, nullptr) != 0)
            return platform::testing::kNoPrivateMounts;
        // Whether the listing and the write share a tick depends on timing, so the case is tried
        // 20 times, each time in a new tree.
        for (int round = 0; round < 20; ++round) {
            const fs::path top = where / ("r" + std::to_string(round));
            for (const char* name : {"a", "b"}) {
                for (int i = 0; i < 80; ++i)
                    testfiles::WriteWholeFile(top / name / ("f" + std::to_string(i) + ".txt"), "x");
            }
            const std::vector<std::string> order = FoldersInListingOrder(top);
            const fs::path next = top / order[1];
            bool made = false;
            // Only the current round's files may be counted, since the number checked below is
            // that of one tree.
            manager.files.clear();
            manager.onAdd = [&](const std::u16string&) {
                // The top holds folders only, so the first file handed over belongs to the first
                // folder, and the next folder gets its new file while it may already have been
                // listed ahead.
                if (!made)
                    testfiles::WriteWholeFile(next / "new.txt", "n");
                made = true;
            };
            // The next folder is listed and given a file in one tick, but for a rare preemption.
            struct timespec start {};
            struct timespec now {};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
            // Waits for the coarse clock to step, so that what follows starts at the beginning of
            // a tick and has nearly all of it left.
            do {
                ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            } while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
            testfiles::WriteWholeFile(next / "before.txt", "b");
            state.AddDirectory(platform::ToWindowsPath(top), false, true);
            CrawlToTheEnd();
            const std::vector<std::u16string> paths = manager.Paths();
            const std::u16string made16 = platform::ToWindowsPath(next / "new.txt");
            // Two folders of 80 files with before.txt and new.txt make 162. A listing taken from
            // before the last change would miss new.txt although the folder's times look the same.
            if (std::find(paths.begin(), paths.end(), made16) == paths.end() || paths.size() != 162)
                return 1;
        }
        return 0;
    });
    if (outcome == platform::testing::kNoPrivateMounts)
        GTEST_SKIP() << "this process may not mount a file system";
    EXPECT_EQ(outcome, 0) << "a listing made before the folder's last change was taken";
}

TEST_F(CrawlThreadTest, AFolderHigherUpSwappedForALinkAfterADeeperOneWasQueuedIsNotPassedThrough) {
    testfiles::TemporaryFolder elsewhere;
    elsewhere.Write("b/c/secret.txt", "s");
    elsewhere.Write("b/secret.txt", "s");
    folder.Write("a/x.txt", "x");
    folder.Write("a/b/c/y.txt", "y");
    // Once a\b is queued, a is swapped for a link to a look-alike tree: what
    // is queued below it is reached through the folders listed, or not at all.
    manager.onAdd = [&](const std::u16string& path) {
        // x.txt is handed over when a has been listed and b is known. The look-alike tree has a b
        // and a b\c as well, so a crawl that went by path alone would find folders there and hand
        // over both secret files.
        if (path != Under(u"a\\x.txt"))
            return;
        fs::rename(folder.path() / "a", elsewhere.path() / "moved");
        fs::create_directory_symlink(elsewhere.path(), folder.path() / "a");
    };
    state.AddDirectory(root, false, true);
    CrawlToTheEnd();

    EXPECT_EQ(manager.Paths(), std::vector<std::u16string>{Under(u"a\\x.txt")});
}

TEST_F(CrawlThreadTest, FolderRulesDecideWhatIsEnteredAndWhatIsHandedOver) {
    folder.Write("keep/k.txt", "k");
    folder.Write("skip/s.txt", "s");
    folder.Write("hold/h.txt", "h");
    folder.Write("hold/inner/i.txt", "i");
    folder.Write("outside/o.txt", "o");
    folder.Write("outside/deeper/o2.txt", "o");
    const std::set<std::u16string> notToCrawl = {Under(u"skip"), Under(u"hold"), Under(u"outside")};
    const auto inside = [&](const std::u16string& path) {
        return path == root || path.starts_with(root + u"\\");
    };
    // Folders above the root are crawled for their subfolders only (the
    // queued file below made them), as are those of an ancestor of what is
    // chosen: the root here, whose own files stay.
    manager.isDirectoryToCrawl = [&](const std::u16string& path) {
        // Accepts the folders above the root and, inside it, everything but the three named ones.
        // Only the folders themselves are named: hold\inner is not refused by this rule, though
        // its parent is.
        return root.starts_with(path + u"\\") || (inside(path) && !notToCrawl.count(path));
    };
    folder.Write("top.txt", "t");
    manager.areFilesToCrawl = [&](const std::u16string& path) { return inside(path) && path != root; };

    // Something queued below a folder that is dropped goes with it; a forced
    // node keeps its folder in the crawling state.
    FileQueueEntry queued;
    // An entry already waiting in the queue below skip. When the crawl drops skip, the entry has
    // to go too, which the entry count of zero shows at the end.
    queued.SetPath(Under(u"skip\\s.txt"));
    state.AddOrReplaceEntry(queued);
    // Forced without its subtree, below a folder the rules refuse. The crawl must still reach
    // inner and hand its file over as forced, while h.txt in hold itself stays out.
    state.AddDirectory(Under(u"hold\\inner"), true, false);
    // The same folder is refused when it is not forced and accepted when it is. The forced request
    // covers the subtree, so the flag must also reach deeper\o2.txt.
    EXPECT_FALSE(thread.RequestCrawl(Under(u"outside"), false, true));
    EXPECT_TRUE(thread.RequestCrawl(Under(u"outside"), true, true));
    state.AddDirectory(root, false, true);
    state.AddDirectory(Under(u"vanished"), false, false);
    CrawlToTheEnd();

    std::map<std::u16string, bool> handed;
    for (const auto& [path, forced] : manager.files)
        handed[path] = forced;
    EXPECT_EQ(handed, (std::map<std::u16string, bool>{{Under(u"keep\\k.txt"), false},
                                                       {Under(u"hold\\inner\\i.txt"), true},
                                                       {Under(u"outside\\o.txt"), true},
                                                       {Under(u"outside\\deeper\\o2.txt"), true}}));
    EXPECT_EQ(state.EntryCount(), 0u);
    EXPECT_TRUE(state.HasForcedNode(Under(u"hold")));
    std::u16string next;
    bool forced = false;
    // Nothing may be left to crawl, although hold keeps its node because of the forced folder
    // below it.
    state.GetNextDirectoryToCrawl(next, forced);
    EXPECT_EQ(next, u"");
}

TEST_F(CrawlThreadTest, AStopDuringAFileListEndsBeforeTheNextFileAndTheFolderIsCrawledAgain) {
    for (int i = 0; i < 50; ++i)
        folder.Write("many/f" + std::to_string(i) + ".txt", "x");
    manager.onAdd = [&](const std::u16string&) {
        if (manager.files.size() == 3)
            thread.stopRequested = true;
    };
    state.AddDirectory(Under(u"many"), false, false);
    CrawlToTheEnd();
    EXPECT_EQ(manager.files.size(), 3u);

    thread.stopRequested = false;
    std::u16string next;
    bool forced = false;
    // The folder is still the next in line, because a folder counts as done only when its whole
    // file list has been handed over.
    state.GetNextDirectoryToCrawl(next, forced);
    EXPECT_EQ(next, Under(u"many"));
}

TEST_F(CrawlThreadTest, TheRunningThreadTakesRequestsRestartsOnDemandAndStops) {
    folder.Write("one.txt", "1");
    folder.Write("sub/two.txt", "2");
    ASSERT_TRUE(thread.Start());
    // An idle crawl takes a request at once.
    EXPECT_TRUE(thread.RequestCrawl(root, false, true));
    ASSERT_TRUE(manager.WaitForFiles(2));
    // A restart asked for through the pipe crawls the chosen folders again,
    // whatever the ten-day rule says.
    thread.restartRequested = true;
    ASSERT_TRUE(manager.WaitForFiles(4));
    thread.RequestCrawlStop();
    thread.Wait();
    EXPECT_FALSE(thread.IsRunning());
    // The crawl has to clear the flag when it acts on it; left set, it would start the chosen
    // folders over again at each later check.
    EXPECT_FALSE(thread.restartRequested);
    // The crawl state outlives the thread: a new thread resumes it.
    state.AddDirectory(Under(u"sub"), false, false);
    // The earlier thread has already ended, so here Restart has nothing to stop and only starts a
    // new one. The single folder queued before it yields the fifth hand-over.
    ASSERT_TRUE(thread.Restart());
    ASSERT_TRUE(manager.WaitForFiles(5));
    EXPECT_EQ(manager.Paths().back(), Under(u"sub\\two.txt"));
}

TEST_F(CrawlThreadTest, APassEndRecordsItsFinishAndRestartsOnlyWhenDue) {
    Configuration& configuration = Configuration::Instance();
    // The configuration, the start time and the run options are shared by the whole process, so
    // their values are put back at the end. The checks in between use EXPECT only: a failed one
    // does not leave the test before that happens.
    const BackupStatistics1 savedStatistics = configuration.BackupStatistics1;
    const std::uint64_t savedStart = ServiceStartTime();
    const std::uint64_t now = CurrentFileTime();
    struct Case {
        const char* what;
        std::uint64_t lastFinished;
        std::uint64_t serviceStart;
        bool watch;
        int veryFast;
        bool restart;
    };
    // Each row turns one condition: a finish more than ten days ago allows a restart and one nine
    // days ago does not; a start 60 seconds ago holds it back unless the very fast option is set;
    // and with the watch off there is none, however long ago the last finish was. A last finish of
    // zero counts as long past.
    const Case cases[] = {
        {"never finished, long running", 0, 0, true, 0, true},
        {"finished eleven days ago", now - 11 * 86400 * CrawlTestSecond, now - 3600 * CrawlTestSecond, true, 0, true},
        {"finished nine days ago", now - 9 * 86400 * CrawlTestSecond, 0, true, 0, false},
        {"service just started", 0, now - 60 * CrawlTestSecond, true, 0, false},
        {"just started, very fast", 0, now - 60 * CrawlTestSecond, true, 1, true},
        {"watch off", 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        configuration.BackupStatistics1.dateCrawlingLastFinished.timeRaw = static_cast<std::int64_t>(c.lastFinished);
        ServiceStartTime() = c.serviceStart;
        RunOptions::Instance().veryFast = c.veryFast;
        thread.fileSystemWatchEnabled = [&] { return c.watch; };
        EXPECT_EQ(thread.ShouldRestart(), c.restart) << c.what;
    }
    RunOptions::Instance().veryFast = 0;
    thread.fileSystemWatchEnabled = [] { return true; };

    // A pass that was asked for records its finish instead of restarting.
    configuration.BackupStatistics1.dateCrawlingLastFinished.timeRaw = 0;
    ServiceStartTime() = 0;
    thread.passPending = true;
    // With a pass pending, its end is recorded as the finish time and the flag is cleared. The
    // time must not lie before the moment taken at the top of the test.
    EXPECT_TRUE(thread.OnPassEnd());
    EXPECT_GE(static_cast<std::uint64_t>(configuration.BackupStatistics1.dateCrawlingLastFinished.timeRaw), now);
    EXPECT_FALSE(thread.passPending);
    // The next idle pass end restarts the crawl of the chosen folders.
    configuration.BackupStatistics1.dateCrawlingLastFinished.timeRaw = 0;
    EXPECT_TRUE(thread.OnPassEnd());
    EXPECT_TRUE(thread.passPending);
    std::u16string next;
    // Starts as true so that the check below proves the call has written it: a restart puts the
    // chosen folders up unforced.
    bool forced = true;
    state.GetNextDirectoryToCrawl(next, forced);
    EXPECT_EQ(next, root);
    EXPECT_FALSE(forced);
    thread.stopRequested = true;
    // With a stop asked for, the end of a pass answers false, in contrast to the two calls above.
    EXPECT_FALSE(thread.OnPassEnd());

    configuration.BackupStatistics1 = savedStatistics;
    ServiceStartTime() = savedStart;
}

// The sanitizers' own checks open descriptors (a pipe to probe whether memory can be
// read): with every descriptor taken they report faults that are not there, so the
// cases that use every descriptor run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizersNeedDescriptors = true;
#else
constexpr bool SanitizersNeedDescriptors = false;
#endif

// Takes every descriptor the process may open, under a lowered limit, until
// given back.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    // Gives everything back even when an assertion leaves the test early, since the rest of the
    // process could open nothing until then.
    ~DescriptorsUsedUp() { GiveBack(); }
    bool Take() {
        // The system hands out the lowest free number, so all numbers below this one are in use.
        // The limit applies to the number and not to the count: with 7 here it becomes 23, and at
        // most 15 more descriptors fill it up. Without the lower limit the loop might have to open
        // a great many.
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first < 0)
            return false;
        held_.push_back(first);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard one stays as it was, so an ordinary process may
        // raise the soft limit again afterwards.
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(first) + 16);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return false;
        for (;;) {
            const int more = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
            // Only EMFILE proves that every number is taken; another error means the attempt
            // failed. What is already held then stays in the list and is closed by GiveBack.
            if (more < 0)
                return errno == EMFILE;
            held_.push_back(more);
        }
    }
    void GiveBack() {
        // Clearing the list makes a second call harmless, and there is one each time a test gives
        // back early and the destructor follows. Closing the same numbers twice could close files
        // opened in the meantime.
        for (const int descriptor : held_)
            ::close(descriptor);
        held_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool Taken() const { return !held_.empty(); }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

TEST_F(CrawlThreadTest, AFolderOpenedWhileDescriptorsRunOutStaysQueuedAndIsListedInTheSamePass) {
    if (SanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers' checks need descriptors this case takes";
    folder.Write("top.txt", "t");
    folder.Write("sub/s1.txt", "1");
    folder.Write("sub/s2.txt", "2");
    folder.Write("sub/deeper/d.txt", "d");
    const std::set<std::u16string> all{Under(u"top.txt"), Under(u"sub\\s1.txt"), Under(u"sub\\s2.txt"),
                                       Under(u"sub\\deeper\\d.txt")};
    struct Case {
        const char* what;
        // Descriptors run out before the crawl, or once this file is handed over.
        std::u16string takeAfter;
    };
    const Case cases[] = {
        {"the chosen folder", u""},
        {"a folder below it", Under(u"top.txt")},
    };
    // The crawl really pauses after each refused folder, so the pause is cut to a millisecond.
    thread.retryWaitMs = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.files.clear();
        DescriptorsUsedUp descriptors;
        int throttlesSinceTaken = 0;
        bool taken = false;
        const auto take = [&] {
            // A failed assertion in this lambda leaves only the lambda, not the test. The check of
            // the throttle count below then fails as well.
            ASSERT_TRUE(descriptors.Take());
            taken = true;
        };
        // Given back at the second step after they ran out: the crawl has met
        // the failure by then.
        manager.onThrottle = [&] {
            // The count stands still once the descriptors are back, because Taken() is false from
            // then on. The final value of 2 therefore shows that the crawl took a further step
            // after the shortage began and did not give up.
            if (descriptors.Taken() && ++throttlesSinceTaken == 2)
                descriptors.GiveBack();
        };
        manager.onAdd = [&](const std::u16string& path) {
            if (!taken && path == c.takeAfter)
                take();
        };
        state.AddDirectory(root, false, true);
        if (c.takeAfter.empty())
            take();
        CrawlToTheEnd();
        descriptors.GiveBack();
        EXPECT_EQ(throttlesSinceTaken, 2);
        const std::vector<std::u16string> paths = manager.Paths();
        // Compared as a set, because a folder that is tried again may hand files over a second
        // time. What matters is that the refused folder was listed within this one crawl.
        EXPECT_EQ(std::set<std::u16string>(paths.begin(), paths.end()), all);
    }
    // The hooks refer to variables of the loop that no longer exist, while the manager lives until
    // the fixture is torn down.
    manager.onThrottle = nullptr;
    manager.onAdd = nullptr;
}

TEST_F(CrawlThreadTest, AStopDuringThePauseAfterDescriptorsRanOutEndsTheCrawlAndKeepsTheFolderQueued) {
    if (SanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers' checks need descriptors this case takes";
    folder.Write("sub/s.txt", "s");
    // Ten minutes: a pause that did not notice the stop would hang the test instead of passing by
    // luck.
    thread.retryWaitMs = 600000;
    state.AddDirectory(Under(u"sub"), false, false);
    {
        DescriptorsUsedUp descriptors;
        ASSERT_TRUE(descriptors.Take());
        // The step is called directly, without the check that normally comes before it, so the
        // stop must be noticed within the step itself and not ahead of it.
        thread.stopRequested = true;
        EXPECT_THROW(thread.CrawlNextDirectory(), AbortCrawlException);
    }
    thread.stopRequested = false;
    std::u16string next;
    bool forced = false;
    // The descriptors are back by now, as their holder ended with the block above. The folder must
    // still be queued, for it was refused for a passing reason and has not been crawled.
    state.GetNextDirectoryToCrawl(next, forced);
    EXPECT_EQ(next, Under(u"sub"));
    EXPECT_TRUE(manager.files.empty());
}

TEST_F(CrawlThreadTest, AFolderThatCannotBeListedForGoodIsMarkedCrawled) {
    folder.Write("locked/l.txt", "l");
    folder.Write("file.txt", "f");
    ASSERT_EQ(::chmod((folder.path() / "locked").c_str(), 0), 0);
    fs::create_directory_symlink(folder.path() / "locked", folder.path() / "link");
    struct Case {
        const char* what;
        std::u16string path;
    };
    std::vector<Case> cases = {
        {"vanished", Under(u"vanished")},
        {"a file", Under(u"file.txt")},
        {"a link below the chosen folder", Under(u"link")},
    };
    // The owner of every file reads a folder whatever its mode says.
    if (::geteuid() != 0)
        cases.push_back({"no permission", Under(u"locked")});
    // Ten minutes, so that a lasting failure wrongly treated as a passing one would show as a
    // hang. These folders have to be given up at the first attempt.
    thread.retryWaitMs = 600000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.AddDirectory(c.path, false, false);
        CrawlToTheEnd();
        std::u16string next;
        bool forced = false;
        // Nothing is left in line: a folder that can never be listed has to be marked as done, or
        // it would come up again in every pass.
        state.GetNextDirectoryToCrawl(next, forced);
        EXPECT_EQ(next, u"");
    }
    ::chmod((folder.path() / "locked").c_str(), 0700);
    EXPECT_TRUE(manager.files.empty());
}

// A folder of many files whose statuses the crawl reads on its status threads: the files
// come in the listing's order, each with what its own status read says, whole or stopped
// half way; a crawl held back reads each status when it hands the file over; no status
// thread outlives the crawl.
TEST_F(CrawlThreadTest, AFolderOfManyFilesIsHandedOverInListingOrderWithWhatEachFileSays) {
    const int before = testfiles::ThreadsOfThisProcess();
    for (int i = 0; i < 2500; ++i) {
        // Every ninth name holds a byte that is not valid UTF-8, so such names are mixed into the
        // same windows of status reads as ordinary ones.
        const std::string name = "m" + std::to_string(i) + (i % 9 == 0 ? "\xe9" : "") + ".txt";
        // Sizes run from 0 to 16 bytes and the write times differ for each file, so a status given
        // to the wrong file shows. File 20 has 3 bytes and a write time of 1,600,000,140 seconds
        // and 20 nanoseconds.
        folder.Write("many/" + name, std::string(static_cast<std::size_t>(i % 17), 'x'));
        const struct timespec times[2] = {{1'600'000'000 + i, 0}, {1'600'000'000 + i * 7, i}};
        ::utimensat(AT_FDCWD, (folder.path() / "many" / name).c_str(), times, 0);
    }
    fs::create_symlink("m1.txt", folder.path() / "many" / "to-file");
    fs::create_directory(folder.path() / "many" / "inner");
    ASSERT_EQ(::mkfifo((folder.path() / "many" / "pipe").c_str(), 0600), 0);
    // What the crawl must hand over: every entry but the folder, in the listing's order.
    std::vector<std::u16string> expected;
    std::map<std::u16string, std::int64_t> sizes;
    {
        // Lists the folder once in the way the crawl does. The link and the pipe are expected as
        // entries but get no size, so the table of sizes also tells which paths must come with a
        // status.
        platform::FolderListing listing(folder.path() / "many");
        platform::ListedEntry entry;
        while (listing.Next(entry)) {
            if (entry.type == platform::EntryType::Folder)
                continue;
            expected.push_back(Under(u"many\\" + platform::FileNameToUtf16(entry.name)));
            struct statx status {};
            if (entry.type == platform::EntryType::File &&
                listing.Status(entry.name.data(), status, STATX_SIZE | STATX_MTIME))
                sizes[expected.back()] = static_cast<std::int64_t>(status.stx_size);
        }
    }
    struct Case {
        const char* what;
        std::size_t stopAt;
        bool heldBack;
    };
    for (const Case& c : {Case{"whole", 0, false}, Case{"stopped", 1700, false},
                          Case{"held back", 0, true}}) {
        SCOPED_TRACE(c.what);
        RecordingCrawlerManager own;
        NativeBackupQueueContainerTree ownState;
        std::u16string grown;
        {
            CrawlThread crawl;
            crawl.manager = &own;
            crawl.state = &ownState;
            own.onAdd = [&](const std::u16string&) {
                // A stopAt of 0 means no stop, because at least one file is recorded whenever this
                // runs.
                if (own.files.size() == c.stopAt)
                    crawl.stopRequested = true;
            };
            if (c.heldBack) {
                // Held back at the 1000th file, the next file grows meanwhile.
                own.onThrottle = [&] {
                    // With 1000 files recorded, the throttle stands before the file at index 1000.
                    // The 20 ms sleep makes the manager report that it held the crawl back, so a
                    // status read earlier must not be used: the file now has 40 bytes, more than
                    // any file was written with.
                    if (own.files.size() != 1000)
                        return;
                    grown = expected[1000];
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    testfiles::WriteWholeFile(platform::ToLinuxPath(grown), std::string(40, 'g'));
                };
            }
            ownState.AddDirectory(Under(u"many"), false, false);
            try {
                for (;;) {
                    crawl.CheckStopAndThrottle();
                    crawl.CrawlNextDirectory();
                }
            } catch (const AbortCrawlException&) {
            }
        }
        // The crawl object has ended with the block above, and its status threads must have ended
        // with it.
        EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(before), before) << "a status thread outlived the crawl";
        const std::vector<std::u16string> paths = own.Paths();
        const std::size_t count = c.stopAt != 0 ? c.stopAt : expected.size();
        ASSERT_EQ(paths.size(), count);
        // A stopped crawl must have handed over exactly the first 1700 entries of the listing, so
        // it is compared with the beginning of the expected list.
        EXPECT_TRUE(std::equal(paths.begin(), paths.end(), expected.begin()));
        for (const std::u16string& path : paths) {
            const auto size = sizes.find(path);
            const auto read = own.readFiles.find(path);
            // A path comes with a status exactly when it is a regular file; the link and the pipe
            // must come without one.
            ASSERT_EQ(read != own.readFiles.end(), size != sizes.end());
            if (read == own.readFiles.end())
                continue;
            // The file is read again on its own by path, and size and write time must agree with
            // what the status threads delivered. For the grown file this holds only if its status
            // was read after the write.
            FileInfo alone;
            ASSERT_TRUE(GetFileInfo(path, alone));
            EXPECT_EQ(read->second.first.size, path == grown ? 40 : size->second);
            EXPECT_EQ(read->second.first.size, alone.size);
            EXPECT_EQ(read->second.first.lastWriteTime, alone.lastWriteTime);
        }
        if (c.heldBack) {
            // Gives the grown file its old size back, so that the table of sizes matches the disk
            // again for any case that follows.
            testfiles::WriteWholeFile(platform::ToLinuxPath(grown), std::string(
                static_cast<std::size_t>(sizes[grown]), 'x'));
        }
    }
}

} // namespace
} // namespace tvn::crawler::Crawler
