#include "kessaro_adapter/profiles/backup_sizing_thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

namespace fs = std::filesystem;

using Totals = std::pair<std::uint64_t, std::uint64_t>;

// Counts on the calling thread; nothing when no callback came.
std::optional<Totals> countNow(const std::vector<std::u16string>& folders) {
    std::optional<Totals> result;
    BackupSizingThread sizing(folders, [&](std::uint64_t files, std::uint64_t bytes) {
        result = Totals(files, bytes);
    });
    sizing.run();
    return result;
}

class BackupSizingThreadTest : public ::testing::Test {
protected:
    BackupSizingThreadTest() {
        folder.Write("tree/a", std::string(10, 'a'));
        folder.Write("tree/b", std::string(20, 'b'));
        folder.Write("tree/c", std::string(30, 'c'));
        folder.Write("tree/sub/d", std::string(5, 'd'));
        folder.Write("elsewhere/big", std::string(1000, 'e'));
    }
    testfiles::TemporaryFolder folder;
};

TEST_F(BackupSizingThreadTest, CountsFilesAndBytesOfEveryFolder) {
    EXPECT_EQ(countNow({folder.Wide("tree")}), Totals(4, 65));
    EXPECT_EQ(countNow({}), Totals(0, 0));
    EXPECT_EQ(countNow({folder.Wide("tree/a"), folder.Wide("missing")}), Totals(0, 0));
    EXPECT_EQ(countNow({folder.Wide("tree/sub"), folder.Wide("elsewhere")}), Totals(2, 1005));
}

// Links leave the folders or lead round in a circle; the count neither follows nor
// counts them.
TEST_F(BackupSizingThreadTest, DoesNotFollowSymbolicLinks) {
    fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "tree/out");
    fs::create_directory_symlink(folder.path() / "tree", folder.path() / "tree/sub/loop");
    fs::create_symlink(folder.path() / "elsewhere/big", folder.path() / "tree/big");
    EXPECT_EQ(countNow({folder.Wide("tree")}), Totals(4, 65));
    fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "top");
    EXPECT_EQ(countNow({folder.Wide("top")}), Totals(0, 0));
}

// Names on disk are bytes: names that are not UTF-8 count apart, in folders of such names too.
TEST_F(BackupSizingThreadTest, CountsNamesThatAreNotUtf8) {
    folder.Write("tree/caf\xe9", std::string(100, 'x'));
    folder.Write("tree/caf\xc3\xa9", std::string(200, 'y'));
    folder.Write("tree/M\xfcnchen/\xff", std::string(300, 'z'));
    EXPECT_EQ(countNow({folder.Wide("tree")}), Totals(7, 665));
}

TEST_F(BackupSizingThreadTest, SkipsASubfolderThatCannotBeListed) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    fs::permissions(folder.path() / "tree/sub", fs::perms::none);
    const auto totals = countNow({folder.Wide("tree")});
    fs::permissions(folder.path() / "tree/sub", fs::perms::owner_all);
    EXPECT_EQ(totals, Totals(3, 60));
}

TEST_F(BackupSizingThreadTest, ReportsOnItsOwnThreadOnceOnly) {
    std::promise<Totals> reported;
    int calls = 0;
    BackupSizingThread sizing({folder.Wide("tree")}, [&](std::uint64_t files, std::uint64_t bytes) {
        ++calls;
        reported.set_value(Totals(files, bytes));
    });
    sizing.start();
    EXPECT_EQ(reported.get_future().get(), Totals(4, 65));
    sizing.start(); // finished, not restarted
    sizing.stop();
    EXPECT_EQ(calls, 1);
}

// The count waits at its first entry until stop interrupts it; an interruption that did
// not reach the count would leave the test waiting.
TEST_F(BackupSizingThreadTest, StopEndsTheCountWithoutAReport) {
    std::promise<void> reached;
    boost::mutex lock;
    boost::condition_variable never;
    bool called = false;
    bool first = true;
    BackupSizingThread sizing(
        {folder.Wide("tree")}, [&](std::uint64_t, std::uint64_t) { called = true; },
        [&] {
            if (!first)
                return;
            first = false;
            reached.set_value();
            boost::unique_lock<boost::mutex> guard(lock);
            for (;;)
                never.wait(guard); // an interruption point
        });
    sizing.start();
    reached.get_future().get();
    sizing.stop();
    EXPECT_FALSE(called);
}

// A callback that releases the last owner runs the destructor on the counting thread,
// which must not wait for itself.
// With nothing to count the callback can come before start has returned; it must find
// the thread's handle stored all the same.
TEST_F(BackupSizingThreadTest, ReleasedByItsOwnCallbackBeforeStartReturns) {
    for (int round = 0; round < 200; ++round) {
        auto finished = std::make_shared<std::promise<void>>();
        auto finishedFuture = finished->get_future();
        std::shared_ptr<void> onDropped(nullptr, [finished](void*) { finished->set_value(); });
        auto holder = std::make_shared<std::shared_ptr<BackupSizingThread>>();
        *holder = std::make_shared<BackupSizingThread>(
            std::vector<std::u16string>{}, [holder, onDropped](std::uint64_t, std::uint64_t) {
                holder->reset();
            });
        onDropped.reset();
        (*holder)->start();
        ASSERT_EQ(finishedFuture.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "round " << round;
    }
}

TEST_F(BackupSizingThreadTest, ReleasedByItsOwnCallback) {
    // Shared, since the released thread may still be leaving set_value when get returns.
    auto released = std::make_shared<std::promise<void>>();
    // Fires when the detached thread drops the callback, i.e. as it leaves; waiting for it
    // keeps the thread from still running while the process exits.
    auto finished = std::make_shared<std::promise<void>>();
    auto finishedFuture = finished->get_future();
    std::shared_ptr<void> onDropped(nullptr, [finished](void*) { finished->set_value(); });
    auto holder = std::make_shared<std::shared_ptr<BackupSizingThread>>();
    *holder = std::make_shared<BackupSizingThread>(
        std::vector<std::u16string>{folder.Wide("tree")},
        [holder, released, onDropped](std::uint64_t, std::uint64_t) {
            holder->reset();
            released->set_value();
        });
    onDropped.reset();
    (*holder)->start();
    released->get_future().get();
    EXPECT_EQ(*holder, nullptr);
    finishedFuture.get();
}

} // namespace
} // namespace tvn::app
