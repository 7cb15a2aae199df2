#pragma once

// Tells the crawler about changes in the folders it backs up without waiting
// for the next crawl: a signal for every file or folder created, deleted or
// written, another for every rename. Linux's inotify watches one directory at
// a time, so every directory of each given tree gets its own watch, and new
// directories are watched as they appear. Links are reported, never followed.
//
// When the kernel's event queue overflows the changes of that interval are
// lost: the watcher then asks for a crawl of each root it watches.

#include "kessaro_crawler/crawler/crawler_threads.h"
#include "platform/watch/tree_watcher.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::crawler {

namespace Model {

// Where the watch events come from: inotify here; tests may wrap it.
using platform::WatchEventSource;
using platform::MakeInotifyEventSource;

class FSWatcherBase {
public:
    virtual ~FSWatcherBase() = default;
    virtual void Start(const std::vector<std::u16string>& folders) = 0;
    virtual void Stop() = 0;

    // (full path, false) per created, deleted or written entry.
    SignalEvent<std::u16string, bool> fileChanged;
    // (null, old full path, new full path) per rename.
    SignalEvent<void*, std::u16string, std::u16string> fileRenamed;
    // (root, forced, subtree) when changes under a root were lost.
    SignalEvent<std::u16string, bool, bool> crawlRequested;
};

class FSWatcherWindowsImpl;

class FSWatcherInotify : public FSWatcherBase {
public:
    using SourceFactory = std::function<std::unique_ptr<WatchEventSource>()>;

    FSWatcherInotify();
    // Stops and waits for its workers: they raise this watcher's signals.
    ~FSWatcherInotify() override;

    void Start(const std::vector<std::u16string>& folders) override;
    void Stop() override;
    // Waits until every worker started so far has returned.
    void Wait();
    // Waits until every worker started so far has set up its watches: what
    // changes after this is reported.
    void WaitUntilWatching();

    // The next workers read their events from sources made by this.
    void SetEventSourceFactory(SourceFactory factory);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<FSWatcherWindowsImpl>> workers;
    SourceFactory sourceFactory_;
};

// The name the controller knows the watcher by.
using FSWatcherWindows = FSWatcherInotify;

} // namespace Model

} // namespace tvn::crawler
