#include "kessaro_adapter/sync_engine/sync_engines.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/engine/processor_yield.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::engine {

namespace {

// The transaction markers of one engine, so that its stop withdraws only its own.
class EngineTransactionBegin : public actions::TransactionBeginAction {
public:
    explicit EngineTransactionBegin(std::shared_ptr<const void> owner) : owner(std::move(owner)) {}
    std::shared_ptr<const void> owner;
};
// A commit that fails leaves what its group copied out of the catalogue: `failed` is told
// its code (0 for a failure of no code), and the failure goes on to the host.
using CommitFailed = std::function<void(int code)>;
void commitTelling(const std::function<void()>& commit, const CommitFailed& failed) {
    try {
        commit();
    } catch (const tools::SerializableException& e) {
        failed(e.getCode());
        throw;
    } catch (...) {
        failed(0);
        throw;
    }
}
class EngineTransactionEnd : public actions::TransactionEndAction {
public:
    EngineTransactionEnd(std::shared_ptr<const void> owner, CommitFailed failed)
        : owner(std::move(owner)), failed(std::move(failed)) {}
    void execute() override {
        commitTelling([] { filedao::getOperatorRegistry().commitBetweenGroups(); }, failed);
    }
    std::shared_ptr<const void> owner;
    CommitFailed failed;
};
class EngineTransactionFinalEnd : public actions::TransactionFinalEndAction {
public:
    explicit EngineTransactionFinalEnd(CommitFailed failed) : failed(std::move(failed)) {}
    void execute() override {
        commitTelling([this] { TransactionFinalEndAction::execute(); }, failed);
    }
    CommitFailed failed;
};

bool ownedBy(const std::shared_ptr<actions::IAction>& action, const std::shared_ptr<const void>& owner) {
    if (const auto* item = dynamic_cast<const SafeSyncAction*>(action.get()))
        return item->getOwner() == owner;
    return false;
}

const dao::BusinessObject& keyOf(const SyncItem& item) {
    return item.snapshot ? item.snapshot : item.device ? item.device : item.host;
}

// One DAO's walk, object by object.
class DaoWalk {
public:
    explicit DaoWalk(dao::IDao& walked) : at(walked.begin()), end(walked.end()) {}
    bool done() const { return at == end; }
    dao::BusinessObject current() const { return *at; }
    void advance() { ++at; }

private:
    dao::DaoIterator at;
    dao::DaoIterator end;
};

// Objects walked before the merge, in the order they were walked.
class WalkedObjects {
public:
    explicit WalkedObjects(const std::vector<dao::BusinessObject>& objects) : objects(objects) {}
    bool done() const { return next == objects.size(); }
    const dao::BusinessObject& current() const { return objects[next]; }
    void advance() { ++next; }

private:
    const std::vector<dao::BusinessObject>& objects;
    std::size_t next = 0;
};

// Merges one walk into the ordered items, setting one side. Progress is told of every
// comparison, and once more for the object at which the items ran out; with
// `firstStepsTold`, the first step of each object was told already, as it was walked.
template <typename Walk>
void mergeWalk(std::list<SyncItem>& items, Walk& walk, dao::BusinessObject SyncItem::*side,
               const BasicMergeAlgorithm::Progress& progress, bool firstStepsTold) {
    auto cursor = items.begin();
    bool firstStep = true;
    while (!walk.done()) {
        dao::BusinessObject object = walk.current();
        if (!firstStepsTold || !firstStep)
            progress();
        firstStep = false;
        if (cursor == items.end()) {
            for (bool again = true; !walk.done(); walk.advance(), again = false) {
                if (again || !firstStepsTold)
                    progress();
                SyncItem item;
                item.*side = walk.current();
                items.push_back(std::move(item));
            }
            return;
        }
        const dao::BusinessObject& key = keyOf(*cursor);
        if (key->equals(object)) {
            (*cursor).*side = std::move(object);
            ++cursor;
            walk.advance();
            firstStep = true;
        } else if (key->greaterThan(object)) {
            SyncItem item;
            item.*side = std::move(object);
            cursor = items.insert(cursor, std::move(item));
            walk.advance();
            firstStep = true;
        } else {
            ++cursor;
        }
    }
}

void mergeWalk(std::list<SyncItem>& items, dao::IDao* walked, dao::BusinessObject SyncItem::*side,
               const BasicMergeAlgorithm::Progress& progress) {
    if (!walked)
        return;
    DaoWalk walk(*walked);
    mergeWalk(items, walk, side, progress, false);
}

// With `loadFiles`, each file is loaded as it is walked, where the caller's thread is not
// the one that compares it.
void fillWithSnapshot(std::list<SyncItem>& items, dao::IDao* snapshot,
                      const BasicMergeAlgorithm::Progress& progress, bool loadFiles) {
    dbg::CallTracer tracer("tvn::engine::BasicMergeAlgorithm::fillWithSnapshot");
    if (!snapshot)
        return;
    for (DaoWalk walk(*snapshot); !walk.done(); walk.advance()) {
        progress();
        SyncItem item;
        item.snapshot = walk.current();
        auto* file = filedao::objectAs<filedao::File>(item.snapshot.get());
        if (loadFiles && file != nullptr)
            file->loadAhead();
        items.push_back(std::move(item));
    }
}

void mergeBackupSide(std::list<SyncItem>& items, const SyncDaos& daos,
                     const BasicMergeAlgorithm::Progress& progress, bool loadFiles = false) {
    fillWithSnapshot(items, daos.snapshotDao.get(), progress, loadFiles);
    dbg::CallTracer tracer("tvn::engine::BasicMergeAlgorithm::mergeWithDevice");
    mergeWalk(items, daos.deviceDao.get(), &SyncItem::device, progress);
}

// The snapshot and device walks merged into ordered items on a thread of their own, as a
// merge of one walk after the other makes them. Its steps are counted for the owner to
// tell. It ends at its first step after a stop or once its owner gives up on it, and never
// outlives its owner.
class BackupSideWalk {
public:
    BackupSideWalk(const SyncDaos& daos, BasicMergeAlgorithm::StopCheck stopped)
        : daos(daos), stopped(std::move(stopped)), thread([this] { walk(); }) {}
    ~BackupSideWalk() { giveUp(); }
    BackupSideWalk(const BackupSideWalk&) = delete;
    BackupSideWalk& operator=(const BackupSideWalk&) = delete;

