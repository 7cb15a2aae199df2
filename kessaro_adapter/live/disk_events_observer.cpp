/*
 * Holds disk events back for their delay, folds those that belong together and hands them out by
 * deadline. onEvent merges an arriving event with a waiting one or adds it. The timer thread
 * advances now, the tick count in which deadlines are measured, and wakes a reader when the front
 * is due; takeDue then removes the front. pending holds the events, while byPath and
 * removalsByLeaf refer to them by key, so the three must change together. eventsLock guards them,
 * and ignoreLock is taken inside it.
 */
#include "kessaro_adapter/live/disk_events_observer.h"

#include "kessaro_adapter/tools/native_path.h"

#include <algorithm>
#include <filesystem>

namespace tvn::live {

namespace {

// Two paths have the same key exactly when pathEquals holds for them, so the maps can look them up
// as plain text.
std::u16string pathKey(std::u16string_view path) {
    std::u16string key(path);
    std::replace(key.begin(), key.end(), u'\\', u'/');
    return key;
}

// Events that stand for no change of one path never merge and are never ignored.
bool isSignal(const std::shared_ptr<IDiskEvent>& event) {
    return isKind<FinishEvent>(event) || isKind<DiskEventsLost>(event);
}

// These numbers are compared with the ignoreKind given to ignoreNextEvent and must stay the ones
// its callers use.
std::int32_t ignoreKindOf(const std::shared_ptr<IDiskEvent>& event) {
    if (isKind<DiskEventNew>(event))
        return 0;
    if (isKind<DiskEventRemove>(event))
        return 1;
    if (isKind<DiskEventModify>(event))
        return 2;
    if (isKind<DiskEventRename>(event))
        return 3;
    return 5;
}

// The reference points into the event, which must outlive it. A rename is looked up under its new
// name.
const std::u16string& ignorePathOf(const std::shared_ptr<IDiskEvent>& event) {
    if (const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event))
        return rename->getNewPath();
    return event->getPath();
}

// The same file or folder: one on disk, or (when either is gone) the same path,
// letter case included.
bool sameItem(const std::u16string& left, const std::u16string& right) {
    std::error_code error;
    const bool equivalent = std::filesystem::equivalent(tools::toNativePath(left),
                                                        tools::toNativePath(right), error);
    if (!error)
        return equivalent;
    return pathEquals(left, right);
}

} // namespace

DiskEventTimer::DiskEventTimer(std::function<void()> callback, std::chrono::milliseconds period)
    : callback(std::move(callback)), period(period) {}

DiskEventTimer::~DiskEventTimer() {
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
}

void DiskEventTimer::start() {
    if (thread.joinable())
        return;
    thread = std::jthread([this](std::stop_token stop) {
        std::mutex sleepLock;
        std::condition_variable_any sleeping;
        std::unique_lock hold(sleepLock);
        // The predicate is constantly false, so the wait ends with the period or, at once, with a
        // stop request, which the second test tells apart. The first callback comes after one full
        // period.
        while (!sleeping.wait_for(hold, stop, period, [] { return false; }) &&
               !stop.stop_requested())
            callback();
    });
}

DiskEventsObserver::DiskEventsObserver() : DiskEventsObserver(Settings{}) {}

DiskEventsObserver::DiskEventsObserver(Settings settings)
    : settings(settings),
      timer(std::make_unique<DiskEventTimer>([this] { onTimer(); }, settings.tick)) {}

// The timer goes first: its thread calls into this object.
DiskEventsObserver::~DiskEventsObserver() { timer.reset(); }

void DiskEventsObserver::startTimer() { timer->start(); }

// A rename stands under both names. A removal is also found by its last element, for a creation
// elsewhere that completes a move. Signals stay out and so are no merge candidates.
void DiskEventsObserver::index(const Key& key, const std::shared_ptr<IDiskEvent>& event) {
    if (isSignal(event))
        return;
    byPath.emplace(pathKey(event->getPath()), key);
    if (const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event))
        byPath.emplace(pathKey(rename->getNewPath()), key);
    if (isKind<DiskEventRemove>(event))
        removalsByLeaf.emplace(std::u16string(pathLeaf(event->getPath())), key);
}

