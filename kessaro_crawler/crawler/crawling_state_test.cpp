#include "kessaro_crawler/crawler/crawling_state.h"

#include "platform/files/test_support/child_process.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "testing/files/failing_allocation.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace tvn::crawler {
namespace {

using testfiles::FailingAllocation;

FileQueueEntry QueuedEntry(std::u16string path, float priority, std::int64_t size = 0,
                     std::uint64_t queuedTime = 0, std::uint8_t flags = 0) {
    FileQueueEntry entry;
    entry.SetPath(path);
    entry.priority = priority;
    entry.fileSize = size;
    entry.queuedTime = queuedTime;
    entry.flags = flags;
    return entry;
}

std::vector<std::u16string> QueueIndexOrder(NativeBackupQueueContainerTree& queue) {
    std::vector<std::u16string> paths;
    FileQueueEntry entry;
    for (std::uint64_t i = 0; queue.GetEntryAt(i, entry); ++i)
        paths.push_back(entry.GetPath());
    return paths;
}

// Every folder the crawl must still list, in the order a walk from the top meets them;
// what the walk passes is marked listed.
std::vector<std::u16string> CrawlAll(NativeBackupQueueContainerTree& queue,
                                     const std::function<void(const std::u16string&)>& onEach = {}) {
    std::vector<std::u16string> order;
    for (std::u16string path;;) {
        bool forced = false;
        queue.GetNextDirectoryToCrawl(path, forced);
        if (path.empty() || order.size() > 100)
            return order;
        order.push_back(path);
        if (onEach)
            onEach(path);
        queue.MarkDirectoryCrawled(path);
    }
}

TEST(CrawlingState, EqualPrioritiesLeaveInStoringOrderAndReplacementsMoveBehind) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\1.txt", 5));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\2.txt", 5));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt", 9));
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\a\\3.txt", u"C:\\a\\1.txt", u"C:\\a\\2.txt"}));

    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\1.txt", 5, 10));
    EXPECT_EQ(QueueIndexOrder(queue)[1], u"C:\\a\\1.txt");
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt", 5));
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\a\\1.txt", u"C:\\a\\2.txt", u"C:\\a\\3.txt"}));

    FileQueueEntry top, last;
    ASSERT_TRUE(queue.GetTopEntry(top));
    ASSERT_TRUE(queue.GetLastEntry(last));
    EXPECT_EQ(top.GetPath(), u"C:\\a\\1.txt");
    EXPECT_EQ(top.fileSize, 10);
    EXPECT_EQ(last.GetPath(), u"C:\\a\\3.txt");
}

TEST(CrawlingState, AWalkFromEntryToEntryMeetsEachOnceInIndexOrderWhileTheTopIsTaken) {
    NativeBackupQueueContainerTree queue;
    for (int i = 0; i < 6; ++i)
        queue.AddEntry(QueuedEntry(u"C:\\q\\f" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".txt",
                                   static_cast<float>(i % 3)));
    const std::vector<std::u16string> order = QueueIndexOrder(queue);
    std::vector<std::u16string> walked;
    FileQueueEntry entry;
    ASSERT_TRUE(queue.GetEntryAt(0, entry));
    walked.push_back(entry.GetPath());
    // Meanwhile the top is taken, and so is the very entry the walk stands on.
    queue.RemoveFileEntry(order[0]);
    FileQueueEntry next;
    ASSERT_TRUE(queue.GetEntryAfter(entry, next));
    walked.push_back(next.GetPath());
    entry = next;
    ASSERT_TRUE(queue.GetEntryAfter(entry, next));
    walked.push_back(next.GetPath());
    queue.RemoveFileEntry(next.GetPath());
    entry = next;
    while (queue.GetEntryAfter(entry, next)) {
        walked.push_back(next.GetPath());
        entry = next;
    }
    // The one removed under the walk stood on a priority shared with another
    // still waiting; the walk goes on with the next lower priority.
    std::vector<std::u16string> expected = order;
    EXPECT_EQ(walked.front(), expected.front());
    EXPECT_EQ(walked.size(), 5u) << "one of the two left at the removed entry's priority is passed over";
    for (std::size_t at = 1; at < walked.size(); ++at)
        EXPECT_LT(std::find(order.begin(), order.end(), walked[at - 1]),
                  std::find(order.begin(), order.end(), walked[at]));
}

// Lookups start at the folder the last one reached: a folder gone, replaced, or named
// alike must not answer for another.
TEST(CrawlingState, FilesOfAFolderRemovedOrClearedAreNotFoundThroughTheLastFolder) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\1.txt", 5));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\2.txt", 5));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\ab\\1.txt", 5));
    EXPECT_TRUE(queue.Contains(u"C:\\a\\1.txt"));
    EXPECT_FALSE(queue.Contains(u"C:\\ab\\2.txt"));
    EXPECT_FALSE(queue.Contains(u"C:\\a\\b\\1.txt"));
    queue.AddOrReplaceEntry(QueuedEntry(u"\\\\server\\share\\f.txt", 5));
    EXPECT_TRUE(queue.Contains(u"\\\\server\\share\\f.txt"));

    EXPECT_TRUE(queue.Contains(u"C:\\a\\2.txt"));
    queue.RemoveDirectory(u"C:\\a");
    EXPECT_FALSE(queue.Contains(u"C:\\a\\2.txt"));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt", 5));
    EXPECT_EQ(queue.EntryCount(), 3u);
    FileQueueEntry found;
    ASSERT_TRUE(queue.GetEntry(u"C:\\a\\3.txt", found));
    EXPECT_EQ(found.GetPath(), u"C:\\a\\3.txt");

    queue.Clear();
    EXPECT_FALSE(queue.Contains(u"C:\\a\\3.txt"));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt", 5));
    EXPECT_EQ(queue.EntryCount(), 1u);
    EXPECT_TRUE(queue.Contains(u"C:\\a\\3.txt"));

    // A file replaced by a folder of the same name goes with what was queued below it.
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt\\in.txt", 5));
    EXPECT_TRUE(queue.Contains(u"C:\\a\\3.txt\\in.txt"));
    queue.RemoveFileEntry(u"C:\\a\\3.txt");
    EXPECT_FALSE(queue.Contains(u"C:\\a\\3.txt\\in.txt"));
    EXPECT_EQ(queue.EntryCount(), 0u);
    EXPECT_FALSE(queue.GetTopEntry(found));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\3.txt\\in.txt", 5));
    EXPECT_TRUE(queue.Contains(u"C:\\a\\3.txt\\in.txt"));
}

TEST(CrawlingState, CountsFollowAddsReplacesAndRemovals) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\x.doc", 1, 100, 7));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\y.mp3", 1, 50));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\held.doc", 1, 1000, 7, FileQueueEntrySecondary));
    EXPECT_EQ(queue.EntryCount(), 3u);
    EXPECT_EQ(queue.totalBytes(), 150);
    EXPECT_EQ(queue.stampedCount(), 1);
    EXPECT_EQ(queue.entriesByGroup(0), 1);
    EXPECT_EQ(queue.entriesByGroup(1), 1);
    // A folder stands at the path: nothing is stored, nothing counted.
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a", 1, 70));
    EXPECT_EQ(queue.EntryCount(), 3u);
    EXPECT_EQ(queue.totalBytes(), 150);

    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\a\\x.doc", 1, 100, 8));
    EXPECT_EQ(queue.stampedCount(), 2);
    EXPECT_EQ(queue.entriesByGroup(0), 1);

    queue.RemoveFileEntry(u"C:\\a\\y.mp3");
    EXPECT_EQ(queue.totalBytes(), 100);
    EXPECT_EQ(queue.entriesByGroup(1), 0);
    FileQueueEntry entry;
    EXPECT_FALSE(queue.GetEntry(u"C:\\a\\y.mp3", entry));
    EXPECT_FALSE(queue.GetEntry(u"C:\\a", entry));
}

TEST(CrawlingState, CrawlGoesDepthFirstAndEndsWithAnEmptyPath) {
    NativeBackupQueueContainerTree queue;
    std::u16string path;
    bool forced = true;
    queue.GetNextDirectoryToCrawl(path, forced);
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(forced);

    queue.AddDirectory(u"C:\\data\\", true, false);
    const std::vector<std::u16string> order = CrawlAll(queue, [&](const std::u16string& at) {
        if (at == u"C:\\data")
            queue.AddDirectories({u"C:\\data\\a", u"C:\\data\\b"}, false, false);
        if (at == u"C:\\data\\a")
            queue.AddDirectories({u"C:\\data\\a\\deep"}, false, false);
    });
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\data", u"C:\\data\\a", u"C:\\data\\a\\deep",
                                                  u"C:\\data\\b"}));
    EXPECT_TRUE(queue.HasForcedNode(u"C:\\data"));
    EXPECT_FALSE(queue.HasForcedNode(u"C:\\data\\b"));

    queue.AddDirectory(u"C:\\data", false, true);
    queue.GetNextDirectoryToCrawl(path, forced);
    EXPECT_EQ(path, u"C:\\data");
}