    std::size_t steps() const { return stepCount.load(std::memory_order_acquire); }
    bool ended() const { return finished.load(std::memory_order_acquire); }
    bool failed() const { return ended() && failure != nullptr; }
    // Returns once more than `told` steps were taken, or the walk ended.
    void waitBeyond(std::size_t told) {
        std::unique_lock hold(lock);
        wake.wait(hold, [&] { return steps() > told || ended(); });
    }
    // Ends the walk at its next step and waits for its thread.
    void giveUp() {
        abandoned.store(true, std::memory_order_relaxed);
        if (thread.joinable())
            thread.join();
    }
    void rethrowFailure() const {
        if (failed())
            std::rethrow_exception(failure);
    }
    // Once ended: the items, unless the walk failed or saw a stop.
    std::list<SyncItem> take() {
        giveUp();
        rethrowFailure();
        if (sawStop)
            throw AbstractEngine::InterruptedException();
        return std::move(items);
    }

private:
    class GivenUp {};
    // Woken once in so many steps: often enough for the host's progress, seldom enough to
    // cost nothing.
    static constexpr std::size_t kStepsPerWake = 256;

    void walk() {
        try {
            // The engine's thread compares the snapshot's files later: loaded here, they
            // are loaded beside the host's walk.
            mergeBackupSide(items, daos, [this] { step(); }, true);
        } catch (const GivenUp&) {
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard hold(lock);
            finished.store(true, std::memory_order_release);
        }
        wake.notify_one();
    }
    // Counted first: a merge tells the step on which it sees a stop.
    void step() {
        const std::size_t count = stepCount.fetch_add(1, std::memory_order_release) + 1;
        if (count % kStepsPerWake == 0) {
            { std::lock_guard hold(lock); }
            wake.notify_one();
        }
        if (abandoned.load(std::memory_order_relaxed))
            throw GivenUp();
        if (stopped && stopped()) {
            sawStop = true;
            throw GivenUp();
        }
    }

