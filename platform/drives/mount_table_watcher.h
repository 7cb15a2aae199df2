#pragma once

// Tells when a file system is mounted or unmounted: the kernel marks the mount table
// (/proc/self/mountinfo) with POLLPRI on every change, and the watcher compares the table
// before and after. A table that is a plain file (a test's fake) never changes this way.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class MountChange { Added, Removed };

// The mounts that came and went between two texts of a mount table. A mount is named by
// its id and mount point, so a remount with other options is no change.
struct MountTableDifference {
    // Mount points as the table writes them (a blank is "\040"), in table order.
    std::vector<std::string> added;
    std::vector<std::string> removed;
};
MountTableDifference CompareMountTables(std::string_view before, std::string_view after);

class MountTableWatcher {
public:
    using Listener = std::function<void(MountChange change, const std::string& mountPoint)>;

    // Reads the table now and calls the listener, on a thread of its own, for each mount
    // that comes or goes from then on. Throws std::system_error when the table cannot be
    // opened.
    explicit MountTableWatcher(Listener listener,
                               std::filesystem::path table = "/proc/self/mountinfo");
    // Returns once the thread ended; a listener call under way finishes first. From within
    // a listener call it returns at once, and the listener is called no more.
    ~MountTableWatcher();
    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace platform