TEST(CrawlingState, TheCrawlGoesOnFromWhereItStandsAndStillFindsWhatWasPutUpBehindIt) {
    NativeBackupQueueContainerTree queue;
    FileQueueEntry file;
    file.SetPath(u"C:\\data\\f.txt");
    queue.AddDirectory(u"C:\\data", false, false);
    queue.AddEntry(file);
    std::vector<std::u16string> order;
    bool stoppedOnce = false;
    for (;;) {
        std::u16string path;
        bool forced = false;
        queue.GetNextDirectoryToCrawl(path, forced);
        if (path.empty())
            break;
        order.push_back(path);
        if (path == u"C:\\data")
            queue.AddDirectories({u"C:\\data\\a", u"C:\\data\\b", u"C:\\data\\c"}, false, false);
        if (path == u"C:\\data\\b") {
            // Behind the crawl's place: a folder put up, a file taken away.
            queue.AddDirectories({u"C:\\data\\a\\late"}, false, false);
            queue.RemoveFileEntry(u"C:\\data\\f.txt");
            // A stop before the folder was done: it comes again next.
            if (!std::exchange(stoppedOnce, true))
                continue;
        }
        queue.MarkDirectoryCrawled(path);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\data", u"C:\\data\\a", u"C:\\data\\b",
                                                  u"C:\\data\\b", u"C:\\data\\c",
                                                  u"C:\\data\\a\\late"}));
}

// Folders among many queued files, between them and after them, and a folder below a
// path first queued as a file, each found once in the order they were put up.
TEST(CrawlingState, FoldersAmongManyQueuedFilesAndBelowAFileAreEachCrawledInTheirOrder) {
    NativeBackupQueueContainerTree queue;
    queue.AddDirectory(u"C:\\data", false, false);
    for (int i = 0; i < 300; ++i)
        queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\f" + platform::Utf8ToUtf16(std::to_string(i)), 1));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\was-a-file", 1));
    const std::vector<std::u16string> order = CrawlAll(queue, [&](const std::u16string& path) {
        if (path == u"C:\\data") {
            queue.AddDirectories({u"C:\\data\\a", u"C:\\data\\was-a-file\\below"}, false, false);
            for (int i = 300; i < 600; ++i)
                queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\f" + platform::Utf8ToUtf16(std::to_string(i)), 1));
            queue.AddDirectories({u"C:\\data\\z"}, false, false);
        }
        if (path == u"C:\\data\\a") {
            for (int i = 0; i < 100; ++i)
                queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\a\\g" + platform::Utf8ToUtf16(std::to_string(i)), 1));
            queue.AddDirectories({u"C:\\data\\a\\last"}, false, false);
        }
    });
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\data", u"C:\\data\\was-a-file\\below",
                                                  u"C:\\data\\a", u"C:\\data\\a\\last",
                                                  u"C:\\data\\z"}));
}

TEST(CrawlingState, RemovingAFolderDropsItsFilesFromIndexAndCounts) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\sub\\a.txt", 2, 10));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\data\\b.txt", 3, 20));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\other\\c.txt", 1, 40));
    std::u16string path;
    bool forced = false;
    queue.GetNextDirectoryToCrawl(path, forced); // leaves the cursor inside C:\data
    queue.RemoveDirectory(u"C:\\data");
    EXPECT_EQ(QueueIndexOrder(queue), std::vector<std::u16string>{u"C:\\other\\c.txt"});
    EXPECT_EQ(queue.totalBytes(), 40);
    EXPECT_EQ(queue.entriesByGroup(0), 1);
    queue.GetNextDirectoryToCrawl(path, forced);
    EXPECT_EQ(path, u"C:");
}

TEST(CrawlingState, RemovingAFolderOfManyFilesOrOneFileLeavesTheRestAsItWas) {
    NativeBackupQueueContainerTree queue;
    for (int i = 0; i < 3000; ++i)
        queue.AddOrReplaceEntry(
            QueuedEntry(u"C:\\big\\f" + platform::Utf8ToUtf16(std::to_string(i)) + u".txt", 5, 1));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\keep\\a.txt", 2, 10));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\keep\\b.txt", 1, 20));
    queue.RemoveDirectory(u"C:\\big");
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\keep\\a.txt", u"C:\\keep\\b.txt"}));
    EXPECT_EQ(queue.EntryCount(), 2u);
    EXPECT_EQ(queue.totalBytes(), 30);
    FileQueueEntry entry;
    EXPECT_FALSE(queue.GetEntry(u"C:\\big\\f7.txt", entry));
    // A file's own path, as a deleted file is removed.
    queue.RemoveDirectory(u"C:\\keep\\a.txt");
    EXPECT_EQ(QueueIndexOrder(queue), std::vector<std::u16string>{u"C:\\keep\\b.txt"});
    EXPECT_EQ(queue.totalBytes(), 20);
    EXPECT_FALSE(queue.GetEntry(u"C:\\keep\\a.txt", entry));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\big\\f7.txt", 3, 4));
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\big\\f7.txt", u"C:\\keep\\b.txt"}));
}

// One thread fills a folder while another keeps removing it and a third takes the top:
// whatever stays, the index, the tree and the counts tell the same files.
TEST(CrawlingState, AFolderRemovedWhileItIsFilledLeavesIndexTreeAndCountsAgreeing) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\keep\\a.txt", 1, 7, 3));
    std::atomic<bool> filled{false};
    std::thread filler([&] {
        for (int i = 0; i < 4000; ++i)
            queue.AddOrReplaceEntry(QueuedEntry(
                u"C:\\q\\" + platform::Utf8ToUtf16(std::to_string(i % 50)) + u"\\f.txt",
                static_cast<float>(i % 7), 2, 1));
        filled = true;
    });
    std::thread reader([&] {
        FileQueueEntry top;
        while (!filled)
            queue.GetTopEntry(top);
    });
    while (!filled)
        queue.RemoveDirectory(u"C:\\q");
    filler.join();
    reader.join();

    std::size_t files = 0;
    std::int64_t bytes = 0;
    std::int32_t stamped = 0;
    queue.ForEachEntry([&](const FileQueueEntry& entry) {
        ++files;
        bytes += entry.fileSize;
        stamped += entry.queuedTime != 0 ? 1 : 0;
    });
    EXPECT_EQ(queue.EntryCount(), files);
    EXPECT_EQ(QueueIndexOrder(queue).size(), files);
    EXPECT_EQ(queue.totalBytes(), bytes);
    EXPECT_EQ(queue.stampedCount(), stamped);

    queue.RemoveDirectory(u"C:\\q");
    EXPECT_EQ(QueueIndexOrder(queue), std::vector<std::u16string>{u"C:\\keep\\a.txt"});
    EXPECT_EQ(queue.totalBytes(), 7);
    EXPECT_EQ(queue.stampedCount(), 1);
}

TEST(CrawlingState, AWalkThroughFilesOfOnePriorityMeetsEachOnceInStoringOrder) {
    NativeBackupQueueContainerTree queue;
    std::vector<std::u16string> stored;
    for (int i = 0; i < 3000; ++i) {
        stored.push_back(u"C:\\many\\f" + platform::Utf8ToUtf16(std::to_string(i)) +
                         (i % 2 == 0 ? u".doc" : u".txt"));
        queue.AddOrReplaceEntry(QueuedEntry(stored.back(), 7));
    }
    const auto walk = [&queue] {
        std::vector<std::u16string> walked;
        FileQueueEntry entry;
        FileQueueEntry next;
        for (bool more = queue.GetTopEntry(entry); more; more = queue.GetEntryAfter(entry, next), entry = next)
            walked.push_back(entry.GetPath());
        return walked;
    };
    EXPECT_EQ(walk(), stored);
    // Taken from the middle and the front, and one moved behind by a new priority.
    queue.RemoveFileEntry(stored[1500]);
    queue.RemoveFileEntry(stored[0]);
    queue.AddOrReplaceEntry(QueuedEntry(stored[10], 3));
    std::vector<std::u16string> expected;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        if (i != 1500 && i != 10)
            expected.push_back(stored[i]);
    }
    expected.push_back(stored[10]);
    EXPECT_EQ(walk(), expected);
    // Rescored files keep their order among equals.
    queue.ScaleExtensionPriority(u"doc", 0.5);
    std::vector<std::u16string> rescored;
    for (const std::u16string& path : expected) {
        if (path.ends_with(u".txt"))
            rescored.push_back(path);
    }
    for (const std::u16string& path : expected) {
        if (path.ends_with(u".doc") && path != stored[10])
            rescored.push_back(path);
    }
    rescored.push_back(stored[10]);
    EXPECT_EQ(walk(), rescored);
}

