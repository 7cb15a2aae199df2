/*
 * Keeps the backup settings, turns them into a run queued for one action thread, and turns the
 * engine's events into a progress record and log messages for one subscriber. Settings belong to
 * the adapter under settingsLock, while progress, the current run and the subscriber live in a
 * shared AdapterState that the event observer also holds, so late events still find it after the
 * adapter has gone. A launch copies the settings, so they must be set before it. Page addresses,
 * logins and account creation don't use the queue but run on the caller's thread.
 */
#include "kessaro_adapter/facade/kessaro_adapter_impl.h"

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/services/ombrel_action_factory.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/properties/language_codes.h"
#include "kessaro_adapter/storage/partner_keys.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

namespace KessaroImpl {

namespace {

// The words and the two codes that a log message carries together, so that a caller of deliver
// can't mix them.
struct LogKind {
    const char16_t* text;
    std::int32_t resultCode;
    std::int32_t messageType;
};
// A failed launch uses the two codes of this kind too, but with its own words.
constexpr LogKind kError{u"Error", 6, KessaroNative::MessageTypeTextMessage};
constexpr LogKind kTransferring{u"Transferring", 0, KessaroNative::MessageTypeFileProgress};
constexpr LogKind kUploaded{u"Uploaded", 2, KessaroNative::MessageTypeFileDone};

// Copies at most Size - 1 units and adds the terminator, so a long text is shortened and does not
// overflow. With Size 4 and a text of a, b and a surrogate pair, the first cut is at 3, the unit
// before it is the pair's first half, and so 2 units are copied.
template <std::size_t Size> void copyCut(char16_t (&target)[Size], const std::u16string& text) {
    std::size_t length = std::min(text.size(), Size - 1);
    // Cut between characters: half of a pair is no character the subscriber can read.
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
        text[length - 1] <= 0xDBFF)
        --length;
    std::copy_n(text.begin(), length, target);
    target[length] = u'\0';
}

// The run one launch queued: ended at its sync end, or when it failed or never began.
struct Run {
    // The run owns its action, so whatever the action keeps must not own the run in turn.
    std::shared_ptr<tvn::online::INubiloAction> action;
    // Set by the end observer or by TrackedRun and not cleared again, as a new launch makes a new
    // Run. Atomic, since it is written without AdapterState's lock.
    std::atomic<bool> ended{false};
    // Looked at once, when the run's turn comes. After that a stop reaches the run through its
    // action.
    std::atomic<bool> stopRequested{false};
};

// Queued in place of the run's action: a stop before its turn skips it, and a run that
// throws before its end is told still counts as ended.
class TrackedRun : public tvn::actions::IAction {
public:
    explicit TrackedRun(std::shared_ptr<Run> run) : run(std::move(run)) {}
    void execute() override {
        // A skipped run tells no end of its own, so it is marked here, or isBackupRunning would
        // stay true.
        if (run->stopRequested) {
            run->ended = true;
            return;
        }
        try {
            // A normal return marks nothing: that is left to the end observer added in
            // launchBackup.
            run->action->execute();
        } catch (...) {
            // Marked before the exception goes on to the action thread, so the run no longer
            // counts as running when that thread handles it.
            run->ended = true;
            throw;
        }
    }

private:
    std::shared_ptr<Run> run;
};

// Gives a number if the whole text is one: "12" gives 12, while "12x" stops after 2 of 3
// characters and gives nothing. A value too large for long long makes stoll throw and gives
// nothing as well. A leading sign or blank is accepted, as stoll takes them.
std::optional<std::int64_t> decimal(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::size_t used = 0;
    try {
        const long long value = std::stoll(text, &used, 10);
        if (used != text.size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Shared by the adapter, its observer and the action that records the thread. Don't hold lock when
// calling the subscriber or taking deliveryLock: a notify may ask for the progress, which takes
// lock while deliveryLock is held, and lock is not recursive.
struct AdapterState {
    // The action thread's id, so that a release on that thread (from a subscriber's
    // notify) does not wait for itself.
    std::atomic<std::thread::id> worker{};
    // Guards attached, progress and currentRun.
    std::mutex lock;
    // Cleared once, by the adapter's destructor. From then on events are dropped.
    bool attached = true;
    // Empty until the first launch, and kept after a run ends so that its final numbers can still
    // be read.
    std::optional<KessaroNative::BackupProgressState> progress;
    // The latest launch. It stays here after its end, so a run is under way only if ended is false
    // too.
    std::shared_ptr<Run> currentRun;
    // Held while the subscriber is called, so that clearing it waits for a call under way;
    // recursive, so a subscriber may call back into the adapter from its notify.
    std::recursive_mutex deliveryLock;
    // Not owned. It must stay alive until it is replaced or cleared.
    KessaroAdapted::LogSubscriber* subscriber = nullptr;

    void onEngineEvent(const std::shared_ptr<tvn::events::EventQueueMsg>& message);
    void deliver(const std::string& uri, const LogKind& kind);
    // Applies the change under lock, so the change itself must not take that lock. Before the
    // first launch and after the adapter has detached it does nothing.
    template <class Change> void update(Change change) {
        std::lock_guard guard(lock);
        if (attached && progress)
            change(*progress);
    }
};

// Builds one message from an engine path, with slashes turned round: C:/a/b.txt is told as
// C:\a\b.txt. The message is a local, so the subscriber must copy what it wants to keep beyond its
// notify.
void AdapterState::deliver(const std::string& uri, const LogKind& kind) {
    std::u16string path = tvn::tools::fromUtf8(uri);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    KessaroNative::CrawlerLogMessage entry{};
    copyCut(entry.path, path);
    copyCut(entry.text, kind.text);
    entry.progress = 0;
    entry.resultCode = kind.resultCode;
    entry.messageType = kind.messageType;
    std::lock_guard guard(deliveryLock);
    if (subscriber)
        subscriber->notify(&entry, false);
}

// Receives the messages of both event queues and picks them by their type name; a type not listed
// here changes nothing. Counters go through update and messages through deliver, one after the
// other, so the two locks are not held together.
void AdapterState::onEngineEvent(const std::shared_ptr<tvn::events::EventQueueMsg>& message) {
    {
        // The lock is let go before the event is handled because update takes it again. If the
        // adapter detaches in between, update checks attached once more and deliver finds no
        // subscriber.
        std::lock_guard guard(lock);
        if (!attached)
            return;
    }
    const std::shared_ptr<tvn::events::IEvent> event = message->getEvent();
    if (!event)
        return;
    const std::string type = event->getType();
    if (type == "online_pre_sync_begin") {
        // backupActive turns true here and not at the launch, so a queued run does not show as
        // active yet.
        update([](auto& state) {
            state.phase = 1;
            state.backupActive = true;
        });
    } else if (type == "online_pre_sync_info") {
        // The count is read from the event's XML form. An empty text leaves the old total without
        // a log line, while a text that is no number is logged.
        TiXmlElement element("event");
        event->toXml(element);
        const std::string text = tvn::tools::readChildText(&element, "count", "", true);
        const std::optional<std::int64_t> count = decimal(text);
        if (!count) {
            // A bad count must not end the run that reported it.
            if (!text.empty())
                tvn::dbg::startLogLine("online_pre_sync_info: count is no number");
            return;
        }
        // Sets the run's total. Items that turn out to need no upload lower it again below.
        update([&](auto& state) { state.filesToBackUp = *count; });
    } else if (type == "online_backup_begin") {
        // Phase goes from 1 to 0 here and to 3 at the end, so it does not rise steadily and must
        // not be compared by size.
        update([](auto& state) { state.phase = 0; });
    } else if (type == "online_backup_end") {
        update([](auto& state) {
            state.phase = 3;
            state.backupActive = false;
        });
    } else if (type == "online_backup_item_event") {
        // The type name alone does not prove the class, so an event of another class under this
        // name is left out.
        const auto* item = dynamic_cast<const tvn::engine::AbstractSyncItemEvent*>(event.get());
        if (!item)
            return;
        switch (item->getStatus()) {
        case tvn::engine::ERROR:
        case tvn::engine::ERROR_DISK_FULL:
            // Counted before the subscriber is told, so a notify that asks for the progress
            // already sees this item.
            update([](auto& state) { ++state.filesFailed; });
            deliver(item->getUri(), kError);
            break;
        case tvn::engine::NOP:
        case tvn::engine::FILTERED:
            // Nothing is uploaded for such an item, so the total shrinks instead. With a count of
            // 10 and 2 items filtered, 8 uploads end at 8 of 8. The subscriber gets no message.
            update([](auto& state) { --state.filesToBackUp; });
            break;
        case tvn::engine::BACKINGUP:
        case tvn::engine::UPDATING:
        case tvn::engine::MOVING:
            // The start of a transfer is told but not counted; the same item counts once its
            // finished status arrives.
            deliver(item->getUri(), kTransferring);
            break;
        case tvn::engine::BACKEDUP:
        case tvn::engine::UPDATED:
        case tvn::engine::MOVED:
            update([](auto& state) { ++state.filesUploaded; });
            deliver(item->getUri(), kUploaded);
            break;
        default:
            break;
        }
    }
}

namespace {

// The runs' events reach the adapter through the observers; keeping them as well would
// pile up a run's every item until the next drain.
class PassingEventQueue : public tvn::events::EventQueue {
public:
    void push(const std::shared_ptr<tvn::events::IEvent>& event, bool) override {
        notifyObservers(std::make_shared<tvn::events::EventQueueMsg>(event));
    }
    // With nothing kept there is no earlier event to replace, so this is the same as passing the
    // event on.
    void pushReplacing(const std::shared_ptr<tvn::events::IEvent>& event) override {
        push(event, false);
    }
};

// Has to run as an action, because it is the action thread's own id that the destructor needs.
class RecordWorker : public tvn::actions::IAction {
public:
    explicit RecordWorker(std::shared_ptr<AdapterState> state) : state(std::move(state)) {}
    void execute() override { state->worker = std::this_thread::get_id(); }

private:
    std::shared_ptr<AdapterState> state;
};

// Holds the state and not the adapter, so an event that comes after the adapter's end still
// reaches a living object, which then drops it.
class BackupEventsObserver : public tvn::events::IObserver<tvn::events::EventQueueMsg> {
public:
    explicit BackupEventsObserver(std::shared_ptr<AdapterState> state) : state(std::move(state)) {}
    void onEvent(const std::shared_ptr<tvn::events::EventQueueMsg>& message) override {
        state->onEngineEvent(message);
    }

private:
    std::shared_ptr<AdapterState> state;
};

} // namespace

// Both queues exist before the thread and the factory that share them, and the observers are added
// before the thread starts, so no event of a run can be missed.
KessaroAdapterImpl::KessaroAdapterImpl() : state(std::make_shared<AdapterState>()) {
    eventQueue = std::make_shared<tvn::events::EventQueue>();
    actionQueue = std::make_shared<tvn::actions::ActionQueue>();
    actionThread = std::make_shared<tvn::actions::ActionThread>(eventQueue, actionQueue);
    // The folder and filter setters use the rule without a null check, so it has to exist from
    // here on.
    resetSyncRule();
    // The edition's partner, whose keys the storage service's tokens are made with.
    auto factory = std::make_shared<tvn::ombrel::OmbrelActionFactory>(
        eventQueue, actionQueue, tvn::ombrel::getPartnerId(), u"");
    // Runs report to a queue of their own, which keeps nothing. The other queue keeps its events,
    // because createOnlineAccount reads its result from there. One observer listens to both.
    runEventQueue = std::make_shared<PassingEventQueue>();
    factory->setRunEventQueue(runEventQueue);
    onlineActionFactory = factory;
    const auto observer = std::make_shared<BackupEventsObserver>(state);
    eventQueue->addObserver(observer);
    runEventQueue->addObserver(observer);
    // Queued before the thread starts and before a launch can add a run. Until it has executed,
    // the stored id is the default one, which equals no running thread.
    actionQueue->push(std::make_shared<RecordWorker>(state));
    actionThread->start();
}

// First cuts the links to the caller, then ends the thread, then frees what the thread left.
// Taking deliveryLock waits for a notify under way on another thread; on the same thread the
// recursive lock lets it through.
KessaroAdapterImpl::~KessaroAdapterImpl() {
    // The observer stays in the queue's list (which has no lock, and which a login check
    // may still push on from another thread) but reaches nothing of ours any more.
    {
        std::lock_guard guard(state->lock);
        state->attached = false;
    }
    {
        std::lock_guard guard(state->deliveryLock);
        state->subscriber = nullptr;
    }
    actionThread->stop();
    // The last run's engine reports to the queue whose observer holds the state that holds
    // the run, and what the stopped thread left queued holds the queue: once the thread is
    // gone both are let go, or that circle outlives the adapter.
    const auto letGo = [queue = actionQueue, shared = state] {
        // Works on its own copies of the queue and the state, not on the adapter, because the
        // detached thread below may run it after the adapter is gone.
        queue->clear();
        std::lock_guard guard(shared->lock);
        shared->currentRun.reset();
    };
    // A thread can't join itself. This case comes up when a subscriber releases the adapter from
    // inside its notify on the action thread.
    if (std::this_thread::get_id() == state->worker.load()) {
        // Released by a call from this very thread: another one waits for its end.
        std::thread([thread = std::move(actionThread), letGo] {
            // The action thread's object has moved into this lambda, so it lives until its thread
            // has ended, and only then is the rest let go.
            thread->join();
            letGo();
        }).detach();
        return;
    }
    // The usual way blocks the releasing caller until the action thread has ended.
    actionThread->join();
    actionThread.reset();
    letGo();
}

void KessaroAdapterImpl::setCredentials(const std::u16string& newLogin,
                                        const std::u16string& newPassword) {
    // Logs in on the caller's thread before anything is stored, so if the action throws, the
    // earlier login and password stay. settingsLock is not held meanwhile.
    onlineActionFactory->newOnlineLoginAction(newLogin, newPassword)->execute();
    std::lock_guard guard(settingsLock);
    login = newLogin;
    password = newPassword;
}

// Takes a bare language or a locale in either spelling. "de-DE" becomes "de_DE" and goes through
// localeToLanguage, while "de" has no separator and is stored as it is.
void KessaroAdapterImpl::setUserLanguage(const std::u16string& code) {
    std::u16string stored = code;
    const std::size_t dash = stored.find(u'-');
    if (dash != std::u16string::npos)
        stored[dash] = u'_';
    if (stored.find(u'_') != std::u16string::npos)
        stored = tvn::options::localeToLanguage(stored);
    std::lock_guard guard(settingsLock);
    language = stored;
}

std::u16string KessaroAdapterImpl::getUserLanguage() const {
    std::lock_guard guard(settingsLock);
    return language;
}

void KessaroAdapterImpl::setProfileName(const std::u16string& name) {
    std::lock_guard guard(settingsLock);
    profileName = name;
}

// Puts an empty rule from files to the online target in place of the old one, which drops all
// folders and filters set so far. A run already launched has its own copy and does not notice.
void KessaroAdapterImpl::resetSyncRule() {
    auto rule = std::make_shared<tvn::options::SyncRule>(
        tvn::options::SyncRule::FILE, std::make_shared<tvn::options::EmptyTargetfactory>(),
        std::make_shared<tvn::options::FilterFactory>(), tvn::options::SyncRule::ONLINE);
    rule->setLocation(tvn::options::SyncRule::ONLINE);
    std::lock_guard guard(settingsLock);
    syncRule = std::move(rule);
}

// Folders add up from call to call. To replace a selection, call resetSyncRule first, which also
// clears the filters.
void KessaroAdapterImpl::addIncludedFolder(const std::u16string& path) {
    std::lock_guard guard(settingsLock);
    syncRule->getTargets()->addInclude(path);
}

void KessaroAdapterImpl::addExcludedFolder(const std::u16string& path) {
    std::lock_guard guard(settingsLock);
    syncRule->getTargets()->addExclude(path);
}

namespace {

// A filter of the same kind is replaced, not merged into: the last setting counts.
void replaceFilter(tvn::options::SyncRule& rule,
                   const std::shared_ptr<tvn::options::IFilter>& filter) {
    // Changes the rule in place, so the caller must hold settingsLock. Null entries in the list
    // are passed over.
    auto& filters = rule.getFilters();
    filters.erase(std::remove_if(filters.begin(), filters.end(),
                                 [&](const auto& present) {
                                     return present && present->getType() == filter->getType();
                                 }),
                  filters.end());
    rule.setFilter(filter);
}

} // namespace

void KessaroAdapterImpl::setExtensionFilter(const std::u16string& list) {
    // Built before the lock is taken, so a list that makes the constructor throw leaves the
    // earlier filter in place.
    auto filter = std::make_shared<tvn::options::IncludeExtensionFilter>(list);
    std::lock_guard guard(settingsLock);
    replaceFilter(*syncRule, filter);
}

void KessaroAdapterImpl::setSizeFilter(std::int64_t bytes) {
    auto filter = std::make_shared<tvn::options::SmallerThanSizeFilter>();
    // The filter takes its limit as text, so 1024 is passed as "1024". No range is checked here.
    filter->setValue(tvn::tools::fromUtf8(std::to_string(bytes)));
    std::lock_guard guard(settingsLock);
    replaceFilter(*syncRule, filter);
}

// Queues a run and returns without waiting for it. The order is fixed: copy the settings, start a
// new progress record, make the action, publish the run, queue it.
void KessaroAdapterImpl::launchBackup() {
    std::u16string runLogin, runPassword, runProfile;
    std::shared_ptr<tvn::options::SyncRule> rule;
    {
        std::lock_guard guard(settingsLock);
        runLogin = login;
        runPassword = password;
        runProfile = profileName;
        // The run keeps its own copy: later settings change the next run only.
        rule = std::make_shared<tvn::options::SyncRule>(*syncRule);
    }
    {
        std::lock_guard guard(state->lock);
        // Comes before the action is made: if that throws, reportLaunchFailure finds a record in
        // which it can mark the end. It also discards the numbers of the previous run.
        state->progress.emplace();
    }
    auto run = std::make_shared<Run>();
    run->action = onlineActionFactory->newBackupAction(runLogin, runPassword, runProfile, rule);
    // A weak pointer, because the run owns the action and the action keeps this observer. A shared
    // one would close a circle and keep both alive.
    run->action->addEndObserver([weak = std::weak_ptr<Run>(run)] {
        if (const auto ended = weak.lock())
            ended->ended = true;
    });
    {
        std::lock_guard guard(state->lock);
        // Published before it is queued, so that stopBackup and isBackupRunning know the run by
        // the time the action thread can start it.
        state->currentRun = run;
    }
    actionQueue->push(std::make_shared<TrackedRun>(run));
}

// Tells a failed launch as the end of a backup, then as an error message. "<launch> no login"
// reaches the subscriber as "no login", while the log line keeps the whole reason. A reason
// without a "<" at the start and a "> " after it loses just its leading blanks.
void KessaroAdapterImpl::reportLaunchFailure(const std::string& reason) {
    tvn::dbg::startLogLine("backup not launched: ") << reason;
    state->update([](auto& progress) {
        progress.phase = 3;
        progress.backupActive = false;
    });
    // The user reads the words, not the name of the call that failed.
    std::string_view told = reason;
    if (told.starts_with('<') && told.find("> ") != std::string_view::npos)
        told.remove_prefix(told.find("> ") + 2);
    while (told.starts_with(' '))
        told.remove_prefix(1);
    // The path stays empty, as the failure belongs to no file.
    KessaroNative::CrawlerLogMessage entry{};
    copyCut(entry.text, tvn::tools::fromUtf8(std::string(told)));
    entry.resultCode = kError.resultCode;
    entry.messageType = kError.messageType;
    std::lock_guard guard(state->deliveryLock);
    if (state->subscriber)
        state->subscriber->notify(&entry, false);
}

// Does not wait for the end: the run counts as running until it is marked ended. Without a launch
// there is nothing to stop. The lock covers just the copying of the pointer, as stop may cause
// events that need it.
void KessaroAdapterImpl::stopBackup() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(state->lock);
        run = state->currentRun;
    }
    if (!run)
        return;
    // Set before stop is called, so a run whose turn comes in between is skipped by TrackedRun
    // instead of starting.
    run->stopRequested = true;
    run->action->stop();
}

// True from the launch on, also while the run still waits in the queue. A stop request alone does
// not change the answer.
bool KessaroAdapterImpl::isBackupRunning() const {
    std::lock_guard guard(state->lock);
    return state->currentRun && !state->currentRun->ended;
}

// Gives a copy, so the caller sees one consistent moment. Empty means that no launch has been made
// yet.
std::optional<KessaroNative::BackupProgressState> KessaroAdapterImpl::getProgressState() const {
    std::lock_guard guard(state->lock);
    return state->progress;
}

// There is one subscriber at a time, and a new one takes the old one's place after any notify
// under way on another thread.
void KessaroAdapterImpl::setLogSubscriber(KessaroAdapted::LogSubscriber* subscriber) {
    std::lock_guard guard(state->deliveryLock);
    state->subscriber = subscriber;
}

// Once this returns, the subscriber is not called again and may be destroyed. Called from its own
// notify it returns at once, with that notify still on the stack.
void KessaroAdapterImpl::clearLogSubscriber() {
    std::lock_guard guard(state->deliveryLock);
    state->subscriber = nullptr;
}

// Asks for the addresses with the stored login and lets the getter pick one of them. It runs on
// the caller's thread without holding settingsLock, and an exception from the action goes to the
// caller.
std::u16string
KessaroAdapterImpl::pageUrl(std::u16string (tvn::online::IGetOnlineUrlsAction::*getter)()) {
    std::u16string storedLogin;
    {
        std::lock_guard guard(settingsLock);
        storedLogin = login;
    }
    const auto action = onlineActionFactory->newGetOnlineUrlsAction(storedLogin);
    action->execute();
    return ((*action).*getter)();
}

std::u16string KessaroAdapterImpl::getSearchPageUrl() {
    return pageUrl(&tvn::online::IGetOnlineUrlsAction::getFilesUrl);
}
std::u16string KessaroAdapterImpl::getPurchasePageUrl() {
    return pageUrl(&tvn::online::IGetOnlineUrlsAction::getShopUrl);
}
std::u16string KessaroAdapterImpl::getMyAccountPageUrl() {
    return pageUrl(&tvn::online::IGetOnlineUrlsAction::getAccountUrl);
}

// False stands for a refused account and for an exception alike, so the caller can't tell them
// apart.
bool KessaroAdapterImpl::createOnlineAccount(const std::u16string& newLogin,
                                             const std::u16string& newPassword) {
    try {
        // Events left over from earlier actions go first, or an old end event could be taken for
        // the answer to this one.
        drainEvents();
        onlineActionFactory
            ->newCreateOnlineAccountAction(newLogin, newPassword, u"", u"", getUserLanguage())
            ->execute();
        bool created = false;
        // pop gives null on an empty queue, so the loop does not wait: the end event must be there
        // when execute returns. Other events are dropped on the way, and with several end events
        // the last one decides.
        while (const auto event = eventQueue->pop()) {
            if (const auto* end =
                    dynamic_cast<const tvn::online::CreateOnlineAccountEndEvent*>(event.get()))
                created = end->getStatus() == 1;
        }
        return created;
    } catch (const std::exception&) {
        return false;
    }
}

// Throws away what is queued at this moment without looking at it, so nobody else may be waiting
// for an event from this queue.
void KessaroAdapterImpl::drainEvents() {
    while (eventQueue->pop()) {
    }
}

// Gives a share, so the queue can outlive the adapter in the hands of a caller that still pushes
// to it.
std::shared_ptr<tvn::events::EventQueue> KessaroAdapterImpl::getEventQueue() const {
    return eventQueue;
}

std::shared_ptr<tvn::online::IOnlineActionFactory>
KessaroAdapterImpl::getOnlineActionFactory() const {
    return onlineActionFactory;
}

} // namespace KessaroImpl