    const SyncDaos daos;
    const BasicMergeAlgorithm::StopCheck stopped;
    // Written by the walk's thread; read by the owner once `finished` is seen.
    std::list<SyncItem> items;
    std::exception_ptr failure;
    bool sawStop = false;
    std::atomic<std::size_t> stepCount = 0;
    std::atomic<bool> finished = false;
    std::atomic<bool> abandoned = false;
    std::mutex lock;
    std::condition_variable wake;
    // Last: started once everything it uses is made.
    std::thread thread;
};

// The host walked on the calling thread while the backup side is walked on its own, then
// merged into the backup side's items. Every step is told here, in the same number as a
// merge of one walk after the other.
std::list<SyncItem> mergeWithBackupSideApart(const SyncDaos& daos,
                                             const BasicMergeAlgorithm::Progress& progress,
                                             const BasicMergeAlgorithm::StopCheck& stopped) {
    BackupSideWalk backupSide(daos, stopped);
    std::size_t told = 0;
    const auto tellBackupSteps = [&] {
        for (const std::size_t taken = backupSide.steps(); told < taken; ++told)
            progress();
    };
    dbg::CallTracer tracer("tvn::engine::BasicMergeAlgorithm::mergeWithHost");
    std::vector<dao::BusinessObject> host;
    try {
        // A failed backup side fails the run before the host is walked further.
        for (DaoWalk walk(*daos.hostDao); !walk.done() && !backupSide.failed(); walk.advance()) {
            host.push_back(walk.current());
            progress();
            tellBackupSteps();
        }
        while (!backupSide.ended()) {
            backupSide.waitBeyond(told);
            tellBackupSteps();
        }
        tellBackupSteps();
    } catch (...) {
        // The backup side is walked first in a merge of one walk after the other: its
        // failure is the run's.
        backupSide.giveUp();
        backupSide.rethrowFailure();
        throw;
    }
    std::list<SyncItem> items = backupSide.take();
    WalkedObjects walked(host);
    mergeWalk(items, walked, &SyncItem::host, progress, true);
    return items;
}

// --- names that differ only in case

// The path of a file or folder; null for any other object.
const std::u16string* pathIfAny(const dao::BusinessObject& object) {
    if (const auto* file = filedao::objectAs<filedao::File>(object.get()))
        return &file->getPath();
    if (const auto* folder = filedao::objectAs<filedao::Folder>(object.get()))
        return &folder->getPath();
    return nullptr;
}

bool isFolder(const dao::BusinessObject& object) {
    return filedao::objectAs<filedao::Folder>(object.get()) != nullptr;
}

bool isFileOrFolder(const dao::BusinessObject& object) {
    return pathIfAny(object) != nullptr;
}

// A path without its closing separators, and where its last element begins in it (npos
// for a path of one element).
std::pair<std::u16string_view, std::size_t> lastSeparatorOf(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    return {path, path.rfind(u'/')};
}

std::u16string_view folderOf(std::u16string_view path) {
    const auto [trimmed, slash] = lastSeparatorOf(path);
    return slash == std::u16string_view::npos ? std::u16string_view() : trimmed.substr(0, slash);
}

// The last element of a file's or folder's path; empty for any other object.
std::u16string_view leafOf(const dao::BusinessObject& object) {
    const std::u16string* path = pathIfAny(object);
    if (path == nullptr)
        return {};
    const auto [trimmed, slash] = lastSeparatorOf(*path);
    return slash == std::u16string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

char16_t foldedAscii(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// Ids fold ASCII letters only, so these are the names that can share an id.
bool differOnlyInCase(std::u16string_view left, std::u16string_view right) {
    if (left.size() != right.size() || left == right)
        return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
        if (foldedAscii(left[at]) != foldedAscii(right[at]))
            return false;
    }
    return true;
}

// An id that keeps a lower-case letter was given to a name listed after another spelling
// of it in its folder, which holds the folded id (or to something below such a name).
bool keepsItsOwnSpelling(const dao::BusinessObject& object) {
    if (!isFileOrFolder(object))
        return false;
    const std::string& id = object->getId();
    return std::any_of(id.begin(), id.end(), [](char byte) { return byte >= 'a' && byte <= 'z'; });
}

// The id of the object's folder with the object's exact name: the same for the same file on
// both sides, whichever spelling took the folded id on each.
std::string exactKeyOf(const dao::BusinessObject& object) {
    return filedao::parentIdOf(object->getId()) + tools::toUtf8(std::u16string(leafOf(object)));
}

// The exact names of the items of either side that kept their own spelling in their ids:
// the second and later spellings of a name in their folders.
std::unordered_set<std::string> laterSpellings(const std::list<SyncItem>& items) {
    std::unordered_set<std::string> spellings;
    for (const SyncItem& item : items) {
        for (const dao::BusinessObject* side : {&item.host, &item.snapshot, &item.device}) {
            if (*side && keepsItsOwnSpelling(*side))
                spellings.insert(exactKeyOf(*side));
        }
    }
    return spellings;
}

// The walks pair the sides by id, and names of one folder that differ only in case share
// one (the first listed takes it): two different files could be paired, and a new copy of
// one would land on the other's. So a host file is paired only with the backup's copy of
// its exact name; a host file that has none is copied under its own name beside the other;
// a host folder that has none is marked, as is everything below a host folder paired with
// another spelling of it. The
// backup's objects stay in items of their own, untouched. A host item paired with another
// spelling, when neither side has the other's spelling too, is the backup's item renamed
// only in case: it stays paired, as the store cannot hold the new spelling beside the old.
void keepNameClashesApart(std::list<SyncItem>& items) {
    using Item = std::list<SyncItem>::iterator;
    std::vector<Item> unpaired;
    std::optional<std::unordered_set<std::string>> spellings;
    // Ids are in ascending order: what lies below a folder comes right after it.
    std::string clashingFolder;
    for (Item at = items.begin(); at != items.end(); ++at) {
        if (!at->host)
            continue;
        const std::string& id = at->host->getId();
        const bool below = !clashingFolder.empty() && id.starts_with(clashingFolder);
        if (!below)
            clashingFolder.clear();
        const dao::BusinessObject& backup = at->snapshot ? at->snapshot : at->device;
        if (!backup) {
            if (below)
                at->nameClash = true;
            else if (keepsItsOwnSpelling(at->host))
                unpaired.push_back(at);
            continue;
        }
        if (!below && !differOnlyInCase(leafOf(at->host), leafOf(backup)))
            continue;
        if (!below) {
            if (!spellings)
                spellings = laterSpellings(items);
            if (!spellings->contains(exactKeyOf(backup)) &&
                !spellings->contains(exactKeyOf(at->host)))
                continue;
        }
        SyncItem alone;
        alone.host = std::move(at->host);
        const bool file = filedao::objectAs<filedao::File>(alone.host.get()) != nullptr;
        if (!below && !file)
            clashingFolder = id;
        alone.nameClash = below || !file;
        at = items.insert(std::next(at), std::move(alone));
        if (!at->nameClash)
            unpaired.push_back(at);
    }
    if (unpaired.empty())
        return;
    std::unordered_map<std::string, Item> backupOnly;
    for (Item at = items.begin(); at != items.end(); ++at) {
        const dao::BusinessObject& backup = at->snapshot ? at->snapshot : at->device;
        if (!at->host && isFileOrFolder(backup))
            backupOnly.emplace(exactKeyOf(backup), at);
    }
    // A host folder paired here with its copy lends the copy's id to its children's keys:
    // their own ids follow the host's spelling (or the other spelling's), the copies' the
    // backup's. Keyed by the host folder's path; its children come after it.
    std::unordered_map<std::u16string, std::string> pairedFolders;
    const std::unordered_set<const SyncItem*> marked = [&] {
        std::unordered_set<const SyncItem*> set;
        for (const Item& host : unpaired)
            set.insert(&*host);
        return set;
    }();
    // A folder marked here keeps everything below it out too, as one paired with another
    // spelling does: with no copy of its own, its files would land nowhere. What lies below
    // it is found by path, as its ids follow the other spelling's.
    std::vector<std::u16string> markedFolders;
    for (Item at = items.begin(); at != items.end(); ++at) {
        if (!at->host || at->snapshot || at->device || at->nameClash)
            continue;
        const std::u16string* const hostPath = pathIfAny(at->host);
        if (hostPath == nullptr)
            continue;
        const std::u16string& path = *hostPath;
        const auto folder = pairedFolders.find(std::u16string(folderOf(path)));
        const bool isMarked = marked.contains(&*at);
        if (!isMarked && folder == pairedFolders.end())
            continue;
        const std::string key = folder != pairedFolders.end()
                                    ? folder->second + tools::toUtf8(std::u16string(leafOf(at->host)))
                                    : exactKeyOf(at->host);
        const auto copy = backupOnly.find(key);
        const dao::BusinessObject* backup =
            copy == backupOnly.end() ? nullptr
                                     : &(copy->second->snapshot ? copy->second->snapshot : copy->second->device);
        // A file with no copy of its own is copied beside its neighbour's, under its own
        // name (the store refuses it where it cannot hold both); a folder is not, so
        // nothing below it lands in the other spelling's copy.
        if (backup == nullptr || isFolder(*backup) != isFolder(at->host)) {
            if (isMarked && (backup != nullptr || isFolder(at->host))) {
                at->nameClash = true;
                if (isFolder(at->host))
                    markedFolders.push_back(path + u'/');
            }
            continue;
        }
        if (isFolder(at->host))
            pairedFolders.emplace(path, (*backup)->getId());
        at->snapshot = std::move(copy->second->snapshot);
        at->device = std::move(copy->second->device);
        items.erase(copy->second);
        backupOnly.erase(copy);
    }
    if (markedFolders.empty())
        return;
    for (SyncItem& item : items) {
        const std::u16string* const hostPath = item.host ? pathIfAny(item.host) : nullptr;
        if (hostPath == nullptr || item.nameClash || item.snapshot || item.device)
            continue;
        item.nameClash = std::any_of(
            markedFolders.begin(), markedFolders.end(),
            [&](const std::u16string& folder) { return hostPath->starts_with(folder); });
    }
}

// The failure of a host item marked as a name clash: its neighbour's copy stays as it is.
class NameClashAction : public AbstractSyncAction {
public:
    NameClashAction(std::shared_ptr<events::EventQueue> eventQueue,
                    std::shared_ptr<ISyncEventFactory> eventFactory, const SyncItem& item,
                    const SyncDaos& daos)
        : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), item, daos, false, 0) {}
    void execute() override {
        const std::string uri = item.host->getUri();
        dbg::startLogLine("Not copied, another name of its folder differs only in case")
            << " = " << uri;
        pushFailure(daos.hostDao->getFullId(item.host->getId()), ERROR, uri);
    }
};

