/*
 * Builds, starts, stops and tears down the application, which runs an auxiliary and an online
 * action queue beside the main one, with a thread for each. start sets up the settings, the
 * profile store and the local DAOs, then queues a migration; the engine counts as started once
 * that has finished. startGeneration_ ties the finish to its own start, so that one arriving after
 * a stop or a newer start is ignored. The destructor cuts outside links first, then calls stop,
 * and ends the threads after that.
 */
#include "kessaro_adapter/app/application.h"

#include "kessaro_adapter/app/internet_status.h"
#include "kessaro_adapter/live/live_sync_launcher.h"
#include "kessaro_adapter/app/migration_action.h"
#include "kessaro_adapter/app/path_provider.h"
#include "kessaro_adapter/app/profile_dao_choice.h"
#include "kessaro_adapter/app/start_events.h"
#include "kessaro_adapter/app/system_events.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/options/user_folder_targets.h"
#include "kessaro_adapter/profiles/backup_sizing_thread.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {

namespace {

// Records the backup date after every completed run; an interrupted or failed run is no
// last backup. The event queue may outlive the application: the link is cut first thing
// in its destructor, and a call under way finishes before that.
class CompletedBackupObserver : public events::IObserver<events::EventQueueMsg> {
public:
    explicit CompletedBackupObserver(std::shared_ptr<ApplicationLink> link) : link(std::move(link)) {}
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
        const auto end = std::dynamic_pointer_cast<engine::SyncEndEvent>(message->getEvent());
        // The cast gives null for events of other types; status 0 marks the completed run.
        if (!end || end->getStatus() != 0)
            return;
        // Held through the call and not just the test: otherwise the destructor could clear the
        // pointer and go on between the two.
        std::lock_guard guard(link->lock);
        if (link->application)
            link->application->updateProfileBackupDate();
    }

private:
    // Shared with the application, so the lock still exists when an event arrives after the
    // application is gone.
    std::shared_ptr<ApplicationLink> link;
};

bool isVaultEdition(const std::u16string& edition) {
    return edition == u"CELLARINHALVORY" || edition == u"CELLARINTOLVANE";
}

// The names are compared exactly. Any edition but those two, an empty name included, gets the
// ordinary TargetFactory.
std::shared_ptr<options::ITargetFactory> targetFactoryFor(const std::u16string& edition) {
    if (isVaultEdition(edition))
        return std::make_shared<options::EmptyTargetfactory>();
    return std::make_shared<TargetFactory>();
}

} // namespace

Application::Application()
    : auxiliaryQueue_(std::make_shared<tvn::actions::ActionQueue>()),
      onlineQueue_(std::make_shared<tvn::actions::ActionQueue>()) {
    currentProfile_ = createDefaultProfile();
    liveSyncParts_ = std::make_shared<live::LiveSyncParts>();
    auxiliaryThread_ = std::make_shared<tvn::actions::ActionThread>(eventQueue, auxiliaryQueue_);
    onlineThread_ = std::make_shared<tvn::actions::ActionThread>(eventQueue, onlineQueue_);
    // Both threads run from construction on, so start can push to the online queue without
    // starting a thread first.
    auxiliaryThread_->start();
    onlineThread_->start();
    systemEventsListener_ = std::make_shared<system::SystemEventsListener>();
    registerForceBackupHandler();
    recordMainThread();
    registerSyncEndObserver();
    registerOnlineObservers();
    installDaoLookup();
}

Application::~Application() {
    {
        std::lock_guard guard(syncEndLink_->lock);
        syncEndLink_->application = nullptr;
    }
    // Its call would reach an application that is going.
    stopOnlineTimer();
    // The lookup is set through a free function, so it could outlast this object if it were not
    // cleared.
    engine::setDaoLookup(nullptr);
    std::shared_ptr<BackupSizingThread> sizing;
    {
        // The thread is taken out under the lock but stopped without it, so a sizing thread that
        // needs stateLock can still come to its end.
        std::lock_guard guard(stateLock);
        sizing = std::move(backupSizingThread_);
    }
    if (sizing)
        sizing->stop();
    sizing.reset();
    // At the process's exit the default profile may no longer be made (its statics are
    // gone): nothing of that may leave a destructor.
    try {
        // If this throws, the remaining steps of stop are skipped, but the threads below are still
        // stopped and joined.
        stop();
    } catch (...) {
    }
    systemEventsListener_.reset();
    // All three are told to stop before the first join, so they wind down side by side. The joins
    // must come before the members that running actions use are destroyed.
    actionThread->stop();
    auxiliaryThread_->stop();
    onlineThread_->stop();
    actionThread->join();
    auxiliaryThread_->join();
    onlineThread_->join();
    // The actions that ran last may have handed off a stack.
    releaser_.finish();
    // Last, because by now no action is running that could still need an operator.
    filedao::getOperatorRegistry().clearAll();
}

// The event queue holds the observer and the observer holds the link, never the application
// itself.
void Application::registerSyncEndObserver() {
    syncEndLink_ = std::make_shared<ApplicationLink>();
    syncEndLink_->application = this;
    eventQueue->addObserver(std::make_shared<CompletedBackupObserver>(syncEndLink_));
}

