#pragma once

// Collects the disk events of every watched root, combines a new event with a
// pending one on the same path, holds each back for its delay (counted in ticks
// of a timer) and hands them out one at a time, oldest due first, leaving out
// the changes the engine made itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/live/disk_events.h"

namespace tvn::live {

// Calls its callback every period on a thread of its own, from start until it goes.
class DiskEventTimer {
public:
    DiskEventTimer(std::function<void()> callback, std::chrono::milliseconds period);
    ~DiskEventTimer();
    void start();

private:
    std::function<void()> callback;
    std::chrono::milliseconds period;
    std::jthread thread;
};

class DiskEventsObserver : public events::IObserver<IDiskEvent> {
public:
    struct Settings {
        std::chrono::milliseconds tick{250};
        // Beyond this many pending events the changes count as lost.
        std::size_t maximumPending = 1'000'000;
        // An ignore record not used within this many ticks goes (30 s).
        std::uint32_t ignoreLifetime = 120;
    };

    DiskEventsObserver();
    explicit DiskEventsObserver(Settings settings);
    ~DiskEventsObserver() override;

    // Starts the timer; without it the ticks come from onTimer calls (tests).
    void startTimer();

    void onEvent(const std::shared_ptr<IDiskEvent>& event) override;
    // The next due event; waits until there is one.
    std::shared_ptr<IDiskEvent> nextEvent();
    // As nextEvent, but empty after `timeout` without one.
    std::shared_ptr<IDiskEvent> nextEventFor(std::chrono::milliseconds timeout);
    // Drops the next event of that kind (0 new, 1 remove, 2 modify, 3 rename on its
    // new path) on that path, if it comes within the record's lifetime.
    void ignoreNextEvent(const std::u16string& path, std::int32_t ignoreKind);
    // Wakes a waiting nextEvent with a FinishEvent, after the events already due.
    void stop();
    // One tick: every pending delay goes down by one.
    void onTimer();

    std::size_t pendingCount() const;

private:
    struct Key {
        std::uint64_t deadline; // the tick at which the event is due
        std::uint64_t sequence; // keeps events of one deadline in arrival order
        auto operator<=>(const Key&) const = default;
    };
    struct IgnoreRecord {
        std::u16string path;
        std::int32_t kind;
        std::uint64_t expires;
    };
    using Index = std::unordered_multimap<std::u16string, Key>;

    void insert(const std::shared_ptr<IDiskEvent>& event);
    // The tick before which no event below `path` may come: that of the latest pending
    // creation or rename that makes a folder above it.
    std::uint64_t ancestorDeadline(const std::u16string& path) const;
    // The pending events below a folder just renamed, moved below its new name.
    void repathBelow(const std::u16string& oldPath, const std::u16string& newPath);
    void erase(Key key);
    void index(const Key& key, const std::shared_ptr<IDiskEvent>& event);
    void unindex(Index& byText, const std::u16string& text, const Key& key);
    std::shared_ptr<IDiskEvent> selectNext();
    bool consumeIgnore(const std::shared_ptr<IDiskEvent>& event);
    std::shared_ptr<IDiskEvent> takeDue(std::optional<std::chrono::steady_clock::time_point> until);
    bool frontDue() const;

    Settings settings;
    std::condition_variable condition;
    mutable std::mutex eventsLock;
    std::map<Key, std::shared_ptr<IDiskEvent>> pending;
    Index byPath;         // every path an event names, separators made "/"
    Index removalsByLeaf; // the removals, by the last element of their path
    std::uint64_t sequence = 0;
    std::atomic<std::uint64_t> now{0};
    std::mutex ignoreLock;
    std::vector<IgnoreRecord> ignoreRecords;
    std::unique_ptr<DiskEventTimer> timer;
};

} // namespace tvn::live