// A link, pipe, socket or device: the backup holds none of them, so each is reported as
// left out, and never read or followed. What the backup holds under its name stays.
class SpecialFileAction : public AbstractSyncAction {
public:
    SpecialFileAction(std::shared_ptr<events::EventQueue> eventQueue,
                      std::shared_ptr<ISyncEventFactory> eventFactory, const SyncItem& item,
                      const SyncDaos& daos)
        : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), item, daos, false, 0) {}
    void execute() override {
        const std::string uri = item.host->getUri();
        dbg::startLogLine("Not copied, a link or a special file") << " = " << uri;
        emitSyncItemEvent(daos.hostDao->getFullId(item.host->getId()), FILTERED, uri);
    }
};

std::shared_ptr<actions::IAction> specialItemAction(const SyncItem& item,
                                                    std::shared_ptr<events::EventQueue> eventQueue,
                                                    std::shared_ptr<ISyncEventFactory> eventFactory,
                                                    const SyncDaos& daos) {
    if (item.nameClash)
        return std::make_shared<NameClashAction>(std::move(eventQueue), std::move(eventFactory),
                                                 item, daos);
    if (filedao::objectAs<filedao::SpecialFile>(item.host.get()) != nullptr)
        return std::make_shared<SpecialFileAction>(std::move(eventQueue), std::move(eventFactory),
                                                   item, daos);
    return nullptr;
}

} // namespace