void Application::start(const std::u16string& dataPath, const std::u16string& text1,
                        const std::u16string& text2) {
    dbg::CallTracer tracer("tvn::app::Application::start");
    const std::u16string edition = options::getBranding();
    // Kept by value for the migration's observer. If this start makes it 5 and a stop makes it 6,
    // the finish that carries 5 does nothing.
    const unsigned generation = ++startGeneration_;
    eventQueue->push(std::make_shared<EngineStartingEvent>(), false);
    replaceCurrentProfile(createDefaultProfile());

    // Works on a copy and writes it back, so fields not set below keep their values. "TAVENOR"
    // gets online service with provider 3, "TRENNICK" gets none, and other editions get it with
    // their provider unchanged.
    OnlineServiceSettings settings = getOnlineSettings();
    if (edition == u"TAVENOR") {
        settings.onlineAvailable = true;
        settings.provider = 3;
    } else {
        settings.onlineAvailable = edition != u"TRENNICK";
    }
    setOnlineSettings(settings);

    AbstractApplication::start(dataPath, text1, text2);
    const std::u16string appDataPath = getAppDataPath();
    tools::FileSystemTools::createDirectories(appDataPath);

    auto store = createProfileDao(appDataPath, targetFactoryFor(edition),
                                  std::make_shared<options::FilterFactory>(),
                                  std::make_shared<options::HostPropertiesFactory>());
    {
        // The store is published once it is fully built; the lock covers just the swap of the
        // pointer.
        std::lock_guard guard(stateLock);
        profileDao_ = store;
    }
    // The store follows the application data folder; it holds the store weakly, as a later
    // start replaces it.
    if (profileDaoPathListener_ != 0)
        getPathProvider()->removeListener(profileDaoPathListener_);
    // The id 0 means that no listener is registered yet. With the former one removed, a repeated
    // start leaves one listener, which serves the newest store.
    profileDaoPathListener_ = getPathProvider()->addListener([weakStore = std::weak_ptr<IProfileDao>(store)](
                                       const std::u16string& folder) {
        // The locked pointer keeps the store alive until setRootFolder returns.
        if (const auto current = weakStore.lock())
            current->setRootFolder(folder);
    });
    createLocalDao(u"LHOSTPFS");
    createLocalDao(u"OLHOSTPFS");
    locateDataPathDevice();
    registerVolumeHandlers();

    // Goes to the online queue so that a slow connection check does not hold up the migration on
    // the main one.
    onlineQueue_->push(std::make_shared<InternetConnectionStatusAction>(eventQueue));

    const std::u16string defaultName = options::getProperty(u"APP_DEFAULT_PROFILE_NAME");
    // With application data in "/data" and the default name "Main" this is "/data/Main"; the
    // revisions and backup paths handed to the migration lie below it.
    const std::u16string defaultFolder = tools::joinPath(appDataPath, defaultName);
    auto migration = std::make_shared<MigrationAction>(
        eventQueue, getDataPath(),
        tools::joinPath(defaultFolder, options::getPathProperty(u"APP_REVISIONS_PATH")),
        appDataPath, defaultFolder,
        tools::joinPath(defaultFolder, options::getPathProperty(u"APP_BACKUP_PATH")), defaultName,
        [this](const std::u16string& path) { importProfileFile(path); });
    migration->addObserver(
        std::make_shared<MigrationFinishedObserver>([this, generation] {
            {
                // stop raises the generation under this same lock. So either it came first and
                // this finish returns, or the started mark is set first and stop then follows it;
                // the two cannot interleave.
                std::lock_guard guard(startedLock_);
                if (startGeneration_ != generation)
                    return;
                setStarted(true);
            }
            // Told outside the lock: the host may stop the engine from its event callback.
            eventQueue->push(std::make_shared<EngineStartedEvent>(getAppDataPath()), false);
        }));
    // Pushed after the observer is added, as the action thread may run the migration at once and
    // its finish would otherwise go unheard.
    actionQueue->push(migration);
}

// Tells the host at once, without waiting for a migration or comparing generations.
void Application::sendEngineStartedEvent() {
    setStarted(true);
    eventQueue->push(std::make_shared<EngineStartedEvent>(getAppDataPath()), false);
}

void Application::stop() {
    {
        std::lock_guard guard(startedLock_);
        // Raised before the rest, so a migration that finishes during the steps below no longer
        // marks the engine as started.
        ++startGeneration_;
        AbstractApplication::stop();
    }
    unregisterVolumeHandlers();
    stopOnlineSync();
    stopSizeEstimator();
    cancelReadChildren();
    stopManualSync();
    stopLiveSync();
    stopRestore();
    // The profile is replaced after the calls that stop syncs, sizing and restore, since such work
    // may still be using it.
    replaceCurrentProfile(createDefaultProfile());
    releaser_.finish();
}

// Returns a copy, so the caller can read it without holding the lock.
Application::OnlineServiceSettings Application::getOnlineSettings() const {
    std::lock_guard guard(stateLock);
    return onlineSettings_;
}

// Replaces the whole set under the lock: a reader gets the old settings or the new ones, never a
// mix.
void Application::setOnlineSettings(const OnlineServiceSettings& settings) {
    std::lock_guard guard(stateLock);
    onlineSettings_ = settings;
}

// A caller's pointer may keep the queue alive beyond the application, but its thread ends in the
// destructor and what is pushed later is not run by it.
std::shared_ptr<tvn::actions::ActionQueue> Application::getAuxiliaryActionQueue() const {
    return auxiliaryQueue_;
}

std::shared_ptr<tvn::actions::ActionQueue> Application::getOnlineActionQueue() const {
    return onlineQueue_;
}

} // namespace tvn::app
