#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost {
class thread;
}

namespace tvn::app {

// Counts the files and bytes under a profile's folders on a thread of its own and reports
// the totals once, only when the count completed. Symbolic links are neither followed nor
// counted: they lead out of the folders, or round in a circle.
class BackupSizingThread {
public:
    using Callback = std::function<void(std::uint64_t fileCount, std::uint64_t byteTotal)>;

    // afterEachEntry runs on the counting thread after every entry (a test's gate).
    BackupSizingThread(const std::vector<std::u16string>& folders, const Callback& callback,
                       std::function<void()> afterEachEntry = {});
    // Stops a running count; on the counting thread itself (its callback released the
    // object) the count is left to end on its own instead.
    ~BackupSizingThread();
    BackupSizingThread(const BackupSizingThread&) = delete;
    BackupSizingThread& operator=(const BackupSizingThread&) = delete;

    // Starts the count unless one was started already (running or finished).
    void start();
    // Interrupts the count and waits until it has noticed, after the current entry.
    void stop();
    // The count itself, on the calling thread. Nothing escapes it.
    void run();

private:
    struct Work;

    std::shared_ptr<boost::thread> thread;
    // Shared with the running thread, which may outlive this object.
    std::shared_ptr<Work> work;
};

} // namespace tvn::app