AbstractEngine::AbstractEngine(std::shared_ptr<events::EventQueue> eventQueue)
    : eventQueue(std::move(eventQueue)) {}

void AbstractEngine::stop() {
    setStopped(true);
}

bool AbstractEngine::isStopped() {
    std::lock_guard guard(stoppedLock);
    return stopped;
}

void AbstractEngine::setStopped(bool value) {
    std::lock_guard guard(stoppedLock);
    stopped = value;
}

AbstractEventsGeneratorEngine::AbstractEventsGeneratorEngine(
    std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<actions::ActionQueue> actionQueue)
    : AbstractEngine(std::move(eventQueue)), actionQueue(std::move(actionQueue)) {}

void AbstractEventsGeneratorEngine::stop() {
    setStopped(true);
    actionQueue->removeIf([this](const std::shared_ptr<actions::IAction>& action) {
        return isOwnAction(action);
    });
}

AbstractSyncEngine::AbstractSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                                       std::shared_ptr<actions::ActionQueue> actionQueue,
                                       const SyncDaos& daos,
                                       std::shared_ptr<ISyncActionFactory> actionFactory)
    : AbstractEventsGeneratorEngine(std::move(eventQueue), std::move(actionQueue)),
      actionFactory(std::move(actionFactory)), daos(daos) {}