// A file queued at the priority of the file queued just before it goes right after that
// one, whether that one stands last in the queue or before files of lower priority, and
// whatever became of it since: re-queued, taken away alone or with its folder.
TEST(CrawlingState, AFileOfThePriorityQueuedBeforeItFollowsThatOneWhereverItStands) {
    struct Step {
        enum Kind { Queue, Remove, RemoveFolder } kind;
        const char16_t* path;
        float priority;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::u16string> order;
    };
    const std::vector<Case> cases = {
        {"last of the queue",
         {{Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\2", 5}, {Step::Queue, u"C:\\a\\3", 5}},
         {u"C:\\a\\1", u"C:\\a\\2", u"C:\\a\\3"}},
        {"before lower ones",
         {{Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Queue, u"C:\\a\\3", 5}},
         {u"C:\\a\\1", u"C:\\a\\2", u"C:\\a\\3", u"C:\\a\\low"}},
        {"before lower ones queued between",
         {{Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Queue, u"C:\\a\\3", 5}, {Step::Queue, u"C:\\a\\high", 9}, {Step::Queue, u"C:\\a\\4", 9}},
         {u"C:\\a\\high", u"C:\\a\\4", u"C:\\a\\1", u"C:\\a\\2", u"C:\\a\\3", u"C:\\a\\low"}},
        {"re-queued at its priority",
         {{Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\3", 5}},
         {u"C:\\a\\1", u"C:\\a\\2", u"C:\\a\\3", u"C:\\a\\low"}},
        {"re-queued at another priority",
         {{Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Queue, u"C:\\a\\1", 1}, {Step::Queue, u"C:\\a\\3", 1}, {Step::Queue, u"C:\\a\\4", 5}},
         {u"C:\\a\\2", u"C:\\a\\4", u"C:\\a\\low", u"C:\\a\\1", u"C:\\a\\3"}},
        {"taken away",
         {{Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Remove, u"C:\\a\\2", 0}, {Step::Queue, u"C:\\a\\3", 5}, {Step::Queue, u"C:\\a\\4", 5}},
         {u"C:\\a\\1", u"C:\\a\\3", u"C:\\a\\4", u"C:\\a\\low"}},
        {"taken away with its folder",
         {{Step::Queue, u"C:\\a\\low", 1}, {Step::Queue, u"C:\\a\\1", 5}, {Step::Queue, u"C:\\b\\1", 5},
          {Step::Queue, u"C:\\b\\2", 5}, {Step::RemoveFolder, u"C:\\b", 0}, {Step::Queue, u"C:\\a\\2", 5},
          {Step::Queue, u"C:\\b\\3", 5}},
         {u"C:\\a\\1", u"C:\\a\\2", u"C:\\b\\3", u"C:\\a\\low"}},
        {"its folder taken away and queued again",
         {{Step::Queue, u"C:\\b\\1", 5}, {Step::Queue, u"C:\\b\\2", 5}, {Step::RemoveFolder, u"C:\\b", 0},
          {Step::Queue, u"C:\\b\\2", 5}, {Step::Queue, u"C:\\b\\1", 5}},
         {u"C:\\b\\2", u"C:\\b\\1"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        NativeBackupQueueContainerTree queue;
        for (const Step& step : each.steps) {
            if (step.kind == Step::Queue)
                queue.AddOrReplaceEntry(QueuedEntry(step.path, step.priority));
            else if (step.kind == Step::Remove)
                queue.RemoveFileEntry(step.path);
            else
                queue.RemoveDirectory(step.path);
        }
        EXPECT_EQ(QueueIndexOrder(queue), each.order);
        FileQueueEntry last;
        ASSERT_TRUE(queue.GetLastEntry(last));
        EXPECT_EQ(last.GetPath(), each.order.back());
    }
}

// Files of one priority stored after the index was emptied (the queue cleared, its
// priorities scaled, a loaded tree adopted) come out as stored, each once.
TEST(CrawlingState, FilesOfOnePriorityStoredAfterTheIndexWasEmptiedComeOutInStoringOrder) {
    const auto named = [](const char16_t* folder, int i) {
        return std::u16string(folder) + platform::Utf8ToUtf16(std::to_string(i)) + u".txt";
    };
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        NativeBackupQueueContainerTree queue;
        std::vector<std::u16string> expected;
        for (int i = 0; i < 200; ++i) {
            queue.AddOrReplaceEntry(QueuedEntry(named(u"C:\\old\\f", i), 5));
            if (way > 0)
                expected.push_back(named(u"C:\\old\\f", i));
        }
        if (way == 0)
            queue.Clear();
        else if (way == 1)
            queue.ScaleExtensionPriority(u"doc", 0.5);
        else
            queue.AdoptLoadedTree(std::make_unique<PathNodeDirectory>());
        for (int i = 0; i < 200; ++i) {
            queue.AddOrReplaceEntry(QueuedEntry(named(u"C:\\new\\g", i), 5));
            expected.push_back(named(u"C:\\new\\g", i));
        }
        EXPECT_EQ(QueueIndexOrder(queue), expected);
        EXPECT_EQ(queue.EntryCount(), expected.size());
    }
}

TEST(CrawlingState, ScalingAnExtensionLowersOnlyThatExtension) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\x\\report.DOC", 10));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\x\\report.docx", 9.5f));
    queue.ScaleExtensionPriority(u"doc", 0.9);
    FileQueueEntry entry;
    ASSERT_TRUE(queue.GetEntry(u"C:\\x\\report.DOC", entry));
    EXPECT_FLOAT_EQ(entry.priority, 9.0f);
    EXPECT_EQ(QueueIndexOrder(queue).front(), u"C:\\x\\report.docx");
}

TEST(CrawlingState, AdoptingALoadedTreeKeepsWhatIsQueuedNow) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\x\\a.txt", 4, 111));

    auto loaded = std::make_unique<PathNodeDirectory>();
    PathNodeFactoryConcrete files;
    auto* stale = PathNode::InsertPath(loaded.get(), u"C:\\x\\a.txt", files)->AsFile();
    stale->entry.fileSize = 1;
    // The file queued now has no checksum yet: the stale one must not come back with it.
    stale->entry.checksum = std::make_unique<std::u16string>(u"stale");
    auto* other = PathNode::InsertPath(loaded.get(), u"C:\\y\\b.txt", files)->AsFile();
    other->entry.priority = 8;
    other->entry.fileSize = 2;
    queue.AdoptLoadedTree(std::move(loaded));

    FileQueueEntry entry;
    ASSERT_TRUE(queue.GetEntry(u"C:\\x\\a.txt", entry));
    EXPECT_EQ(entry.fileSize, 111);
    EXPECT_EQ(entry.checksum, nullptr);
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\y\\b.txt", u"C:\\x\\a.txt"}));
    EXPECT_EQ(queue.totalBytes(), 113);
}

TEST(CrawlingState, FilesThatDifferInCaseAreQueuedApart) {
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\x\\Report.txt", 1, 5));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\x\\report.txt", 1, 6));
    EXPECT_EQ(queue.EntryCount(), 2u);
    EXPECT_EQ(queue.totalBytes(), 11);
}

