/*
 * Polls a drive's volume on a background thread and calls back once when it can no longer be read.
 * Start ends an earlier watch before launching the next; Stop raises cStopping, wakes the thread
 * and joins it.
 */
#include "tessaro/app/drive_watch.h"

#include "platform/drives/volume_calls.h"
#include "tessaro/toolbox/trace_log.h"

bool IsDriveAttached(const std::u16string& dataDrive) {
    if (dataDrive.size() < 2 || dataDrive[1] != u':')
        return true;
    // The volume call needs a root with its trailing backslash: "E:" and "E:\Data" both give
    // "E:\".
    const std::u16string root = dataDrive.substr(0, 2) + u"\\";
    char16_t name[MAX_PATH + 1] = {};
    char16_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0;
    DWORD componentLength = 0;
    DWORD flags = 0;
    return GetVolumeInformationW(root.c_str(), name, MAX_PATH + 1, &serial, &componentLength, &flags, fileSystem,
                                 MAX_PATH + 1) != FALSE;
}

DriveWatch::~DriveWatch() {
    Stop();
}

void DriveWatch::Start(const std::u16string& dataDrive, std::function<void()> removed,
                       std::chrono::milliseconds period) {
    Stop();
    std::lock_guard guard(cLock);
    cStopping = false;
    cThread = std::thread(&DriveWatch::Watch, this, dataDrive, std::move(removed), period);
}

void DriveWatch::Stop() {
    {
        // Set under the lock, or the wake-up could fall between the watch's test of the flag and
        // its sleep. The block ends before the join because Watch needs the lock to finish.
        std::lock_guard guard(cLock);
        cStopping = true;
    }
    cChanged.notify_all();
    if (cThread.joinable())
        cThread.join();
}

void DriveWatch::Watch(std::u16string dataDrive, std::function<void()> removed, std::chrono::milliseconds period) {
    TraceWrite(0, u"CIHMDLLApp::IsDriveAttached IN");
    TraceWrite(0, u"CIHMDLLApp::IsDriveAttached [%s]", (dataDrive + u"\\").c_str());
    std::unique_lock lock(cLock);
    while (!cStopping) {
        // A volume query can be slow, so it runs unlocked and Stop can get in; hence the second
        // look at cStopping before reporting.
        lock.unlock();
        const bool attached = IsDriveAttached(dataDrive);
        lock.lock();
        if (!attached && !cStopping) {
            TraceWrite(0, u"CIHMDLLApp::IsDriveAttached Drive has been removed");
            lock.unlock();
            removed();
            lock.lock();
            break;
        }
        cChanged.wait_for(lock, period, [this] { return cStopping; });
    }
    TraceWrite(0, u"CIHMDLLApp::IsDriveAttached OUT");
}