std::shared_ptr<actions::IAction> AbstractSyncEngine::createAction(const SyncItem& item) {
    return actionFactory->createAction(item, eventQueue, daos);
}

BasicMergeAlgorithm::BasicMergeAlgorithm(const SyncDaos& daos) : daos(daos) {}

void BasicMergeAlgorithm::run(const Progress& progress, const StopCheck& stopped) {
    items.clear();
    // Every file walked is compared.
    for (const auto& side : {daos.hostDao, daos.snapshotDao, daos.deviceDao}) {
        if (side)
            side->readStatusesWithListings();
    }
    // A list while merging: an item new on one side is inserted in the middle.
    std::list<SyncItem> merged;
    if (daos.hostDao && (daos.snapshotDao || daos.deviceDao)) {
        merged = mergeWithBackupSideApart(daos, progress, stopped);
    } else {
        mergeBackupSide(merged, daos, progress);
        dbg::CallTracer tracer("tvn::engine::BasicMergeAlgorithm::mergeWithHost");
        mergeWalk(merged, daos.hostDao.get(), &SyncItem::host, progress);
    }
    keepNameClashesApart(merged);
    items.assign(std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
}

BasicSyncEngine::BasicSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                                 std::shared_ptr<actions::ActionQueue> actionQueue,
                                 const SyncDaos& daos,
                                 std::shared_ptr<ISyncActionFactory> actionFactory,
                                 std::shared_ptr<ISyncEventFactory> eventFactory)
    : AbstractSyncEngine(eventQueue, std::move(actionQueue), daos, std::move(actionFactory)),
      eventFactory(std::move(eventFactory)), token(std::make_shared<char>()) {
    for (auto* list :
         {&runBeginObservers, &preSyncEndObservers, &syncBeginObservers, &runEndObservers})
        list->push_back(std::make_shared<events::DefaultEventsObserver>(eventQueue));
}

std::vector<BasicSyncEngine::ObserverPtr>
BasicSyncEngine::snapshot(const std::vector<ObserverPtr>& list) {
    std::lock_guard guard(listLock);
    return list;
}

void BasicSyncEngine::addSyncBeginObserver(const ObserverPtr& observer) {
    std::lock_guard guard(listLock);
    runBeginObservers.push_back(observer);
}

void BasicSyncEngine::addPreSyncEndObserver(const ObserverPtr& observer) {
    std::lock_guard guard(listLock);
    preSyncEndObservers.push_back(observer);
}

void BasicSyncEngine::addSyncPhaseBeginObserver(const ObserverPtr& observer) {
    std::lock_guard guard(listLock);
    syncBeginObservers.push_back(observer);
}

void BasicSyncEngine::addSyncEndObserver(const ObserverPtr& observer) {
    std::lock_guard guard(listLock);
    runEndObservers.push_back(observer);
    if (pendingEnd)
        pendingEnd->addObserver(observer);
}

void BasicSyncEngine::removeSyncEndObserver(const ObserverPtr& observer) {
    std::lock_guard guard(listLock);
    std::erase(runEndObservers, observer);
    if (pendingEnd)
        pendingEnd->removeObserver(observer);
}

bool BasicSyncEngine::isOwnAction(const std::shared_ptr<actions::IAction>& action) {
    return ownedBy(action, token);
}

void BasicSyncEngine::execute() {
    setStopped(false);
    // A stop of an earlier run must not mark this one.
    eventFactory->clearInterrupted();

    auto tell = [this](const std::vector<ObserverPtr>& list,
                       const std::shared_ptr<events::IEvent>& event) {
        for (const ObserverPtr& observer : snapshot(list)) {
            if (observer)
                observer->onEvent(event);
        }
    };
    tell(runBeginObservers, eventFactory->createPreSyncBeginEvent());
    try {
        doPreSync();
    } catch (...) {
        tell(preSyncEndObservers, eventFactory->createPreSyncEndEvent());
        eventFactory->setInterrupted();
        actionQueue->push(eventFactory->createSyncBeginAction(snapshot(syncBeginObservers)));
        openAndCloseSyncPhase();
        throw;
    }
    tell(preSyncEndObservers, eventFactory->createPreSyncEndEvent());
    if (isStopped())
        eventFactory->setInterrupted();

    actionQueue->push(eventFactory->createSyncBeginAction(snapshot(syncBeginObservers)));
    try {
        doSync();
    } catch (...) {
        openAndCloseSyncPhase();
        throw;
    }
    openAndCloseSyncPhase();
}