std::u16string SampleNumber(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A queue of `files` entries in nested folders with every field in use and
// some folders crawled; `variant` changes every entry.
void FillSampleQueue(NativeBackupQueueContainerTree& queue, int files, int variant) {
    for (int i = 0; i < files; ++i) {
        const std::u16string number = SampleNumber(i);
        const std::u16string folder = u"C:\\data\\f" + SampleNumber(i % 37) +
                                      u"\\s" + SampleNumber(i % 5);
        FileQueueEntry entry = QueuedEntry(folder + u"\\file" + number + u".doc",
                                           static_cast<float>((i * 7 + variant) % 101), i + variant,
                                           i % 3 ? 0 : 1000 + i);
        entry.lastWriteTime = 5000 + i;
        entry.lastFailedAttempt = i % 4 ? 0 : 77;
        entry.resultCode = static_cast<std::uint8_t>(i % 6);
        entry.resultRepeat = static_cast<std::int8_t>(i % 30 - 10);
        entry.flags = static_cast<std::uint8_t>(i % 2);
        if (i % 11 == 0)
            entry.checksum = std::make_unique<std::u16string>(u"SUM" + number);
        queue.AddOrReplaceEntry(entry);
    }
    queue.AddDirectories({u"C:\\data\\f1", u"C:\\data\\f2\\new"}, false, false);
    queue.MarkDirectoryCrawled(u"C:\\data\\f1");
}

// Every folder the crawl is offered until none is left.
std::vector<std::u16string> CrawlOrderOf(NativeBackupQueueContainerTree& queue) {
    std::vector<std::u16string> order;
    for (;;) {
        std::u16string next;
        bool forced = false;
        queue.GetNextDirectoryToCrawl(next, forced);
        if (next.empty())
            return order;
        order.push_back(next);
        queue.MarkDirectoryCrawled(next);
    }
}

// The state file's bytes of a queue, which hold everything it keeps.
std::string SavedQueueBytes(NativeBackupQueueContainerTree& queue, const testfiles::TemporaryFolder& folder) {
    const std::filesystem::path file = folder.path() / "compare.dat";
    queue.Save(platform::ToWindowsPath(file));
    return testfiles::ReadWholeFile(file);
}

TEST(CrawlingState, ThousandsOfEntriesComeBackFromTheirStateFileAsTheyWere) {
    testfiles::TemporaryFolder folder;
    NativeBackupQueueContainerTree saved;
    FillSampleQueue(saved, 6000, 0);
    const std::u16string path = folder.Wide("backupState_20.2.dat");
    saved.Save(path);
    EXPECT_EQ(std::filesystem::status(folder.path() / "backupState_20.2.dat").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    NativeBackupQueueContainerTree loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(SavedQueueBytes(loaded, folder), SavedQueueBytes(saved, folder));
    EXPECT_EQ(loaded.EntryCount(), 6000u);
    EXPECT_EQ(loaded.totalBytes(), saved.totalBytes());
    EXPECT_EQ(loaded.stampedCount(), saved.stampedCount());
    for (int group = 0; group < 3; ++group)
        EXPECT_EQ(loaded.entriesByGroup(group), saved.entriesByGroup(group));
    FileQueueEntry top;
    ASSERT_TRUE(loaded.GetTopEntry(top));
    EXPECT_EQ(top.priority, 100.0f);
    // The crawl goes on where it stopped: the same folders in the same order.
    const std::vector<std::u16string> order = CrawlOrderOf(saved);
    EXPECT_EQ(CrawlOrderOf(loaded), order);
    EXPECT_EQ(std::count(order.begin(), order.end(), u"C:\\data\\f1"), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), u"C:\\data\\f2\\new"), 1);
    // Only the state files are left in the folder.
    int names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++names;
    EXPECT_EQ(names, 2);
}

TEST(CrawlingState, UnreadableStateFilesLeaveTheQueueAsItWas) {
    testfiles::TemporaryFolder folder;
    NativeBackupQueueContainerTree good;
    FillSampleQueue(good, 50, 0);
    good.Save(folder.Wide("good.dat"));
    const std::string whole = testfiles::ReadWholeFile(folder.path() / "good.dat");
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a file record first", "c" + whole.substr(1)},
    };
    for (const Case& c : cases) {
        folder.Write("bad.dat", c.bytes);
        NativeBackupQueueContainerTree queue;
        queue.AddOrReplaceEntry(QueuedEntry(u"C:\\kept\\a.txt", 3, 9));
        EXPECT_FALSE(queue.Load(folder.Wide("bad.dat"))) << c.what;
        EXPECT_EQ(queue.EntryCount(), 1u) << c.what;
        EXPECT_EQ(queue.totalBytes(), 9) << c.what;
    }
    NativeBackupQueueContainerTree missing;
    EXPECT_FALSE(missing.Load(folder.Wide("absent.dat")));
}

TEST(CrawlingState, ASaveThatCannotBeWrittenWholeFailsAndKeepsTheOldFile) {
    testfiles::TemporaryFolder folder;
    NativeBackupQueueContainerTree small;
    FillSampleQueue(small, 3, 0);
    const std::u16string path = folder.Wide("state.dat");
    small.Save(path);
    const std::string before = testfiles::ReadWholeFile(folder.path() / "state.dat");

    NativeBackupQueueContainerTree large;
    FillSampleQueue(large, 3000, 1);
    // The disk fills up under the writer: the last buffer's flush fails.
    const int outcome = platform::RunWithFileSizeLimit(64 * 1024, [&] {
        try {
            large.Save(path);
        } catch (const QuillonException& failure) {
            return failure.GetMessage() == u"Error writing to file" ? 1 : 2;
        }
        return 0;
    });
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(testfiles::ReadWholeFile(folder.path() / "state.dat"), before);
    int names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++names;
    EXPECT_EQ(names, 1);
}

// A state file cut short anywhere loads nothing and leaves the queue as it was.
TEST(CrawlingState, EveryTruncationOfAStateFileIsRefusedAndKeepsTheQueue) {
    testfiles::TemporaryFolder folder;
    NativeBackupQueueContainerTree saved;
    // Entry 0 carries a checksum, so every kind of field is cut somewhere.
    FillSampleQueue(saved, 2, 0);
    const std::string whole = SavedQueueBytes(saved, folder);
    NativeBackupQueueContainerTree kept;
    FillSampleQueue(kept, 3, 1);
    const std::vector<std::u16string> keptOrder = QueueIndexOrder(kept);
    const std::filesystem::path file = folder.path() / "backupState_20.2.dat";
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        testfiles::WriteWholeFile(file, whole.substr(0, size));
        bool loaded = true;
        try {
            loaded = kept.Load(platform::ToWindowsPath(file));
        } catch (...) {
            FAIL() << "an exception escaped the load";
        }
        ASSERT_FALSE(loaded);
        ASSERT_EQ(QueueIndexOrder(kept), keptOrder);
    }
}

TEST(CrawlingState, ASaveKilledMidwayLeavesTheOldOrTheNewStateNeverABrokenOne) {
    testfiles::TemporaryFolder folder;
    NativeBackupQueueContainerTree first;
    NativeBackupQueueContainerTree second;
    FillSampleQueue(first, 4000, 0);
    FillSampleQueue(second, 4000, 1);
    const std::string firstBytes = SavedQueueBytes(first, folder);
    const std::string secondBytes = SavedQueueBytes(second, folder);
    ASSERT_NE(firstBytes, secondBytes);
    const std::u16string path = folder.Wide("backupState2_20.2.dat");
    first.Save(path);

    for (int delayMs : {0, 1, 2, 4, 8, 16}) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                second.Save(path);
                first.Save(path);
            }
        }
        ::close(ready[1]);
        char started = 0;
        (void)!::read(ready[0], &started, 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        NativeBackupQueueContainerTree loaded;
        ASSERT_TRUE(loaded.Load(path)) << delayMs;
        const std::string loadedBytes = SavedQueueBytes(loaded, folder);
        EXPECT_TRUE(loadedBytes == firstBytes || loadedBytes == secondBytes) << delayMs;
    }
}

// A folder of many files (searched through its index), with names at the longest a name may
// be that differ only after their eighth character or only in case, drained file by file,
// removed and queued again: every look-up through the folder found last answers for the
// folder as it is now.
TEST(CrawlingState, AFolderOfManyFilesRemovedAndQueuedAgainIsFoundAsItIsNow) {
    NativeBackupQueueContainerTree queue;
    std::vector<std::u16string> paths;
    for (int i = 0; i < 40; ++i) {
        std::u16string name = u"abcdefgh" + SampleNumber(i);
        name.resize(255, u'x');
        paths.push_back(u"C:\\q\\" + name);
        paths.push_back(u"C:\\q\\ABCDEFGH" + SampleNumber(i));
        paths.push_back(u"C:\\q\\abcdefgh" + SampleNumber(i));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const std::u16string& path : paths)
            queue.AddOrReplaceEntry(QueuedEntry(path, static_cast<float>(round)));
        ASSERT_EQ(queue.EntryCount(), paths.size());
        for (const std::u16string& path : paths) {
            FileQueueEntry found;
            ASSERT_TRUE(queue.GetEntry(path, found));
            EXPECT_EQ(found.GetPath(), path);
        }
        for (std::size_t at = 0; at < paths.size(); at += 2)
            queue.RemoveFileEntry(paths[at]);
        EXPECT_FALSE(queue.Contains(paths[0]));
        EXPECT_TRUE(queue.Contains(paths[1]));
        EXPECT_EQ(queue.EntryCount(), paths.size() / 2);
        queue.RemoveDirectory(u"C:\\q");
        EXPECT_FALSE(queue.Contains(paths[1]));
        EXPECT_EQ(queue.EntryCount(), 0u);
        EXPECT_EQ(QueueIndexOrder(queue).size(), 0u);
    }
}

