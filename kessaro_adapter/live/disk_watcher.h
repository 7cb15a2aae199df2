#pragma once

// One watcher per watched root: a thread reads the root's changes and queues
// them as raw buffers for the watcher's decoder, which passes the disk events to
// the observers registered with the watcher. Changes that cannot be followed (an
// overflow, a root that cannot be watched or goes away, a folder over the watch
// limit) become a DiskEventsLost, which makes the live backup start again with a
// complete run.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/live/disk_event_decoder.h"
#include "kessaro_adapter/live/disk_events.h"

namespace platform {
class TreeWatcher;
class WatchEventSource;
} // namespace platform

namespace tvn::live {

class IDiskWatcher {
public:
    using ObserverPtr = std::shared_ptr<events::IObserver<IDiskEvent>>;
    virtual ~IDiskWatcher() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void join() = 0;
    virtual void addObserver(const ObserverPtr& observer) = 0;
};

class IWatcherFactory {
public:
    virtual ~IWatcherFactory() = default;
    virtual std::vector<std::shared_ptr<IDiskWatcher>> create(const std::vector<std::u16string>& roots) = 0;
};

struct WatcherImpl {
    std::unique_ptr<platform::TreeWatcher> watcher;
    int openError = 0; // the errno of a root that could not be watched
    std::shared_ptr<DiskEventQueue> rawQueue;
    std::shared_ptr<DiskEventDecoder> decoder;
};

class DiskWatcher : public IDiskWatcher, public events::Observable<IDiskEvent> {
public:
    // `excluded`: folders (engine paths) below the root that are not watched;
    // `source`: where the changes come from, inotify when empty.
    explicit DiskWatcher(std::u16string root, const std::vector<std::u16string>& excluded = {},
                         std::unique_ptr<platform::WatchEventSource> source = nullptr);
    ~DiskWatcher() override;

    void start() override;
    // Wakes the read loop at once, from any thread.
    void stop() override;
    void join() override;
    void addObserver(const IDiskWatcher::ObserverPtr& observer) override;

private:
    void run();
    void lost(const std::string& reason);

    std::jthread thread;
    std::u16string root;
    std::shared_ptr<WatcherImpl> impl;
};

class DiskWatcherFactory : public IWatcherFactory {
public:
    using SourceFactory = std::function<std::unique_ptr<platform::WatchEventSource>()>;
    explicit DiskWatcherFactory(std::vector<std::u16string> excluded = {},
                                SourceFactory sourceFactory = nullptr)
        : excluded(std::move(excluded)), sourceFactory(std::move(sourceFactory)) {}
    std::vector<std::shared_ptr<IDiskWatcher>> create(const std::vector<std::u16string>& roots) override;

private:
    std::vector<std::u16string> excluded;
    SourceFactory sourceFactory;
};

} // namespace tvn::live