// Queues the end emitter of the sync phase; it is kept so that a stop or a late observer
// reaches it while it waits.
void BasicSyncEngine::openAndCloseSyncPhase() {
    std::shared_ptr<actions::EventEmitterAction> end;
    {
        std::lock_guard guard(listLock);
        pendingEnd = eventFactory->createSyncEndAction(runEndObservers);
        end = pendingEnd;
    }
    if (end)
        actionQueue->push(end);
}

void BasicSyncEngine::stop() {
    endEarly();
    AbstractEventsGeneratorEngine::stop();
}

void BasicSyncEngine::endEarly() {
    eventFactory->setInterrupted();
    std::lock_guard guard(listLock);
    if (pendingEnd)
        pendingEnd->setEvent(eventFactory->createSyncEndEvent());
}

void BasicSyncEngine::doPreSync() {
    dbg::CallTracer tracer("tvn::engine::BasicSyncEngine::doPreSync");
    actions.clear();
    progress = 0;
    BasicMergeAlgorithm merge(daos);
    try {
        merge.run([this] { progressTick(); }, [this] { return isStopped(); });
    } catch (const AbstractEngine::InterruptedException&) {
        merge.getItems().clear();
    }
    // A folder left out for another spelling of its name is left out on every run: the
    // run is not complete, and its end names the folder (not what lies below it).
    std::vector<std::string> clashingFolders;
    for (const SyncItem& item : merge.getItems()) {
        if (!item.nameClash || !isFolder(item.host))
            continue;
        const std::string uri = item.host->getUri();
        if (clashingFolders.empty() || !uri.starts_with(clashingFolders.back() + "/"))
            clashingFolders.push_back(uri);
    }
    if (!clashingFolders.empty())
        eventFactory->setInterrupted(nameClashEndReason(clashingFolders));
    std::int32_t count = 0;
    for (const SyncItem& item : merge.getItems()) {
        if (isStopped())
            break;
        std::shared_ptr<actions::IAction> action =
            specialItemAction(item, eventQueue, eventFactory, daos);
        if (!action)
            action = createAction(item);
        if (action)
            actions.push_back(std::make_shared<SafeSyncAction>(
                eventQueue, eventFactory, actionQueue, std::move(action), token,
                [engine = weak_from_this()] {
                    if (const auto running = engine.lock())
                        running->endEarly();
                }));
        ++count;
        eventQueue->pushReplacing(eventFactory->createPreSyncInfoEvent(count));
        actions::yieldProcessor();
    }
    if (isStopped())
        return;
    if (auto finishing = actionFactory->createFinishingAction(merge.getItems(), daos))
        actions.push_back(std::make_shared<SafeSyncAction>(eventQueue, eventFactory, actionQueue,
                                                           std::move(finishing), token));
}

void BasicSyncEngine::doSync() {
    dbg::CallTracer tracer("tvn::engine::BasicSyncEngine::doSync");
    // Queued, an item's action is the queue's: it goes as soon as it has run, not with the
    // engine after the whole run.
    std::deque<std::shared_ptr<actions::IAction>> queued;
    queued.swap(actions);
    for (const auto& action : queued) {
        if (isStopped())
            break;
        actionQueue->push(action);
        actions::yieldProcessor();
    }
}

void BasicSyncEngine::progressTick() {
    ++progress;
    eventQueue->pushReplacing(eventFactory->createPreSyncInfoEvent(progress));
    if (isStopped())
        throw AbstractEngine::InterruptedException();
}

SafeSyncAction::SafeSyncAction(std::shared_ptr<events::EventQueue> eventQueue,
                               std::shared_ptr<ISyncEventFactory> eventFactory,
                               std::shared_ptr<actions::ActionQueue> actionQueue,
                               std::shared_ptr<actions::IAction> action,
                               std::shared_ptr<const void> owner, std::function<void()> endRun)
    : eventQueue(std::move(eventQueue)), eventFactory(std::move(eventFactory)),
      actionQueue(std::move(actionQueue)), action(std::move(action)), owner(std::move(owner)),
      endRun(std::move(endRun)) {}