// Queued through the call that stores new files, a file already waiting is stored anew:
// one entry, counted once, gone with one removal.
TEST(CrawlingState, AFileStoredAsNewTwiceIsQueuedOnceAndGoesWithOneRemoval) {
    NativeBackupQueueContainerTree queue;
    queue.AddEntry(QueuedEntry(u"C:\\a\\x.doc", 4, 10, 1));
    queue.AddEntry(QueuedEntry(u"C:\\a\\x.doc", 6, 30, 2));
    queue.AddEntry(QueuedEntry(u"C:\\a\\y.doc", 5, 1));
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\a\\x.doc", u"C:\\a\\y.doc"}));
    EXPECT_EQ(queue.EntryCount(), 2u);
    EXPECT_EQ(queue.totalBytes(), 31);
    EXPECT_EQ(queue.stampedCount(), 1);
    EXPECT_EQ(queue.entriesByGroup(0), 2);
    FileQueueEntry entry;
    ASSERT_TRUE(queue.GetEntry(u"C:\\a\\x.doc", entry));
    EXPECT_EQ(entry.fileSize, 30);

    queue.RemoveFileEntry(u"C:\\a\\x.doc");
    EXPECT_EQ(QueueIndexOrder(queue), std::vector<std::u16string>{u"C:\\a\\y.doc"});
    EXPECT_EQ(queue.totalBytes(), 1);
    EXPECT_EQ(queue.stampedCount(), 0);
    queue.RemoveFileEntry(u"C:\\a\\y.doc");
    EXPECT_FALSE(queue.GetTopEntry(entry));
    EXPECT_EQ(queue.EntryCount(), 0u);
}

// The look-up that stores a missing file: a waiting file is copied out and left as it is,
// a missing one stored from what `make` gives, a folder at the path takes nothing, and a
// `make` that fails leaves no file behind.
TEST(CrawlingState, FindingOrAddingAFileStoresOnlyWhatIsMissing) {
    NativeBackupQueueContainerTree queue;
    queue.AddEntry(QueuedEntry(u"C:\\a\\x.doc", 4, 10, 1));
    queue.AddDirectory(u"C:\\a\\sub", false, false);
    int made = 0;
    const auto make = [&] {
        ++made;
        return QueuedEntry({}, 7, 20);
    };
    FileQueueEntry found;
    EXPECT_TRUE(queue.FindOrAddEntry(u"C:\\a\\x.doc", found, make));
    EXPECT_EQ(found.GetPath(), u"C:\\a\\x.doc");
    EXPECT_EQ(found.fileSize, 10);
    EXPECT_FALSE(queue.FindOrAddEntry(u"C:\\a\\sub", found, make));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(queue.EntryCount(), 1u);

    EXPECT_FALSE(queue.FindOrAddEntry(u"C:\\a\\y.doc", found, make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(QueueIndexOrder(queue), (std::vector<std::u16string>{u"C:\\a\\y.doc", u"C:\\a\\x.doc"}));
    EXPECT_EQ(queue.totalBytes(), 30);
    EXPECT_EQ(queue.entriesByGroup(0), 2);
    EXPECT_TRUE(queue.FindOrAddEntry(u"C:\\a\\y.doc", found, make));
    EXPECT_EQ(found.fileSize, 20);
    EXPECT_EQ(made, 1);

    EXPECT_THROW(queue.FindOrAddEntry(u"C:\\a\\z.doc", found,
                                      []() -> FileQueueEntry { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_FALSE(queue.Contains(u"C:\\a\\z.doc"));
    EXPECT_EQ(queue.EntryCount(), 2u);
    EXPECT_FALSE(queue.FindOrAddEntry(u"C:\\a\\z.doc", found, make));
    EXPECT_EQ(queue.EntryCount(), 3u);
    EXPECT_EQ(queue.totalBytes(), 50);
}

// Thousands of files over a few priorities, many equal, taken from the top one by one as
// the dispatchers take them, some removed from the middle on the way; then the emptied
// queue is filled again, and once more after a Clear: each time the files come in priority
// order, equals in the order they were stored, and nothing comes twice.
TEST(CrawlingState, AQueueDrainedFromTheTopAndFilledAgainHandsOutEveryFileInPriorityOrder) {
    NativeBackupQueueContainerTree queue;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<float, std::u16string>> stored;
        for (int i = 0; i < 3000; ++i) {
            const float priority = static_cast<float>((i * 7919 + round * 13) % 9) / 4;
            stored.emplace_back(priority, u"C:\\d" + SampleNumber(i % 17) + u"\\f" + SampleNumber(i) + u".txt");
            if (i % 2 == 0)
                queue.AddEntry(QueuedEntry(stored.back().second, priority));
            else
                queue.AddOrReplaceEntry(QueuedEntry(stored.back().second, priority));
        }
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto& left, const auto& right) { return left.first > right.first; });
        ASSERT_EQ(queue.EntryCount(), stored.size());
        std::vector<std::u16string> expected;
        std::vector<std::u16string> taken;
        FileQueueEntry top;
        std::vector<bool> removed(stored.size(), false);
        for (std::size_t at = 0; at < stored.size(); ++at) {
            // Now and then a file further down goes from the middle before its turn.
            if (at % 5 == 0 && at + 100 < stored.size()) {
                queue.RemoveFileEntry(stored[at + 100].second);
                removed[at + 100] = true;
            }
            if (removed[at])
                continue;
            expected.push_back(stored[at].second);
            ASSERT_TRUE(queue.GetTopEntry(top));
            taken.push_back(top.GetPath());
            queue.RemoveFileEntry(top.GetPath());
        }
        EXPECT_EQ(taken, expected);
        EXPECT_FALSE(queue.GetTopEntry(top));
        EXPECT_FALSE(queue.GetLastEntry(top));
        EXPECT_EQ(queue.EntryCount(), 0u);
        EXPECT_EQ(queue.totalBytes(), 0);
        if (round == 1) {
            queue.AddEntry(QueuedEntry(u"C:\\gone.txt", 1));
            queue.Clear();
        }
    }
}


// The crawl goes on past folders whose files all went (a short list and a long one with
// gaps), past files that hold folders, and from a folder taken away while it stood in it.
TEST(CrawlingState, TheCrawlFindsTheNextFolderPastEmptiedFoldersAndFromAFolderTakenAway) {
    const auto named = [](const char16_t* folder, int i) {
        return std::u16string(folder) + platform::Utf8ToUtf16(std::to_string(i));
    };
    NativeBackupQueueContainerTree queue;
    queue.AddDirectories({u"C:\\d\\short", u"C:\\d\\long", u"C:\\d\\file\\below\\deep",
                          u"C:\\d\\gone\\inner", u"C:\\d\\z"},
                         false, false);
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\short\\only.txt", 1));
    for (int i = 0; i < 200; ++i)
        queue.AddOrReplaceEntry(QueuedEntry(named(u"C:\\d\\long\\f", i), 1));
    queue.AddDirectories({u"C:\\d\\long\\last"}, false, false);
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\held", 1));
    queue.AddDirectories({u"C:\\d\\held\\below"}, false, false);
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\held2", 1));
    queue.AddDirectories({u"C:\\d\\held2\\below"}, false, false);

    const auto order = CrawlAll(queue, [&](const std::u16string& path) {
        if (path == u"C:\\d\\short") {
            queue.RemoveFileEntry(u"C:\\d\\short\\only.txt");
            for (int i = 0; i < 150; ++i)
                queue.RemoveFileEntry(named(u"C:\\d\\long\\f", i));
        }
        // The folder the crawl stands in goes, with a folder below it; the file that
        // holds a folder goes with it while the crawl stands there.
        if (path == u"C:\\d\\gone\\inner")
            queue.RemoveDirectory(u"C:\\d\\gone");
        if (path == u"C:\\d\\held\\below")
            queue.RemoveFileEntry(u"C:\\d\\held");
    });
    EXPECT_EQ(order, (std::vector<std::u16string>{
                         u"C:\\d\\short", u"C:\\d\\long", u"C:\\d\\long\\last",
                         u"C:\\d\\file\\below\\deep", u"C:\\d\\gone\\inner", u"C:\\d\\z",
                         u"C:\\d\\held\\below", u"C:\\d\\held2\\below"}));
    EXPECT_EQ(queue.EntryCount(), 51u);
    EXPECT_FALSE(queue.Contains(u"C:\\d\\held"));
    EXPECT_TRUE(queue.Contains(u"C:\\d\\held2"));
}

// Names placed by the folder placed last hold units one of whose bytes is the separator's,
// or real separators: each is found where a walk from the top finds it, and kept apart.
TEST(CrawlingState, NamesWithSeparatorBytesOrSeparatorsArePlacedAsAWalkFromTheTopPlacesThem) {
    const std::u16string names[] = {
        u"\u5C4B.txt", u"\u015C.txt", u"\u5C5C", u"a\u5C00b", u"\uFF3C.txt",
        u"sub\\x.txt", u"sub\\\\y.txt", u"\\lead.txt",
    };
    NativeBackupQueueContainerTree queue;
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\first.txt", 1));
    for (const auto& name : names) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\first.txt", 1));
        queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\" + name, 2));
        FileQueueEntry found;
        ASSERT_TRUE(queue.GetEntry(u"C:\\d\\" + name, found));
        EXPECT_EQ(found.priority, 2);
    }
    // A path that is the start of the last folder's, or differs from it in case only.
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\dd\\x.txt", 3));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\d\\x.txt", 3));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\D\\x.txt", 4));
    queue.AddOrReplaceEntry(QueuedEntry(u"C:\\dd", 5));
    FileQueueEntry found;
    ASSERT_TRUE(queue.GetEntry(u"C:\\d\\x.txt", found));
    EXPECT_EQ(found.priority, 3);
    ASSERT_TRUE(queue.GetEntry(u"C:\\D\\x.txt", found));
    EXPECT_EQ(found.priority, 4);
    EXPECT_FALSE(queue.Contains(u"C:\\d"));
    // What a walk from the top finds, taken apart and made again in a fresh queue.
    NativeBackupQueueContainerTree walked;
    queue.ForEachEntry([&](const FileQueueEntry& entry) { walked.AddOrReplaceEntry(entry); });
    EXPECT_EQ(QueueIndexOrder(walked).size(), queue.EntryCount());
    for (const auto& path : QueueIndexOrder(queue)) {
        SCOPED_TRACE(platform::Utf16ToUtf8(path));
        EXPECT_TRUE(walked.Contains(path));
    }
}