void DiskEventsObserver::unindex(Index& byText, const std::u16string& text, const Key& key) {
    auto [first, last] = byText.equal_range(text);
    for (; first != last; ++first) {
        if (first->second == key) {
            byText.erase(first);
            return;
        }
    }
}

void DiskEventsObserver::insert(const std::shared_ptr<IDiskEvent>& event) {
    std::uint64_t deadline = now + event->delay;
    // At tick 100 a new folder is due at 140. A removal inside it at 105 would be due at 106 and
    // is put off to 140; its later sequence number then places it behind the folder.
    if (!isSignal(event))
        deadline = std::max(deadline, ancestorDeadline(pathKey(event->getPath())));
    const Key key{deadline, sequence++};
    pending.emplace(key, event);
    index(key, event);
}

// A change inside a folder goes after the folder's own creation or rename: before it, the
// backup has no folder of that name to put it in.
std::uint64_t DiskEventsObserver::ancestorDeadline(const std::u16string& path) const {
    // Walks up from the parent: for D:/a/b/x it looks at D:/a/b, D:/a and D:. The test for slash >
    // 0 ends the walk at a leading slash and keeps slash - 1 from wrapping.
    std::uint64_t deadline = 0;
    for (std::size_t slash = path.rfind(u'/'); slash != std::u16string::npos && slash > 0;
         slash = path.rfind(u'/', slash - 1)) {
        const std::u16string folder = path.substr(0, slash);
        auto [first, last] = byPath.equal_range(folder);
        for (; first != last; ++first) {
            const auto& held = pending.at(first->second);
            const auto rename = std::dynamic_pointer_cast<DiskEventRename>(held);
            const bool makesFolder = (rename && pathKey(rename->getNewPath()) == folder) ||
                                     (isKind<DiskEventNew>(held) && pathKey(held->getPath()) == folder);
            if (makesFolder)
                deadline = std::max(deadline, first->second.deadline);
        }
    }
    return deadline;
}

namespace {

// The path below `oldPath` moved below `newPath`; the same path when not below it.
std::u16string movedPath(const std::u16string& path, const std::u16string& oldPath,
                         const std::u16string& newPath) {
    const std::u16string key = pathKey(path);
    // Moving D:/a to D:/b turns D:/a/x into D:/b/x, while D:/a itself and D:/ab/x stay. Both
    // folder paths must already be in the form pathKey gives.
    if (key.size() <= oldPath.size() || !key.starts_with(oldPath) || key[oldPath.size()] != u'/')
        return path;
    return newPath + key.substr(oldPath.size());
}

// The same change of another path; empty for a kind that names no path of its own.
std::shared_ptr<IDiskEvent> movedEvent(const std::shared_ptr<IDiskEvent>& event,
                                       const std::u16string& oldPath, const std::u16string& newPath) {
    const std::u16string path = movedPath(event->getPath(), oldPath, newPath);
    if (isKind<DiskEventNew>(event))
        return std::make_shared<DiskEventNew>(path);
    if (isKind<DiskEventModify>(event))
        return std::make_shared<DiskEventModify>(path);
    if (isKind<DiskEventRemove>(event))
        return std::make_shared<DiskEventRemove>(path);
    if (const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event))
        return std::make_shared<DiskEventRename>(path, movedPath(rename->getNewPath(), oldPath, newPath));
    return nullptr;
}

} // namespace

