/*
 * Tests the comparison of two mount tables on plain texts, and the watcher itself on real mounts.
 * The real mounts are made in a child process with its own mount namespace, and the helper
 * functions report back through its exit code. The watcher calls its listener on another thread,
 * so what the listener records is guarded by a mutex and awaited with a time limit.
 */
#include "platform/drives/mount_table_watcher.h"

#include <sys/mount.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/drives/test_support/private_mounts.h"
#include "testing/files/temporary_folder.h"

namespace platform {
namespace {

using Points = std::vector<std::string>;

TEST(MountTableWatcher, ComparesMountsByIdAndMountPoint) {
    const std::string root = "1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    // In these lines the first field is the mount's id and the fifth its mount point. The variants
    // below change one thing at a time: the options from rw to ro, or the id from 40 to 57.
    const std::string stick = "40 1 8:17 / /media/stick rw shared:20 - vfat /dev/sdb1 rw\n";
    const std::string stickReadOnly = "40 1 8:17 / /media/stick ro shared:20 - vfat /dev/sdb1 ro\n";
    const std::string stickAgain = "57 1 8:17 / /media/stick rw shared:20 - vfat /dev/sdb1 rw\n";
    // The blank stays in its escaped form, and the expected results below carry it in the same
    // way.
    const std::string card = "41 1 8:33 / /media/my\\040card rw - vfat /dev/sdc1 rw\n";
    const struct {
        std::string before;
        std::string after;
        Points added;
        Points removed;
    } cases[] = {
        {root, root, {}, {}},
        {root, root + stick + card, {"/media/stick", "/media/my\\040card"}, {}},
        {root + stick + card, root, {}, {"/media/stick", "/media/my\\040card"}},
        // remounted read-only: the same mount
        {root + stick, root + stickReadOnly, {}, {}},
        // unplugged and plugged again between two reads: a new mount
        {root + stick, root + stickAgain, {"/media/stick"}, {"/media/stick"}},
        {"", root, {"/"}, {}},
        {root + "\n  \ngarbage\n", root, {}, {}},
    };
    // The last row mixes in an empty line, a line of blanks and a single word. None of them has a
    // fifth field, so they must not show up as mounts.
    for (const auto& c : cases) {
        const MountTableDifference difference = CompareMountTables(c.before, c.after);
        EXPECT_EQ(difference.added, c.added) << c.after;
        EXPECT_EQ(difference.removed, c.removed) << c.before;
    }
}

TEST(MountTableWatcher, ATableThatCannotBeOpenedIsAnError) {
    // The exception comes out of the constructor, before a thread has been started.
    EXPECT_THROW(MountTableWatcher([](MountChange, const std::string&) {}, "/nonexistent/table"),
                 std::system_error);
}

// Child exit codes of the real mount test.
enum : int { kPassed = 0, kNoArrival = 1, kNoRemoval = 2, kMountFailed = 3 };

// Waits for the watcher to tell one change of one mount point.
class Seen {
public:
    // Called on the watcher's thread while the test waits on its own.
    void add(MountChange change, const std::string& point) {
        std::lock_guard guard(lock);
        changes.emplace_back(change, point);
        wake.notify_all();
    }
    bool waitFor(MountChange change, const std::string& point) {
        std::unique_lock guard(lock);
        // Searches the whole history and not just the newest entry, so a change told before the
        // wait began is found too. Gives false after five seconds without a match.
        return wake.wait_for(guard, std::chrono::seconds(5), [&] {
            for (const auto& seen : changes) {
                if (seen.first == change && seen.second == point)
                    return true;
            }
            return false;
        });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::pair<MountChange, std::string>> changes;
};

int watchAMountComeAndGo(const std::string& folder) {
    // Declared before the watcher and therefore destroyed after it. The watcher's destructor waits
    // for its thread, so the listener cannot reach a dead object.
    Seen seen;
    // Must exist before the mount is made, or the mount would already be in the first table and
    // not count as new.
    MountTableWatcher watcher(
        [&seen](MountChange change, const std::string& point) { seen.add(change, point); });
    if (::mount("eng-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return kMountFailed;
    // Waiting here also keeps the two changes apart. A mount and unmount that both fell between
    // two reads would leave no difference to tell.
    if (!seen.waitFor(MountChange::Added, folder))
        return kNoArrival;
    if (::umount(folder.c_str()) != 0)
        return kMountFailed;
    if (!seen.waitFor(MountChange::Removed, folder))
        return kNoRemoval;
    return kPassed;
}

// A real tmpfs mounted and unmounted in a mount namespace of a child process (so that the
// machine's own table never changes): the watcher tells both.
TEST(MountTableWatcher, TellsARealMountAndItsUnmount) {
    const tvn::testfiles::TemporaryFolder folder;
    // The kernel lists resolved paths, so a symbolic link in the temporary folder's path would
    // keep the texts from matching.
    const std::string point = std::filesystem::canonical(folder.path()).string();
    const int result = testing::RunWithPrivateMounts([&] { return watchAMountComeAndGo(point); });
    if (result == testing::kNoPrivateMounts)
        GTEST_SKIP() << "no mount namespace may be made here";
    EXPECT_EQ(result, kPassed);
}

int destroyTheWatcherFromItsListener(const std::string& folder) {
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;
    bool destroyed = false;
    std::unique_ptr<MountTableWatcher> watcher;
    watcher = std::make_unique<MountTableWatcher>([&](MountChange, const std::string&) {
        {
            // The count has a lock scope of its own, so the mutex is free while the watcher is
            // being destroyed.
            std::lock_guard guard(lock);
            ++calls;
        }
        // Runs the destructor on the watcher's own thread. The captured references stay usable
        // afterwards, because that thread still holds the state in which this listener is stored.
        watcher.reset();
        std::lock_guard guard(lock);
        destroyed = true;
        wake.notify_all();
    });
    if (::mount("eng-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return kMountFailed;
    std::unique_lock guard(lock);
    if (!wake.wait_for(guard, std::chrono::seconds(5), [&] { return destroyed; }))
        return kNoArrival;
    // Released so that a listener call that should not happen could still take the lock and be
    // counted.
    guard.unlock();
    if (::umount(folder.c_str()) != 0)
        return kMountFailed;
    // Nothing can be awaited when no call is expected, so a watch that wrongly goes on gets a
    // short time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    guard.lock();
    // Exactly one call is right: the mount. A higher count means that the listener was called
    // again after its watcher was gone.
    return calls == 1 ? kPassed : kNoRemoval;
}

// A listener may end its own watcher: the watch stops, nobody is told of the unmount, and
// the process goes on.
TEST(MountTableWatcher, AListenerMayDestroyItsOwnWatcher) {
    const tvn::testfiles::TemporaryFolder folder;
    const std::string point = std::filesystem::canonical(folder.path()).string();
    const int result =
        testing::RunWithPrivateMounts([&] { return destroyTheWatcherFromItsListener(point); });
    if (result == testing::kNoPrivateMounts)
        GTEST_SKIP() << "no mount namespace may be made here";
    EXPECT_EQ(result, kPassed);
}

} // namespace
} // namespace platform