// A random run of stores, replacements, removals, scalings and clearings: the index hands
// out what a plain model of it holds, highest priority first and equal ones as stored.
TEST(CrawlingState, TheIndexFollowsAModelThroughRandomStoresRemovalsAndPriorityChanges) {
    struct Modelled {
        float priority;
        std::uint64_t order;
    };
    std::mt19937 random(20261219);
    NativeBackupQueueContainerTree queue;
    std::map<std::u16string, Modelled> model;
    std::uint64_t next = 0;
    const auto pathOf = [](unsigned folder, unsigned file) {
        return u"C:\\q\\" + platform::Utf8ToUtf16(std::to_string(folder)) + u"\\f" +
               platform::Utf8ToUtf16(std::to_string(file)) + (file % 3 == 0 ? u".doc" : u".txt");
    };
    const auto inOrder = [&model] {
        std::vector<std::pair<Modelled, std::u16string>> sorted;
        for (const auto& [each, modelled] : model)
            sorted.push_back({modelled, each});
        std::sort(sorted.begin(), sorted.end(), [](const auto& left, const auto& right) {
            if (left.first.priority != right.first.priority)
                return left.first.priority > right.first.priority;
            return left.first.order < right.first.order;
        });
        std::vector<std::u16string> paths;
        for (const auto& each : sorted)
            paths.push_back(each.second);
        return paths;
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned what = random() % 100;
        const std::u16string path = pathOf(random() % 4, random() % 30);
        const float priority = static_cast<float>(random() % 3);
        if (what < 45) {
            queue.AddOrReplaceEntry(QueuedEntry(path, priority));
            auto found = model.find(path);
            if (found == model.end() || found->second.priority != priority)
                model[path] = {priority, next++};
        } else if (what < 60) {
            queue.AddEntry(QueuedEntry(path, priority));
            model[path] = {priority, next++};
        } else if (what < 85) {
            queue.RemoveFileEntry(path);
            model.erase(path);
        } else if (what < 93) {
            const std::u16string folder = path.substr(0, path.rfind(u'\\'));
            queue.RemoveDirectory(folder);
            std::erase_if(model, [&](const auto& each) { return each.first.starts_with(folder + u"\\"); });
        } else if (what < 98) {
            // Every file comes back in the order it held before, numbered anew.
            queue.ScaleExtensionPriority(u"doc", 0.5);
            for (const auto& each : inOrder()) {
                Modelled& modelled = model[each];
                if (each.ends_with(u".doc"))
                    modelled.priority = static_cast<float>(modelled.priority * 0.5);
                modelled.order = next++;
            }
        } else {
            queue.Clear();
            model.clear();
        }
        const std::vector<std::u16string> expected = inOrder();
        ASSERT_EQ(QueueIndexOrder(queue), expected) << "step " << step << " kind " << what;
        // A walk from entry to entry meets the same files, and a file stands among the
        // first few exactly where the order puts it.
        std::vector<std::u16string> walked;
        FileQueueEntry entry;
        FileQueueEntry next;
        for (bool more = queue.GetTopEntry(entry); more; std::swap(entry, next)) {
            walked.push_back(entry.GetPath());
            more = queue.GetEntryAfter(entry, next);
        }
        ASSERT_EQ(walked, expected) << "step " << step;
        const std::u16string asked = pathOf(random() % 4, random() % 30);
        const std::size_t count = random() % 12;
        const auto place = std::find(expected.begin(), expected.end(), asked);
        ASSERT_EQ(queue.IsAmongFirst(asked, count),
                  place != expected.end() && static_cast<std::size_t>(place - expected.begin()) < count)
            << "step " << step;
    }
}

// Priorities a damaged state file or a scaling by zero or infinity can bring (NaN, both
// zeros, infinities) keep a total order: a NaN stands after every number, files of one
// priority (the zeros being one) in the order they were indexed. The index also follows a
// rebuild, a save and load, files queued below a file and files found or added. Half the
// changes run out of memory at one of their first allocations: such a change leaves the
// queue, its index and its tree as they were.
std::string QueueAndTreeSnapshot(NativeBackupQueueContainerTree& queue);

