/*
 * Watches a mount table on a thread of its own and tells a listener which mounts came and went.
 * The thread sleeps in poll until the table changes or the watcher is stopped, reads the table
 * anew, compares it with the text it kept and passes on the differences. Watcher and thread share
 * one state object, which lives until both have let go of it. That lets a listener destroy the
 * very watcher that is calling it.
 */
#include "platform/drives/mount_table_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

// "36 35 98:0 /mnt1 /mnt2 rw ..." -> "36 /mnt2": the mount's id and its mount point.
std::string mountKey(std::string_view line) {
    std::size_t at = 0;
    std::string_view fields[5];
    // Without a further blank, find returns npos and the end is clamped to the end of the line.
    // Fields that the line does not have come out empty.
    for (std::string_view& field : fields) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        field = line.substr(at, end - at);
        at = end;
    }
    // A line with fewer than five fields names no mount. Its empty key is dropped by the caller.
    if (fields[4].empty())
        return {};
    return std::string(fields[0]) + ' ' + std::string(fields[4]);
}

std::vector<std::string> mountKeys(std::string_view table) {
    std::vector<std::string> keys;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        std::string key = mountKey(table.substr(0, end));
        if (!key.empty())
            keys.push_back(std::move(key));
        // Steps over the line break, but not past the end when the last line has none: with 3
        // characters left and no break, 4 is clamped to 3.
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return keys;
}

// The id holds no blank, so the first one separates it from the mount point.
std::string mountPointOf(const std::string& key) { return key.substr(key.find(' ') + 1); }

std::string readWhole(int descriptor) {
    std::string text;
    // The same descriptor is read again after each change, so reading has to start over from the
    // beginning.
    if (::lseek(descriptor, 0, SEEK_SET) < 0)
        return text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end here, with whatever was read so far.
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

class Descriptor {
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0)
            ::close(value);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

private:
    int value;
};

} // namespace

MountTableDifference CompareMountTables(std::string_view before, std::string_view after) {
    const std::vector<std::string> old = mountKeys(before);
    const std::vector<std::string> now = mountKeys(after);
    // The sets serve the lookups, while the loops walk the vectors, which keeps the results in
    // table order.
    const std::set<std::string> oldSet(old.begin(), old.end());
    const std::set<std::string> nowSet(now.begin(), now.end());
    MountTableDifference difference;
    for (const std::string& key : now) {
        if (!oldSet.count(key))
            difference.added.push_back(mountPointOf(key));
    }
    for (const std::string& key : old) {
        if (!nowSet.count(key))
            difference.removed.push_back(mountPointOf(key));
    }
    return difference;
}

namespace {
// The watcher whose listener this thread is running, if any.
thread_local const void* runningWatch = nullptr;
} // namespace

struct MountTableWatcher::State {
    State(Listener listener, const std::filesystem::path& path)
        : listener(std::move(listener)), table(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          wake(::eventfd(0, EFD_CLOEXEC)) {
        // Throwing here still closes a descriptor that did open, since both members are already
        // built.
        if (table.get() < 0 || wake.get() < 0)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot watch the mount table " + path.string());
        // Taken before the thread starts, so the first comparison has a table to start from.
        known = readWhole(table.get());
    }

    void stop() {
        // Set before the wake-up is written, so the flag is already up when the thread returns
        // from poll.
        stopped = true;
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }

    void run() {
        runningWatch = this;
        // The table signals a change as an exceptional condition, not as readable data, so it is
        // not watched for POLLIN. The event descriptor turns readable when stop writes to it.
        pollfd watched[2] = {{table.get(), POLLPRI, 0}, {wake.get(), POLLIN, 0}};
        while (!stopped) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at first, so a stop wins over a table change that arrived together with it.
            if (watched[1].revents != 0)
                return;
            if ((watched[0].revents & (POLLPRI | POLLERR)) == 0)
                continue;
            std::string now = readWhole(table.get());
            const MountTableDifference difference = CompareMountTables(known, now);
            known = std::move(now);
            for (const std::string& mountPoint : difference.added)
                tell(MountChange::Added, mountPoint);
            for (const std::string& mountPoint : difference.removed)
                tell(MountChange::Removed, mountPoint);
        }
    }

    // A listener that throws must not end the watch (nor the process); once the watcher
    // is gone (perhaps destroyed by this very listener) nobody is told any more.
    void tell(MountChange change, const std::string& mountPoint) {
        if (stopped)
            return;
        try {
            listener(change, mountPoint);
        } catch (...) {
        }
    }

    Listener listener;
    Descriptor table;
    Descriptor wake;
    // Written by the constructor and afterwards by the watching thread alone, so it needs no lock.
    std::string known;
    // Atomic because the destroying thread sets it while the watching thread reads it.
    std::atomic<bool> stopped{false};
    std::thread thread;
};

MountTableWatcher::MountTableWatcher(Listener listener, std::filesystem::path table)
    : state(std::make_shared<State>(std::move(listener), table)) {
    // The thread keeps the state: a listener that destroys the watcher returns into it.
    state->thread = std::thread([kept = state] { kept->run(); });
}

MountTableWatcher::~MountTableWatcher() {
    state->stop();
    // True when a listener destroys its own watcher. A thread cannot join itself, so it is
    // detached, and its own reference keeps the state alive until run returns.
    if (runningWatch == state.get())
        state->thread.detach();
    else
        state->thread.join();
}

} // namespace platform