// Call it once the rename is in pending, where ancestorDeadline finds it. The keys are collected
// first, since erase and insert change pending. Inserting again starts the delay afresh and puts
// the event behind the rename: a modification due at 30, whose folder is renamed at tick 15 and so
// due at 45, is put off to 45 under the new name.
void DiskEventsObserver::repathBelow(const std::u16string& oldPath, const std::u16string& newPath) {
    const std::u16string from = pathKey(oldPath);
    const std::u16string to = pathKey(newPath);
    std::vector<Key> below;
    for (const auto& [key, event] : pending) {
        if (isSignal(event) || isKind<DiskEventNop>(event))
            continue;
        const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event);
        if (movedPath(event->getPath(), from, to) != event->getPath() ||
            (rename && movedPath(rename->getNewPath(), from, to) != rename->getNewPath()))
            below.push_back(key);
    }
    for (const Key& key : below) {
        const auto moved = movedEvent(pending.at(key), from, to);
        if (!moved)
            continue;
        erase(key);
        insert(moved);
    }
}

// By value: the key may be the one in the map that this erases.
void DiskEventsObserver::erase(const Key key) {
    const auto found = pending.find(key);
    if (found == pending.end())
        return;
    const auto event = found->second;
    pending.erase(found);
    if (isSignal(event))
        return;
    unindex(byPath, pathKey(event->getPath()), key);
    if (const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event))
        unindex(byPath, pathKey(rename->getNewPath()), key);
    if (isKind<DiskEventRemove>(event))
        unindex(removalsByLeaf, std::u16string(pathLeaf(event->getPath())), key);
}

void DiskEventsObserver::onEvent(const std::shared_ptr<IDiskEvent>& event) {
    std::unique_lock hold(eventsLock);
    if (pending.size() >= settings.maximumPending && !isSignal(event)) {
        // A burst this large is cheaper to catch up with by a complete run.
        pending.clear();
        byPath.clear();
        removalsByLeaf.clear();
        // The arriving event is dropped with the waiting ones, as the complete run covers it too.
        insert(std::make_shared<DiskEventsLost>(u"", "too many changes waiting"));
    } else if (isSignal(event)) {
        insert(event);
    } else {
        // Only events naming the same path (or, for a creation, a removal of the
        // same name) can merge; the first of them in the list decides.
        std::vector<Key> candidates;
        auto [first, last] = byPath.equal_range(pathKey(event->getPath()));
        for (; first != last; ++first)
            candidates.push_back(first->second);
        if (isKind<DiskEventNew>(event)) {
            auto [leafFirst, leafLast] = removalsByLeaf.equal_range(std::u16string(pathLeaf(event->getPath())));
            for (; leafFirst != leafLast; ++leafFirst)
                candidates.push_back(leafFirst->second);
        }
        // In key order, so the earliest due event is tried first. A removal on the very path of a
        // creation is found through both indexes and must be tried once.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        bool merged = false;
        for (const Key& key : candidates) {
            const auto result = pending.at(key)->merge(event);
            if (!result)
                continue;
            // The result gets a new key with its full delay from now: a file modified at tick 5
            // and again at 15 is due at 35, not 25. A no-op leaves nothing waiting.
            erase(key);
            if (!isKind<DiskEventNop>(result))
                insert(result);
            merged = true;
            break;
        }
        if (!merged)
            insert(event);
        // What waits below a renamed folder happens below its new name now.
        if (const auto rename = std::dynamic_pointer_cast<DiskEventRename>(event))
            repathBelow(rename->getPath(), rename->getNewPath());
    }
    // Called for its clearing of the front; the event it returns stays in pending.
    selectNext();
    const bool wake = frontDue() && pending.begin()->second->delay == 0;
    hold.unlock();
    // Events due at once (a stop, lost changes) need not wait for the next tick.
    if (wake)
        condition.notify_all();
}

bool DiskEventsObserver::frontDue() const {
    return !pending.empty() && pending.begin()->first.deadline <= now;
}