TEST(CrawlingState, TheIndexFollowsAModelThroughSpecialPrioritiesRebuildsReloadsFilesBelowFilesAndFailures) {
    struct Modelled {
        float priority;
        std::uint64_t order;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> priorities = {nan, -0.0f, 0.0f, infinity, -infinity, 1, 2, -1};
    const testfiles::TemporaryFolder folder;
    const std::u16string stateFile = platform::ToWindowsPath(folder.path() / "state.dat");
    std::mt19937 random(20261220);
    NativeBackupQueueContainerTree queue;
    std::map<std::u16string, Modelled> model;
    std::uint64_t next = 0;
    const auto before = [](const Modelled& left, const Modelled& right) {
        if (left.priority > right.priority)
            return true;
        if (left.priority < right.priority)
            return false;
        const bool leftNumber = !std::isnan(left.priority);
        const bool rightNumber = !std::isnan(right.priority);
        if (leftNumber != rightNumber)
            return leftNumber;
        return left.order < right.order;
    };
    const auto inOrder = [&] {
        std::vector<std::pair<Modelled, std::u16string>> sorted;
        for (const auto& [each, modelled] : model)
            sorted.push_back({modelled, each});
        std::sort(sorted.begin(), sorted.end(),
                  [&](const auto& left, const auto& right) { return before(left.first, right.first); });
        std::vector<std::u16string> paths;
        for (const auto& each : sorted)
            paths.push_back(each.second);
        return paths;
    };
    const auto renumberInWalkOrder = [&] {
        queue.ForEachEntry([&](const FileQueueEntry& entry) { model.at(entry.GetPath()).order = next++; });
    };
    const auto eraseWithBelow = [&](const std::u16string& path) {
        model.erase(path);
        std::erase_if(model, [&](const auto& each) { return each.first.starts_with(path + u"\\"); });
    };
    // Whether the change was made; the model follows only one that was.
    const auto made = [&](const std::function<void()>& change) {
        const bool failing = random() % 2 == 0;
        const auto succeeding = static_cast<long>(random() % 24);
        const std::string before = QueueAndTreeSnapshot(queue);
        try {
            std::optional<FailingAllocation> failure;
            if (failing)
                failure.emplace(succeeding);
            change();
            return true;
        } catch (const std::bad_alloc&) {
            EXPECT_EQ(QueueAndTreeSnapshot(queue), before);
            return false;
        }
    };
    for (int step = 0; step < 5000; ++step) {
        const unsigned what = random() % 100;
        std::u16string path = u"C:\\q\\" + platform::Utf8ToUtf16(std::to_string(random() % 3)) + u"\\f" +
                              platform::Utf8ToUtf16(std::to_string(random() % 12)) + u".doc";
        // Below a queued file only: a file queued there first would make a folder of its name.
        if (random() % 4 == 0 && model.contains(path))
            path += u"\\x" + platform::Utf8ToUtf16(std::to_string(random() % 3));
        const float priority = priorities[random() % priorities.size()];
        if (what < 35) {
            if (!made([&] { queue.AddOrReplaceEntry(QueuedEntry(path, priority)); }))
                continue;
            auto found = model.find(path);
            if (found == model.end() || found->second.priority != priority)
                model[path] = {priority, next++};
            else
                found->second.priority = priority;
        } else if (what < 50) {
            if (!made([&] { queue.AddEntry(QueuedEntry(path, priority)); }))
                continue;
            model[path] = {priority, next++};
        } else if (what < 58) {
            FileQueueEntry stored;
            bool found = false;
            if (!made([&] { found = queue.FindOrAddEntry(path, stored, [&] { return QueuedEntry(path, priority); }); }))
                continue;
            ASSERT_EQ(found, model.contains(path)) << "step " << step;
            if (!found)
                model[path] = {priority, next++};
        } else if (what < 78) {
            if (!made([&] { queue.RemoveFileEntry(path); }))
                continue;
            if (model.contains(path))
                eraseWithBelow(path);
        } else if (what < 84) {
            const std::u16string parent = path.substr(0, path.rfind(u'\\'));
            if (!made([&] { queue.RemoveDirectory(parent); }))
                continue;
            eraseWithBelow(parent);
        } else if (what < 89) {
            const double factor = random() % 2 ? 0.0 : -infinity;
            const std::vector<std::u16string> order = inOrder();
            if (!made([&] { queue.ScaleExtensionPriority(u"doc", factor); }))
                continue;
            for (const auto& each : order) {
                Modelled& modelled = model[each];
                if (each.ends_with(u".doc"))
                    modelled.priority = static_cast<float>(modelled.priority * factor);
                modelled.order = next++;
            }
        } else if (what < 94) {
            if (!made([&] { queue.RebuildIndex(); }))
                continue;
            renumberInWalkOrder();
        } else if (what < 97) {
            queue.Save(stateFile);
            if (!made([&] { ASSERT_TRUE(queue.Load(stateFile)); }))
                continue;
            renumberInWalkOrder();
        } else if (what < 98) {
            if (!made([&] { queue.Clear(); }))
                continue;
            model.clear();
        }
        const std::vector<std::u16string> expected = inOrder();
        ASSERT_EQ(QueueIndexOrder(queue), expected) << "step " << step << " kind " << what;
        ASSERT_EQ(queue.EntryCount(), model.size());
        std::size_t files = 0;
        queue.ForEachEntry([&](const FileQueueEntry&) { ++files; });
        ASSERT_EQ(files, model.size()) << "step " << step << ": a file in the tree outside the index";
        FileQueueEntry last;
        ASSERT_EQ(queue.GetLastEntry(last), !expected.empty());
        if (!expected.empty()) {
            ASSERT_EQ(last.GetPath(), expected.back()) << "step " << step;
        }
    }
}

// What a user of the queue sees: the entries in index order with every stored value, and
// the counts.
std::string QueueSnapshot(NativeBackupQueueContainerTree& queue) {
    std::string text;
    FileQueueEntry entry;
    for (std::uint64_t i = 0; queue.GetEntryAt(i, entry); ++i)
        text += platform::Utf16ToUtf8(entry.GetPath()) + " " + std::to_string(entry.priority) + " " +
                (entry.checksum ? platform::Utf16ToUtf8(*entry.checksum) : "-") + " " +
                std::to_string(entry.fileSize) + " " + std::to_string(entry.queuedTime) + " " +
                std::to_string(entry.flags) + "\n";
    text += "count " + std::to_string(queue.EntryCount()) + " stamped " + std::to_string(queue.stampedCount()) +
            " bytes " + std::to_string(queue.totalBytes());
    for (int group = 0; group < 3; ++group)
        text += " " + std::to_string(queue.entriesByGroup(group)) + "/" + std::to_string(queue.stampedByGroup(group));
    return text;
}

// The same with every file of the tree, and every node a lookup from the top misses: a file
// left behind without its entry, or a node its folder's name index lost, is seen. (Folders
// made on the way of a store that failed may stay: the store made again needs them.)
std::string QueueAndTreeSnapshot(NativeBackupQueueContainerTree& queue) {
    std::string text = QueueSnapshot(queue) + "\ntree";
    queue.WithRoot([&](PathNodeDirectory& root) {
        const std::function<void(PathNode*)> list = [&](PathNode* node) {
            for (std::size_t i = 0; i < node->ChildCount(); ++i) {
                PathNode* child = node->ChildAt(i);
                const std::u16string path = PathNode::GetFullPath(child);
                const bool found = PathNode::FindPath(&root, path) == child;
                if (child->AsFile() || !found)
                    text += " " + platform::Utf16ToUtf8(path) + (found ? "" : " (not found)");
                list(child);
            }
        };
        list(&root);
    });
    return text;
}

using QueueAction = std::function<void(NativeBackupQueueContainerTree&)>;

// Runs `change` on a filled queue with each of its allocations failing in turn, until none
// fails: a failure leaves the queue as it was, and the change made again then leaves it as
// the change does when nothing fails, in its index and its tree; `afterwards` then runs on it.
void ExpectAnyFailingAllocationToLeaveTheQueue(const QueueAction& fill, const QueueAction& change,
                                               const QueueAction& afterwards = {}) {
    NativeBackupQueueContainerTree expected;
    fill(expected);
    change(expected);
    const std::string after = QueueAndTreeSnapshot(expected);
    bool failed = true;
    for (long succeeding = 0; failed && succeeding < 400; ++succeeding) {
        SCOPED_TRACE(succeeding);
        NativeBackupQueueContainerTree queue;
        fill(queue);
        const std::string before = QueueAndTreeSnapshot(queue);
        try {
            const FailingAllocation failing(succeeding);
            change(queue);
            failed = false;
        } catch (const std::bad_alloc&) {
        }
        if (failed) {
            ASSERT_EQ(QueueAndTreeSnapshot(queue), before);
            change(queue);
        }
        ASSERT_EQ(QueueAndTreeSnapshot(queue), after);
        if (afterwards)
            afterwards(queue);
    }
    EXPECT_FALSE(failed);
}

// Memory running out at any allocation of a store (a node, its name, the copy of the
// checksum) leaves the queue as it was, and the same store made again then does what it
// does when nothing fails: no file stays in the tree outside the index, no count moves.
TEST(CrawlingState, AStoreThatRunsOutOfMemoryAnywhereLeavesTheQueueAsItWas) {
    const auto withChecksum = [](std::u16string path, float priority, std::int64_t size, std::uint64_t queued) {
        FileQueueEntry entry = QueuedEntry(std::move(path), priority, size, queued);
        entry.checksum = std::make_unique<std::u16string>(u"checksum-long-enough-to-allocate-" + entry.GetPath());
        return entry;
    };
    const auto fill = [&](NativeBackupQueueContainerTree& queue) {
        queue.AddEntry(withChecksum(u"C:\\a\\1.doc", 5, 10, 0));
        queue.AddEntry(withChecksum(u"C:\\a\\2.jpg", 7, 20, 3));
        queue.AddEntry(withChecksum(u"C:\\a\\3.txt", 5, 30, 0));
    };
    struct Case {
        const char* name;
        std::function<void(NativeBackupQueueContainerTree&)> store;
    };
    const std::vector<Case> cases = {
        {"new file at the priority queued last",
         [&](auto& queue) { queue.AddEntry(withChecksum(u"C:\\a\\4.doc", 5, 40, 9)); }},
        {"new file in new folders",
         [&](auto& queue) { queue.AddEntry(withChecksum(u"C:\\b\\c\\4.doc", 6, 40, 9)); }},
        {"queued file stored anew",
         [&](auto& queue) { queue.AddEntry(withChecksum(u"C:\\a\\2.jpg", 5, 50, 0)); }},
        {"new file added or replaced",
         [&](auto& queue) { queue.AddOrReplaceEntry(withChecksum(u"C:\\a\\4.doc", 1, 40, 9)); }},
        {"queued file replaced at its priority",
         [&](auto& queue) { queue.AddOrReplaceEntry(withChecksum(u"C:\\a\\1.doc", 5, 60, 9)); }},
        {"queued file replaced at another priority",
         [&](auto& queue) { queue.AddOrReplaceEntry(withChecksum(u"C:\\a\\3.txt", 9, 70, 9)); }},
        {"new file found or added",
         [&](auto& queue) {
             FileQueueEntry stored;
             queue.FindOrAddEntry(u"C:\\a\\5.doc", stored, [&] { return withChecksum(u"C:\\a\\5.doc", 5, 80, 9); });
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ExpectAnyFailingAllocationToLeaveTheQueue(fill, each.store);
    }
}

// The same where the store makes a folder's name index or makes it grow: a child placed in
// its folder's list before the index runs out of memory would stay behind, unseen by a
// lookup, a file in it without its entry, and a folder made twice when queued again.
TEST(CrawlingState, AStoreThatRunsOutOfMemoryWhileAFoldersNameIndexIsMadeLeavesTheQueueAsItWas) {
    const auto fill = [](NativeBackupQueueContainerTree& queue) {
        for (int i = 0; i < 16; ++i) {
            if (i < 7)
                queue.AddEntry(QueuedEntry(u"C:\\seven\\f" + SampleNumber(i), 5, i));
            queue.AddEntry(QueuedEntry(u"C:\\sixteen\\f" + SampleNumber(i), 5, i));
        }
    };
    struct Case {
        const char* name;
        std::function<void(NativeBackupQueueContainerTree&)> store;
    };
    const std::vector<Case> cases = {
        {"file that makes the index", [](auto& queue) { queue.AddEntry(QueuedEntry(u"C:\\seven\\new", 5)); }},
        {"file that grows the index",
         [](auto& queue) { queue.AddOrReplaceEntry(QueuedEntry(u"C:\\sixteen\\new", 1)); }},
        {"folder that grows the index", [](auto& queue) { queue.AddEntry(QueuedEntry(u"C:\\sixteen\\d\\new", 9)); }},
        {"folder to crawl that makes the index",
         [](auto& queue) { queue.AddDirectories({u"C:\\seven\\d\\e"}, false, false); }},
        {"file found or added that grows the index",
         [](auto& queue) {
             FileQueueEntry stored;
             queue.FindOrAddEntry(u"C:\\sixteen\\new", stored, [] { return QueuedEntry(u"C:\\sixteen\\new", 2); });
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ExpectAnyFailingAllocationToLeaveTheQueue(fill, each.store);
    }
}

// Memory running out at any allocation of a removal, a rebuild of the index, a scaling of
// an extension's priorities, a load or a clearing leaves the queue as it was, every file in the index
// and counted: a file left out of the index, or still marked as in it, would be lost to the
// backup or break the index when it goes.
TEST(CrawlingState, ARemovalRebuildScalingOrLoadThatRunsOutOfMemoryLeavesTheQueueAsItWas) {
    const testfiles::TemporaryFolder folder;
    const std::u16string stateFile = platform::ToWindowsPath(folder.path() / "state.dat");
    const auto fill = [](NativeBackupQueueContainerTree& queue) {
        for (int i = 0; i < 12; ++i)
            queue.AddEntry(QueuedEntry(u"C:\\d" + SampleNumber(i % 3) + u"\\file" + SampleNumber(i) +
                                           (i % 2 ? u".doc" : u".jpg"),
                                       static_cast<float>(i % 4), 10 + i, i % 3 == 0 ? 5 : 0));
    };
    {
        NativeBackupQueueContainerTree queue;
        fill(queue);
        queue.Save(stateFile);
    }
    struct Case {
        const char* name;
        std::function<void(NativeBackupQueueContainerTree&)> change;
    };
    const std::vector<Case> cases = {
        {"folder removed", [](auto& queue) { queue.RemoveDirectory(u"C:\\d1"); }},
        {"file removed", [](auto& queue) { queue.RemoveFileEntry(u"C:\\d2\\file5.doc"); }},
        {"index rebuilt", [](auto& queue) { queue.RebuildIndex(); }},
        {"extension scaled", [](auto& queue) { queue.ScaleExtensionPriority(u"DOC", 0.5); }},
        {"state loaded", [&](auto& queue) { ASSERT_TRUE(queue.Load(stateFile)); }},
        {"queue cleared", [](auto& queue) { queue.Clear(); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ExpectAnyFailingAllocationToLeaveTheQueue(fill, each.change, [](auto& queue) {
            // Every file goes again without harm to the index.
            for (const char16_t* folder : {u"C:\\d0", u"C:\\d1", u"C:\\d2"})
                queue.RemoveDirectory(folder);
            ASSERT_EQ(queue.EntryCount(), 0u);
        });
    }
}

// A rebuild and a removal count each file by its name alone: the same groups as the stores
// counted by the whole path, whatever dots the folders hold or the name lacks.
TEST(CrawlingState, ARebuildAndARemovalCountEveryKindOfNameAsItsStoreCountedIt) {
    const std::vector<std::u16string> paths = {
        u"C:\\a.doc\\README", u"C:\\a.jpg\\b.txt", u"C:\\x\\.doc", u"C:\\x\\photo.JPG", u"C:\\x\\y.mp3",
        u"C:\\x.mp3", u"\\\\server\\share\\w.docx", u"C:\\x\\noext", u"C:\\x\\trailing.", u"C:\\d.pdf\\e.f\\g"};
    NativeBackupQueueContainerTree queue;
    for (std::size_t i = 0; i < paths.size(); ++i)
        queue.AddOrReplaceEntry(QueuedEntry(paths[i], 1, static_cast<std::int64_t>(i), i % 2 ? 7 : 0));
    // A rebuild orders files of one priority as the tree holds them: only the counts compare.
    const auto counts = [&queue] {
        const std::string snapshot = QueueSnapshot(queue);
        return snapshot.substr(snapshot.rfind("count"));
    };
    const std::string stored = counts();
    queue.RebuildIndex();
    EXPECT_EQ(counts(), stored);
    for (const std::u16string& path : paths) {
        NativeBackupQueueContainerTree alone;
        alone.AddOrReplaceEntry(QueuedEntry(path, 1, 5, 7));
        alone.RemoveDirectory(path);
        EXPECT_EQ(QueueSnapshot(alone), "count 0 stamped 0 bytes 0 0/0 0/0 0/0") << platform::Utf16ToUtf8(path);
    }
}

// A file stored or removed by a path spelt with a separator at its end or doubled (as a
// peer may send it) is counted by the name its node holds: the counts come back to nothing
// when it goes, and a rebuild counts it as its store did.
TEST(CrawlingState, AFileStoredOrRemovedByAPathWithStraySeparatorsIsCountedByItsName) {
    struct Case {
        const char16_t* stored;
        const char16_t* removed;
    };
    const std::vector<Case> cases = {
        {u"C:\\x\\photo.jpg", u"C:\\x\\photo.jpg\\"},
        {u"C:\\x\\photo.jpg\\", u"C:\\x\\photo.jpg"},
        {u"C:\\x\\\\report.doc\\", u"C:\\x\\report.doc"},
        {u"C:\\x\\report.doc", u"C:\\x\\\\report.doc\\\\"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(each.stored) + " " + platform::Utf16ToUtf8(each.removed));
        for (int way = 0; way < 3; ++way) {
            NativeBackupQueueContainerTree queue;
            const FileQueueEntry entry = QueuedEntry(each.stored, 1, 5, 7);
            if (way == 0)
                queue.AddEntry(entry);
            else if (way == 1)
                queue.AddOrReplaceEntry(entry);
            else {
                FileQueueEntry stored;
                queue.FindOrAddEntry(each.stored, stored, [&] { return QueuedEntry(each.stored, 1, 5, 7); });
            }
            const std::string counted = QueueSnapshot(queue);
            queue.RebuildIndex();
            EXPECT_EQ(QueueSnapshot(queue), counted) << way;
            queue.RemoveFileEntry(each.removed);
            EXPECT_EQ(QueueSnapshot(queue), "count 0 stamped 0 bytes 0 0/0 0/0 0/0") << way;
        }
    }
}

} // namespace
} // namespace tvn::crawler
