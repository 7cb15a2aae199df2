/*
 * Follows the device that holds the application's data as it is unplugged and plugged back, and
 * takes in requests for a forced backup and for drive scans. Volume messages reach the application
 * through logged handlers on the listener's thread. Arrival and removal both refresh the drive
 * list, look for the data device by its serial and act only if the answer contradicts the
 * on-device flag, so a repeated message changes nothing. The host is told of each change through
 * the event queue.
 */
#include "kessaro_adapter/app/application.h"

#include "kessaro_adapter/app/path_provider.h"
#include "kessaro_adapter/app/scan_drive_action.h"
#include "kessaro_adapter/app/system_events.h"
#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/sync_engine/item_reading.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {

namespace {

constexpr std::int32_t kOpticalDrive = 5;

// Handlers run on the listener's timer thread, where nothing would catch what they throw.
system::SystemEventsListener::Handler logged(const char* name, std::function<void()> handler) {
    // The lambda keeps only the pointer, so the name must outlive the handler; the callers pass
    // string literals.
    return [name, handler = std::move(handler)] {
        try {
            handler();
        } catch (const std::exception& e) {
            dbg::startLogLine(name) << " failed: " << e.what();
        }
    };
}

} // namespace

void Application::registerForceBackupHandler() {
    systemEventsListener_->addNamedHandler(
        u"--force-backup", logged("systemMessageForceBackup", [this] { systemMessageForceBackup(); }));
}

void Application::registerVolumeHandlers() {
    systemEventsListener_->addHandler(
        system::SystemEventsListener::kVolumeArrived,
        logged("systemMessageNewLogicalVolume", [this] { systemMessageNewLogicalVolume(); }));
    systemEventsListener_->addHandler(
        system::SystemEventsListener::kVolumeRemoved,
        logged("systemMessageLogicalVolumeRemoved", [this] { systemMessageLogicalVolumeRemoved(); }));
}

// The force-backup handler stays registered.
void Application::unregisterVolumeHandlers() {
    systemEventsListener_->removeHandler(system::SystemEventsListener::kVolumeArrived);
    systemEventsListener_->removeHandler(system::SystemEventsListener::kVolumeRemoved);
}

// A match also stores the drive's root in repluggedPath_, which the arrival handler reads next;
// without a match the old value stays.
bool Application::checkIfDeviceIsConnected() {
    const std::u16string serial = getDataPathDeviceId();
    for (const auto& drive : tools::FileSystemTools::getLogicalDrives()) {
        dbg::startLogLine("Drive ") << drive.path << " , SN= " << drive.serial;
        // An optical drive is passed over even when it reports the same serial.
        if (drive.driveType == kOpticalDrive || drive.serial != serial)
            continue;
        std::lock_guard guard(repluggedLock);
        repluggedPath_ = drive.path;
        dbg::startLogLine("repluggedPath_ = ") << repluggedPath_;
        return true;
    }
    return false;
}

void Application::systemMessageNewLogicalVolume() {
    if (getDataPathDeviceId().empty())
        return;
    std::lock_guard guard(volumeMutex_);
    tools::FileSystemTools::resetLogicalDrives();
    if (isOnDataPathDevice() || !checkIfDeviceIsConnected())
        return;
    dbg::startLogLine("Replugged device detected");
    // The data keeps its folder on the device; only the drive's root changed.
    const std::u16string dataPath = getDataPath();
    const std::u16string oldRoot = tools::rootOf(dataPath);
    std::u16string newRoot;
    {
        // rescanPluggedDevices can write this path without holding volumeMutex_, hence its own
        // lock.
        std::lock_guard replugged(repluggedLock);
        newRoot = repluggedPath_;
    }
    // With the data at F:/kessaro and the device back as D:, the old root is cut off and the rest
    // joined to the new one, giving D:/kessaro. The path moves before the event is pushed, so a
    // host reacting to it already reads the new location.
    getPathProvider()->setDataPath(tools::joinPath(newRoot, dataPath.substr(oldRoot.size())));
    setOnDataPathDevice(true);
    eventQueue->push(std::make_shared<PlugDeviceEvent>(), true);
}

void Application::systemMessageLogicalVolumeRemoved() {
    if (getDataPathDeviceId().empty())
        return;
    std::lock_guard guard(volumeMutex_);
    dbg::startLogLine("Serial not empty, mutex locked");
    tools::FileSystemTools::resetLogicalDrives();
    dbg::startLogLine("refreshLogicalDrives ok");
    // If the device is still found, some other volume was removed.
    if (!isOnDataPathDevice() || checkIfDeviceIsConnected())
        return;
    dbg::startLogLine("Unplugged device detected");
    setOnDataPathDevice(false);
    bool queued = false;
    {
        std::lock_guard backupGuard(backupLock);
        queued = backupQueued_;
    }
    // A run queued and not begun would start on the missing device as well.
    if (isBackupRunning() || queued || isLiveSyncRunning())
        stopManualSync();
    dbg::startLogLine("before event push");
    eventQueue->push(std::make_shared<UnplugDeviceEvent>(), true);
}

// Catches up on a change no message told of. The handlers take volumeMutex_ and check again
// themselves, so it is not held here.
void Application::rescanPluggedDevices() {
    tools::FileSystemTools::resetLogicalDrives();
    const bool present = isOnDataPathDevice();
    if (present && !checkIfDeviceIsConnected())
        systemMessageLogicalVolumeRemoved();
    else if (!present && checkIfDeviceIsConnected())
        systemMessageNewLogicalVolume();
}

void Application::scanDevices(const std::vector<std::u16string>& drives, bool reportEmptyImport) {
    // The cast gives null for any other kind of profile DAO, and the scan is queued with that null
    // store all the same.
    auto store = std::dynamic_pointer_cast<desktop::profile::DesktopProfileProxyDao>(getProfileDao());
    actionQueue->push(
        std::make_shared<ScanDriveAction>(drives, store, eventQueue, reportEmptyImport));
}

void Application::systemMessageForceBackup() {
    eventQueue->push(std::make_shared<system::SystemEvent>(u"--force-backup"), false);
    // Before the engine has started there is no profile to back up.
    if (!isStarted())
        return;
    {
        // Starting a backup while one runs would stop and restart it, so a request that finds one
        // queued or running ends here, after the host has been told.
        std::lock_guard guard(backupLock);
        if (backupQueued_ || backupRunning_)
            return;
    }
    startManualSync();
}

} // namespace tvn::app
