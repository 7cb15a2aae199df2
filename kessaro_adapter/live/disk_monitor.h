#pragma once

// The watchers of every root of a live backup and the one observer that
// gathers their events for the live thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kessaro_adapter/live/disk_events_observer.h"
#include "kessaro_adapter/live/disk_watcher.h"

namespace tvn::live {

struct DiskMonitorSettings {
    DiskEventsObserver::Settings observer;
    // Where the watchers read their changes; inotify when empty.
    DiskWatcherFactory::SourceFactory sourceFactory;
    // Folders the system refuses to watch (its watch limit) are covered by a complete
    // backup this often, while the watched ones stay live.
    std::chrono::milliseconds rescanInterval = std::chrono::minutes(10);
};

class DiskMonitor {
public:
    // `excluded`: folders inside the roots that are not watched (the backup's own).
    explicit DiskMonitor(const std::set<std::u16string>& roots,
                         const std::vector<std::u16string>& excluded = {},
                         DiskMonitorSettings settings = {});
    ~DiskMonitor();
    DiskMonitor(const DiskMonitor&) = delete;
    DiskMonitor& operator=(const DiskMonitor&) = delete;

    // The timer, then every watcher.
    void start();
    // Stops every watcher, waits for them all, then wakes nextEvent with a FinishEvent.
    void stop();
    bool isRunning() const;
    std::shared_ptr<IDiskEvent> nextEvent();
    // Empty when no event came before the time.
    std::shared_ptr<IDiskEvent> nextEventUntil(std::chrono::steady_clock::time_point until);
    // The next event already due, without waiting; empty when none is.
    std::shared_ptr<IDiskEvent> nextDueEvent();
    void ignoreNextEvent(const std::u16string& path, std::int32_t ignoreKind);

private:
    std::atomic<bool> running{false};
    std::shared_ptr<DiskEventsObserver> observer;
    std::vector<std::shared_ptr<IDiskWatcher>> watchers;
};

} // namespace tvn::live