// The failed item as the host knows it: its host object, or its snapshot object when it
// has none.
void SafeSyncAction::reportItem(std::int32_t status) {
    const auto* syncAction = dynamic_cast<const AbstractSyncAction*>(action.get());
    if (!syncAction)
        return;
    const SyncItem& item = syncAction->getItem();
    const SyncDaos& daos = syncAction->getDaos();
    const bool onHost = item.host != nullptr;
    const dao::BusinessObject& object = onHost ? item.host : item.snapshot;
    const auto& objectDao = onHost ? daos.hostDao : daos.snapshotDao;
    if (!object || !objectDao)
        return;
    std::string id;
    try {
        id = objectDao->getFullId(object->getId());
    } catch (const std::exception&) {
        id = object->getId();
    }
    eventQueue->push(eventFactory->createSyncItemEvent(id, status, object->getUri()), false);
}

void SafeSyncAction::execute() {
    try {
        action->execute();
    } catch (const tools::SerializableException& e) {
        const int code = e.getCode();
        reportItem(code == 28 ? ERROR_DISK_FULL : ERROR);
        if (code == 28 || code == 30) {
            dbg::startLogLine("Filesystem error. Removing all sync action from queue.");
            // The run's end names the full disk itself: its last item may be told
            // apart from the others, the end is read on its own.
            if (code == 28)
                eventFactory->setInterrupted(diskFullEndReason());
            const std::shared_ptr<const void> mine = owner;
            actionQueue->removeIf([&mine](const std::shared_ptr<actions::IAction>& queued) {
                return ownedBy(queued, mine);
            });
            if (endRun)
                endRun();
            throw;
        }
    } catch (const std::exception& e) {
        // The host hears of every failed item; the run goes on.
        dbg::startLogLine("e.what()") << " = " << e.what();
        reportItem(ERROR);
    }
}

TransactedSyncEngine::TransactedSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                                           std::shared_ptr<actions::ActionQueue> actionQueue,
                                           const SyncDaos& daos,
                                           std::shared_ptr<ISyncActionFactory> actionFactory,
                                           std::shared_ptr<ISyncEventFactory> eventFactory,
                                           std::int32_t groupSize)
    : BasicSyncEngine(std::move(eventQueue), std::move(actionQueue), daos, std::move(actionFactory),
                      std::move(eventFactory)),
      groupSize(groupSize) {}

void TransactedSyncEngine::doPreSync() {
    BasicSyncEngine::doPreSync();
    if (groupSize == 0)
        return;
    // The run that a commit failed is not complete.
    const CommitFailed failed = [engine = weak_from_this(), events = eventFactory](int code) {
        if (code == tools::kDiskFull)
            events->setInterrupted(diskFullEndReason());
        if (const auto running = engine.lock())
            running->endEarly();
    };
    std::deque<std::shared_ptr<actions::IAction>> grouped;
    std::int32_t countdown = 0;
    bool open = false;
    for (auto& action : actions) {
        if (isStopped())
            break;
        if (--countdown <= 0) {
            if (open)
                grouped.push_back(std::make_shared<EngineTransactionEnd>(ownerToken(), failed));
            grouped.push_back(std::make_shared<EngineTransactionBegin>(ownerToken()));
            open = true;
            countdown = groupSize;
        }
        grouped.push_back(std::move(action));
        actions::yieldProcessor();
    }
    grouped.push_back(std::make_shared<EngineTransactionFinalEnd>(failed));
    actions.swap(grouped);
}

bool TransactedSyncEngine::isTransactionMarker(const std::shared_ptr<actions::IAction>& action) {
    if (const auto* begin = dynamic_cast<const EngineTransactionBegin*>(action.get()))
        return begin->owner == ownerToken();
    if (const auto* end = dynamic_cast<const EngineTransactionEnd*>(action.get()))
        return end->owner == ownerToken();
    return false;
}

void TransactedSyncEngine::stop() {
    BasicSyncEngine::stop();
    actionQueue->removeIf([this](const std::shared_ptr<actions::IAction>& action) {
        return isTransactionMarker(action);
    });
}

void CompositeSyncEngine::execute() {
    for (const auto& engine : engines)
        engine->execute();
}

void CompositeSyncEngine::stop() {
    for (const auto& engine : engines)
        engine->stop();
}

bool CompositeSyncEngine::isStopped() {
    for (const auto& engine : engines) {
        if (engine->isStopped())
            return true;
    }
    return false;
}

void CompositeSyncEngine::add(std::shared_ptr<IEngine> engine) {
    engines.push_back(std::move(engine));
}

} // namespace tvn::engine
