#pragma once

// Watches the drive that holds the data folder from a thread of its own: when the
// drive's volume can no longer be read, it tells once and ends. A data folder without
// a drive letter (a network path) is never reported.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Whether the volume of a drive ("E:") can be read now; true for anything that is not
// a drive letter.
bool IsDriveAttached(const std::u16string& dataDrive);

class DriveWatch {
public:
    static constexpr std::chrono::milliseconds DefaultPeriod{250};

    DriveWatch() = default;
    // Stops the watch and waits for its thread.
    ~DriveWatch();
    DriveWatch(const DriveWatch&) = delete;
    DriveWatch& operator=(const DriveWatch&) = delete;

    // `removed` runs on the watch's thread, at most once; it must only hand the news on
    // (post it to the thread that acts on it).
    void Start(const std::u16string& dataDrive, std::function<void()> removed,
               std::chrono::milliseconds period = DefaultPeriod);
    void Stop();

private:
    void Watch(std::u16string dataDrive, std::function<void()> removed, std::chrono::milliseconds period);

    std::mutex cLock;
    std::condition_variable cChanged;
    bool cStopping = false;
    std::thread cThread;
};
