#include "kessaro_crawler/crawler/crawling_state.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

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
    std::vector<std::u16string> order;
    for (;;) {
        queue.GetNextDirectoryToCrawl(path, forced);
        if (path.empty())
            break;
        order.push_back(path);
        if (path == u"C:\\data")
            queue.AddDirectories({u"C:\\data\\a", u"C:\\data\\b"}, false, false);
        if (path == u"C:\\data\\a")
            queue.AddDirectories({u"C:\\data\\a\\deep"}, false, false);
        queue.MarkDirectoryCrawled(path);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\data", u"C:\\data\\a", u"C:\\data\\a\\deep",
                                                  u"C:\\data\\b"}));
    EXPECT_TRUE(queue.HasForcedNode(u"C:\\data"));
    EXPECT_FALSE(queue.HasForcedNode(u"C:\\data\\b"));

    queue.AddDirectory(u"C:\\data", false, true);
    queue.GetNextDirectoryToCrawl(path, forced);
    EXPECT_EQ(path, u"C:\\data");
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
    auto* other = PathNode::InsertPath(loaded.get(), u"C:\\y\\b.txt", files)->AsFile();
    other->entry.priority = 8;
    other->entry.fileSize = 2;
    queue.AdoptLoadedTree(std::move(loaded));

    FileQueueEntry entry;
    ASSERT_TRUE(queue.GetEntry(u"C:\\x\\a.txt", entry));
    EXPECT_EQ(entry.fileSize, 111);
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

} // namespace
} // namespace tvn::crawler