// Needs eventsLock. Returns the front without removing it, after folding or dropping what must not
// go out; each pass that continues leaves one event fewer, so the loop ends.
std::shared_ptr<IDiskEvent> DiskEventsObserver::selectNext() {
    for (;;) {
        if (pending.empty())
            return nullptr;
        // A copy, as the calls of erase below destroy the entry.
        const auto [frontKey, front] = *pending.begin();
        if (isKind<DiskEventRemove>(front)) {
            // Deleted and written again, as many programs save: one change.
            std::vector<Key> later;
            auto [first, last] = byPath.equal_range(pathKey(front->getPath()));
            for (; first != last; ++first) {
                if (first->second > frontKey && isKind<DiskEventNew>(pending.at(first->second)))
                    later.push_back(first->second);
            }
            if (!later.empty()) {
                erase(*std::min_element(later.begin(), later.end()));
                erase(frontKey);
                insert(std::make_shared<DiskEventModify>(front->getPath()));
                continue;
            }
        }
        if (consumeIgnore(front)) {
            erase(frontKey);
            continue;
        }
        return front;
    }
}

// The event is compared as merging has left it, not as it arrived. A match uses its record up, so
// one record suppresses one event.
bool DiskEventsObserver::consumeIgnore(const std::shared_ptr<IDiskEvent>& event) {
    if (isSignal(event))
        return false;
    std::lock_guard hold(ignoreLock);
    const std::uint64_t tick = now;
    std::erase_if(ignoreRecords, [tick](const IgnoreRecord& record) { return record.expires < tick; });
    const std::int32_t kind = ignoreKindOf(event);
    const std::u16string& path = ignorePathOf(event);
    for (auto record = ignoreRecords.begin(); record != ignoreRecords.end(); ++record) {
        if (record->kind != kind || !sameItem(record->path, path))
            continue;
        ignoreRecords.erase(record);
        return true;
    }
    return false;
}

// An event already waiting can be caught too, as records are looked up only when an event has
// reached the front.
void DiskEventsObserver::ignoreNextEvent(const std::u16string& path, std::int32_t ignoreKind) {
    std::lock_guard hold(ignoreLock);
    ignoreRecords.push_back(IgnoreRecord{path, ignoreKind, now + settings.ignoreLifetime});
}

// Does not return null, which needs a time limit; stop ends the wait with a FinishEvent.
std::shared_ptr<IDiskEvent> DiskEventsObserver::nextEvent() { return takeDue(std::nullopt); }

std::shared_ptr<IDiskEvent> DiskEventsObserver::nextEventFor(std::chrono::milliseconds timeout) {
    // A fixed end time, so that waiting again in takeDue does not lengthen the total.
    return takeDue(std::chrono::steady_clock::now() + timeout);
}

std::shared_ptr<IDiskEvent>
DiskEventsObserver::takeDue(std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock hold(eventsLock);
    for (;;) {
        const auto due = [this] { return frontDue(); };
        if (!until)
            condition.wait(hold, due);
        else if (!condition.wait_until(hold, *until, due))
            return nullptr;
        // Every due event may have been one the engine asked to ignore.
        const auto event = selectNext();
        if (!event)
            continue;
        // The lock has been held since selectNext, so the front is still the event it returned.
        erase(pending.begin()->first);
        event->delay = 0;
        return event;
    }
}

// With a delay of zero the event is due at once, behind those with earlier deadlines; later ones
// stay in pending. The timer keeps running.
void DiskEventsObserver::stop() {
    onEvent(std::make_shared<FinishEvent>());
}

// Deadlines come nearer only through this count: until startTimer is called, an event with a delay
// does not become due.
void DiskEventsObserver::onTimer() {
    bool wake = false;
    {
        std::lock_guard hold(eventsLock);
        ++now;
        wake = frontDue();
    }
    if (wake)
        condition.notify_all();
}

// Counts signals as well, and events whose ignore record has not been applied yet.
std::size_t DiskEventsObserver::pendingCount() const {
    std::lock_guard hold(eventsLock);
    return pending.size();
}

} // namespace tvn::live
