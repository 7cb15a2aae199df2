// A whole-tree walk reads its files' statuses on threads of its own: stopped, thrown out of
// or refused descriptors, it leaves none of them behind and the next walk gives the whole tree.

#include "tessaro/adaptors/files/file_db.h"

#include "platform/files/test_support/child_process.h"
#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "testing/files/process_threads.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::ThreadsOfThisProcess;
using tvn::testfiles::ThreadsOfThisProcessSettledAt;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

// Answers "go on" to the first stop queries, then stops the walk or throws out of it.
class WalkBreakingProgress : public ScriptedProgress {
public:
    WalkBreakingProgress(int queries, bool throws) : left_(queries), throws_(throws) {}
    bool IsCancelled() override {
        if (left_-- > 0)
            return false;
        threadsAtTheBreak = ThreadsOfThisProcess();
        if (throws_)
            throw std::runtime_error("thrown from a visit");
        return true;
    }

    int threadsAtTheBreak = 0;

private:
    int left_;
    bool throws_;
};

std::vector<std::u16string> WalkedIds(CFileDB& source, int* result) {
    SuperItemList walked;
    *result = source.rGetItemList(walked, u"D:\\Data", kDetailIdentity,
                                  tvnItem::kKindFolder | tvnItem::kKindFile);
    std::vector<std::u16string> ids;
    for (const tvnItem::CSuperItem& item : walked)
        ids.push_back(item.GetId());
    return ids;
}

TEST(FileTreeWalkThreads, AWalkStoppedOrThrownOutOfLeavesNoThreadAndTheNextOneIsWhole) {
    filetree_test::StickTree stick;
    const fs::path data = stick.OnStick("Data");
    for (int i = 0; i < 2500; ++i)
        WriteWholeFile(data / "Big" / ("f" + std::to_string(i) + ".txt"), "x");
    // 255 bytes, the longest name a folder takes, and one that is not UTF-8.
    WriteWholeFile(data / "Big" / (std::string(251, 'n') + ".txt"), "long");
    WriteWholeFile(data / "Big" / "\xff\xfe.txt", "not UTF-8");
    WriteWholeFile(data / "Small/s.txt", "s");
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const int before = ThreadsOfThisProcess();
    int result = -1;
    const std::vector<std::u16string> whole = WalkedIds(source, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(whole.size(), 2 + 2502u + 1u);
    EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
    struct Case {
        int queries;
        bool throws;
    };
    for (const Case& c : {Case{3, false}, Case{1500, false}, Case{3, true}, Case{1500, true}}) {
        SCOPED_TRACE(testing::Message() << c.queries << (c.throws ? " throws" : " stops"));
        WalkBreakingProgress breaking(c.queries, c.throws);
        source.progress = &breaking;
        int broken = -1;
        if (c.throws) {
            EXPECT_THROW(WalkedIds(source, &broken), std::runtime_error);
        } else {
            WalkedIds(source, &broken);
            EXPECT_EQ(broken, kListingCancelled);
        }
        source.progress = nullptr;
        if (c.queries > 1024 && std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(breaking.threadsAtTheBreak, before) << "the walk read alone";
        }
        EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
        EXPECT_EQ(WalkedIds(source, &result), whole);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ThreadsOfThisProcessSettledAt(before), before);
    }
}

// The folders of the tree below root that this process holds open.
int FoldersHeldOpenBelow(const fs::path& root) {
    int held = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.native().starts_with(root.native()))
            ++held;
    }
    return held;
}

// A walk of sibling folders of files only reads each one's names ahead: stopped or thrown
// out of anywhere, done on another thread or twice in a row, it leaves no folder open
// and the next walk is whole.
TEST(FileTreeWalkThreads, AWalkReadingAheadLeavesNoFolderOpenHoweverItEnds) {
    filetree_test::StickTree stick;
    const fs::path data = stick.OnStick("Data");
    const std::vector<std::pair<const char*, int>> folders = {
        {"A", 3}, {"B", 1500}, {"C", 2}, {"D", 0}, {"E", 1}};
    for (const auto& [folder, files] : folders) {
        fs::create_directories(data / folder);
        for (int i = 0; i < files; ++i)
            WriteWholeFile(data / folder / ("f" + std::to_string(i) + ".txt"), "x");
    }
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    int result = -1;
    const std::vector<std::u16string> whole = WalkedIds(source, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(whole.size(), 5 + 1506u);
    EXPECT_EQ(FoldersHeldOpenBelow(data), 0);
    std::vector<std::u16string> onAnotherThread;
    std::thread([&] { onAnotherThread = WalkedIds(source, &result); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(onAnotherThread, whole);
    EXPECT_EQ(FoldersHeldOpenBelow(data), 0);
    for (const int queries : {5, 6, 9, 1000, 1508, 1509, 1510}) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(testing::Message() << queries << (throws ? " throws" : " stops"));
            WalkBreakingProgress breaking(queries, throws);
            source.progress = &breaking;
            int broken = -1;
            if (throws) {
                EXPECT_THROW(WalkedIds(source, &broken), std::runtime_error);
            } else {
                WalkedIds(source, &broken);
                EXPECT_EQ(broken, kListingCancelled);
            }
            source.progress = nullptr;
            EXPECT_EQ(FoldersHeldOpenBelow(data), 0);
            EXPECT_EQ(WalkedIds(source, &result), whole);
            EXPECT_EQ(result, 0);
        }
    }
}

// Out of descriptors, the walk says it could not list the tree, rather than give a part of
// it as the whole. In a child, whose descriptor limit is what it already holds.
TEST(FileTreeWalkThreads, AWalkOutOfDescriptorsFailsRatherThanGivesPartOfTheTree) {
    filetree_test::StickTree stick;
    const fs::path data = stick.OnStick("Data");
    for (int i = 0; i < 300; ++i)
        WriteWholeFile(data / "Big" / ("f" + std::to_string(i) + ".txt"), "x");
    CFileDB source(false);
    source.SetFilePath(u"D:\\Data");
    ASSERT_EQ(source.Open(FORCE_READ, u""), 0);
    const int code = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
        const int lowestFree = ::dup(0);
        if (lowestFree < 0)
            return 3;
        ::close(lowestFree);
        const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 4;
        int walked = -1;
        const std::vector<std::u16string> ids = WalkedIds(source, &walked);
        return walked != 0 ? 1 : 2;
    });
    EXPECT_EQ(code, 1);
}

} // namespace
