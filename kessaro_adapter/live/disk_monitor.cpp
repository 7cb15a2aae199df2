/*
 * Joins one watcher per set of roots, as the factory decides, to a single shared observer and lets
 * callers read the combined events from it. Events flow from the watchers into the observer, and
 * the reading methods only forward to it.
 */
#include "kessaro_adapter/live/disk_monitor.h"

namespace tvn::live {

DiskMonitor::DiskMonitor(const std::set<std::u16string>& roots,
                         const std::vector<std::u16string>& excluded,
                         DiskMonitorSettings settings)
    : observer(std::make_shared<DiskEventsObserver>(settings.observer)) {
    DiskWatcherFactory factory(excluded, settings.sourceFactory);
    watchers = factory.create(std::vector<std::u16string>(roots.begin(), roots.end()));
    for (const auto& watcher : watchers)
        watcher->addObserver(observer);
}

// The watchers go before the observer their decoders call.
DiskMonitor::~DiskMonitor() {
    stop();
    watchers.clear();
    observer.reset();
}

void DiskMonitor::start() {
    // The exchange lets one caller through, so a second start does nothing.
    if (running.exchange(true))
        return;
    observer->startTimer();
    for (const auto& watcher : watchers)
        watcher->start();
}

void DiskMonitor::stop() {
    // Does nothing unless running, so the destructor may follow an explicit stop.
    if (!running.exchange(false))
        return;
    // All are told to stop before the first join, so they can wind down together.
    for (const auto& watcher : watchers)
        watcher->stop();
    for (const auto& watcher : watchers)
        watcher->join();
    // Last, so the watchers have ended before a waiting reader gets its FinishEvent.
    observer->stop();
}

bool DiskMonitor::isRunning() const { return running; }

std::shared_ptr<IDiskEvent> DiskMonitor::nextEvent() { return observer->nextEvent(); }

std::shared_ptr<IDiskEvent>
DiskMonitor::nextEventUntil(std::chrono::steady_clock::time_point until) {
    const auto now = std::chrono::steady_clock::now();
    // A time already past becomes a zero wait, which still hands out a due event.
    return observer->nextEventFor(
        until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                    : std::chrono::milliseconds(0));
}

std::shared_ptr<IDiskEvent> DiskMonitor::nextDueEvent() {
    return observer->nextEventFor(std::chrono::milliseconds(0));
}

void DiskMonitor::ignoreNextEvent(const std::u16string& path, std::int32_t ignoreKind) {
    observer->ignoreNextEvent(path, ignoreKind);
}

} // namespace tvn::live
