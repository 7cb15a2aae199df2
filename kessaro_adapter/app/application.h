#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kessaro_adapter/app/abstract_application.h"
#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/release_thread.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/load_profile_action.h"

namespace tvn::options {
class Options;
}
namespace tvn::diskfiledao {
class SQLFileDriver;
}
namespace tvn::dao {
class ICypher;
}
namespace tvn::system {
class SystemEventsListener;
}
namespace tvn::options {
class SyncRule;
}
namespace tvn::live {
class ILiveSyncParts;
class LiveSyncStarter;
}
namespace tvn::engine {
class CompositeSyncEngine;
class IEngine;
class SizeEstimatorAction;
}

namespace tvn::online {
class OnlineAccount;
}

namespace tvn::app {

class BackupOnlineTimer;
class CellarinDroppedItemsAction;
class IDaoFactory;
class IProfileDao;
class IRestoreEngineFactory;
class Profile;
class BackupSizingThread;
class Application;

// How something that may outlive the application reaches it: empty once it is going.
struct ApplicationLink {
    std::mutex lock;
    Application* application = nullptr;
};

// The engine application: one per process. It owns the queues and threads all engine
// work runs on, the current profile and the data-access objects of that profile, which
// events and actions look up by DAO id. Work that takes time is queued as an action and
// reported as events.
class Application : public application::AbstractApplication {
public:
    // Creates the instance on first use; safe from any thread.
    static Application& getInstance();
    static bool hasInstance();
    // Destroys the instance; the next getInstance makes a new one.
    static void destroyInstance();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application() override;

    // The DAO registered under exactly that id, or none.
    std::shared_ptr<filedao::IFileDao> getDaoById(const dao::DaoId& id) const;
    // Replaces a DAO of the same id; throws std::invalid_argument for an id with a colon.
    // The replaced one is out of the registry before it goes, and goes off the caller's
    // thread.
    void addDao(const std::shared_ptr<filedao::IFileDao>& dao);
    // Returns once the DAOs and engines let go of so far are freed.
    void waitForFreedRuns();

    // ---- The object, start and stop ----------------------------------------------------

    // Whether and through whom this edition offers an online service.
    struct OnlineServiceSettings {
        std::int32_t reserved = 0;
        bool enabled = true;
        bool onlineAvailable = true;
        std::int32_t provider = 0;
    };

    // Pushes "engine_starting", puts a default profile in place, builds the profile store
    // and the local-host DAOs over the data path, and queues the migration, whose end
    // sends "engine_started". Returns at once.
    void start(const std::u16string& dataPath, const std::u16string& text1,
               const std::u16string& text2) override;
    // Stops all running work and puts a default profile back; the name stays. Returns once
    // the objects of earlier runs are freed.
    void stop() override;
    // Started flag on, then "engine_started".
    void sendEngineStartedEvent() override;
    virtual OnlineServiceSettings getOnlineSettings() const;
    virtual void setOnlineSettings(const OnlineServiceSettings& settings);
    virtual std::shared_ptr<tvn::actions::ActionQueue> getAuxiliaryActionQueue() const;
    virtual std::shared_ptr<tvn::actions::ActionQueue> getOnlineActionQueue() const;

    // ---- Paths and data-access objects -------------------------------------------------

    // Builds and registers the local-host DAO of "LHOSTPFS" or "OLHOSTPFS"; any other id
    // registers nothing.
    virtual void openLocalDao(const dao::DaoId& id);
    virtual void createLocalDao(const dao::DaoId& id);
    // Builds the current profile's "HPFS", "DPFS" and "SPFS" and registers them. A store
    // whose catalogue is open already in this process shares that catalogue's driver.
    virtual void createDaos();
    // The application data folder, then the current backup folder.
    virtual std::vector<std::u16string> getExcludedPaths() const;
    virtual std::u16string getSnapshotPath() const;
    virtual std::u16string getBackupPath() const;
    // An empty folder means the current profile's folder.
    virtual std::u16string getOptionsPath(const std::u16string& folder) const;
    virtual std::u16string getRevisionsPath() const;
    // An empty name means the current profile.
    virtual std::u16string getProfilePath(const std::u16string& name) const;

    // ---- Profiles ----------------------------------------------------------------------

    // Not stored; its local file rule keeps the usual document, picture, sheet and slide
    // types.
    virtual std::shared_ptr<Profile> createDefaultProfile() const;
    virtual std::shared_ptr<Profile> getCurrentProfile() const;
    virtual std::u16string getCurrentProfileName() const;
    virtual std::shared_ptr<options::Options> getCurrentOptions() const;
    virtual std::shared_ptr<IProfileDao> getProfileDao() const;
    // The stored profile; an empty name means the default name. Throws
    // std::runtime_error "call start before" without a store.
    virtual Profile getProfile(const std::u16string& name);
    // Stores a new profile; with a password its content key is 32 random hex digits.
    virtual bool createProfile(const std::u16string& name, const std::u16string& password,
                               const std::u16string& recovery);
    // Queues the deletion; the current profile is not deleted and gets
    // "deleteprofile_error".
    virtual void deleteProfile(const std::u16string& name);
    // Queues the opening: "profile_loaded" once it is current, else the event of
    // checkOptionsFile.
    virtual void setCurrentProfile(const std::u16string& name, const std::u16string& password);
    // Makes the profile current and stores it; rebuilds the DAOs when its local rule
    // changed.
    virtual void setProfile(const Profile& profile);
    virtual void updateCurrentProfile(const Profile& profile);
    // The event of a failed load.
    virtual void checkOptionsFile(LoadProfileEvent::Status status);
    virtual void sendProfileLoadedEvent();
    // Imports an old profile or options file into the default profile.
    virtual void importProfileFile(const std::u16string& path);
    // Records the date of the last completed backup and starts its sizing.
    virtual void updateProfileBackupDate();
    virtual void updateProfileBackupSummary(std::uint64_t fileCount, std::uint64_t dataSize);

    // ---- Work that stop and a changed profile end or rebuild --------------------------
    virtual void stopOnlineSync();
    virtual void stopSizeEstimator();
    virtual void cancelReadChildren();
    virtual void stopManualSync();
    virtual void stopLiveSync();
    virtual void stopRestore();
    virtual void createSyncEngine();

    // ---- Backups, items, restore and devices -------------------------------------------

    // Stops what runs and queues a new run of the current profile's backup. Its DAOs and
    // engine are built on the main action thread, once the stopped run has ended.
    virtual void startManualSync();
    virtual bool isBackupRunning() const;
    virtual void setBackupRunning(bool running);
    // Live backup of the current rule, with the parts the live backup provides; without
    // them it throws std::logic_error. Throws std::logic_error "No sync rule defined"
    // without a local file rule. Its DAOs and engine are built on the main action thread.
    virtual void setLiveSyncParts(std::shared_ptr<live::ILiveSyncParts> parts);
    virtual void startLiveSync();
    // Withdraws every queued sync action, of any engine, and starts the live backup anew.
    virtual void stopAndRestartLiveSync();
    virtual bool isLiveSyncRunning() const;
    // Restores backed-up items of "SPFS" to a folder, with the engines of the given factory;
    // without one these throw std::logic_error. A new restore stops the previous one.
    virtual void setRestoreEngineFactory(std::shared_ptr<IRestoreEngineFactory> factory);
    virtual void copyIdToUri(const std::string& id, const std::u16string& destination);
    // With wait the call returns once the copy ended (or failed), relaying its events; on
    // the main action thread, which runs the copy, it never waits.
    virtual void copyIdListToUri(const std::vector<std::string>& ids,
                                 const std::u16string& destination,
                                 const std::vector<std::string>& leftOut, bool wait);
    // Not a restore: stopRestore leaves it running.
    virtual void deleteItemFromApplication(const std::string& id);

    // Measures a rule on the auxiliary thread; a running estimate is stopped first.
    virtual void startSizeEstimator(const std::shared_ptr<options::SyncRule>& rule);
    // Throws std::invalid_argument for a malformed address; nothing is queued then.
    virtual void sendHttpRequest(const std::u16string& request);
    // Item reading: references are a DAO id, ":" and the item id ("HPFS:C:/DATA/").
    virtual void beginReadItems();
    virtual void readItemList(const std::vector<std::string>& references);
    // Throws std::invalid_argument "Error : dao is null" for an unknown DAO.
    virtual void readChildren(const std::u16string& reference, std::int32_t pageSize);
    virtual void endReadItems();
    virtual void cancelReadItems();
    virtual void sendGetChildrenBeginEvent();
    virtual void sendGetChildrenEndEvent();

    // Is the data device among the drives; remembers the drive it was found on.
    virtual bool checkIfDeviceIsConnected();
    // A volume came: the data device back under any letter moves the data path there and
    // pushes "replugged_device".
    virtual void systemMessageNewLogicalVolume();
    // A volume went: without the data device a running backup stops and
    // "unplugged_device" is pushed.
    virtual void systemMessageLogicalVolumeRemoved();
    virtual void rescanPluggedDevices();
    virtual void scanDevices(const std::vector<std::u16string>& drives, bool reportEmptyImport);
    // Another process of the user asked for a backup: "sys_event", and, once the engine has
    // started, a backup of the current profile unless one is queued or runs.
    virtual void systemMessageForceBackup();

    // ---- Online work, item operations and profile helpers ------------------------------

    // Who makes the online factory of a provider's service; without one the engine has no
    // online factory and the online operations throw "onlineFactory_ is null".
    virtual void setOnlineFactoryMaker(std::shared_ptr<online::IOnlineActionFactoryMaker> maker);
    virtual std::shared_ptr<online::IOnlineActionFactory> getOnlineActionFactory() const;
    // "logoff_begin_event" at once, "logoff_end_event" once a running online backup stopped.
    virtual void logOffCurrentProfile();
    // Queues an online backup of the current profile (and, for a vault account of the own
    // service, of its vault). Making it fails into an "exception" event, not the caller.
    virtual void startOnlineSync();
    virtual void startOnlineVaultBackup(const std::string& folderName,
                                        const std::map<std::string, std::vector<std::string>>& droppedItems);
    virtual void stopVaultBackup();
    virtual void createAccount(const std::u16string& login, const std::u16string& password,
                               const std::u16string& productId);
    // Logs in on the caller's thread; ends with "online_set_credential_end_event", failed
    // or not.
    virtual void setCredential(const std::u16string& login, const std::u16string& password);
    // "" when the service gives no address or fails.
    virtual std::u16string getShopUrl();
    virtual std::u16string getFilesUrl();
    virtual std::u16string getAccountUrl();
    // Both 0 on a failure.
    virtual online::OnlineSpace getOnlineAccountSpace();
    virtual void setOnlineProvider(std::int32_t provider);
    virtual bool isOnlineSyncRunning() const;
    virtual void loginOnline();
    // One online backup ten minutes from now; a second call starts the ten minutes anew.
    virtual void startOnlineTimer();
    virtual void stopOnlineTimer();
    // Test hook: the timer's delay instead of ten minutes (timers started from then on).
    void setOnlineTimerDelayForTests(std::uint32_t delayMs) { onlineTimerDelayMs_ = delayMs; }
    virtual void refreshOnlineUrls();

    virtual std::vector<std::u16string> listProfiles();
    virtual void changeProfilePassword(const std::u16string& password, const std::u16string& recovery);
    // Moves the current profile's backup below the folder, which becomes the data path.
    virtual void moveBackupFolder(const std::u16string& folder);
    // Items of "SPFS" by id; an unknown id throws std::invalid_argument, after the items
    // before it were handled.
    virtual void moveItems(std::vector<std::string> ids, std::string targetId);
    virtual void copyItems(std::vector<std::string> ids, std::string targetId);
    virtual void renameItem(const std::string& id, const std::u16string& newName);
    // MD5 of the text and the UTC second: 32 lower-case hex digits.
    virtual std::string makeTimedDigest(const std::u16string& text);
    // AES-128 over the key; a key of other than 16 bytes throws.
    virtual ChunkCipher makeCypher(const std::string& key);
    // A full id ("SPFS:<id>") restored into the folder; another DAO throws "bad dao id ".
    void startRestore(const std::string& fullId, const std::u16string& outPath);
    // The uri of the item in the DAO of that id, at the place of the store's item.
    std::string getDeviceUriFromItem(const std::string& inID, const std::string& inDaoId);

protected:
    Application();

private:
    static void installDaoLookup();

    // ---- The object, start and stop ----
    void registerSyncEndObserver();

    // ---- Paths and data-access objects ----
    // Opens through openCatalogue: one driver per catalogue file.
    std::function<std::shared_ptr<diskfiledao::SQLFileDriver>(
        const std::u16string&, const std::u16string&, const std::shared_ptr<dao::ICypher>&)>
    catalogueOpener();
    // The current profile's stack from that factory.
    std::vector<std::shared_ptr<filedao::IFileDao>> buildDaos(IDaoFactory& factory);
    std::shared_ptr<diskfiledao::SQLFileDriver>
    openCatalogue(const std::u16string& catalogPath, const std::u16string& rootPath,
                  const std::shared_ptr<dao::ICypher>& cypher);

    // ---- Backups, items, restore and devices ----
    class StartBackupAction;
    class RebuildStacksAction;
    class StartLiveAction;
    void runManualSync();
    void runLiveSync(const std::shared_ptr<options::SyncRule>& rule);
    void recordMainThread();
    bool onMainThread() const;
    std::shared_ptr<IRestoreEngineFactory> requireRestoreEngines() const;
    std::vector<dao::BusinessObject> findInStore(const std::vector<std::string>& ids) const;
    void registerForceBackupHandler();
    void registerVolumeHandlers();
    void unregisterVolumeHandlers();

    // ---- Online work, item operations and profile helpers ----
    // Puts the fresh runner in the slot and starts it. The one it replaces goes outside
    // the lock: its call may be waiting for that lock.
    template <typename Runner>
    static void replaceAndStart(std::mutex& lock, std::shared_ptr<Runner>& slot,
                                const std::shared_ptr<Runner>& fresh) {
        std::shared_ptr<Runner> previous;
        {
            std::lock_guard guard(lock);
            previous = std::move(slot);
            slot = fresh;
        }
        previous.reset();
        fresh->start();
    }
    class SetCredentialEndCount;
    void registerOnlineObservers();
    // A new factory for the current provider, or none without a maker.
    std::shared_ptr<online::IOnlineActionFactory> makeOnlineActionFactory();
    // After a profile became current: the factory follows its account's provider.
    void followOnlineAccount(const Profile& profile);
    // The factory, or std::logic_error when the edition has no online service or no
    // factory was made.
    std::shared_ptr<online::IOnlineActionFactory> requireOnlineFactory() const;
    void requireOnlineService() const;
    std::shared_ptr<online::OnlineAccount> currentOnlineAccount() const;
    // The vault's online copy, when the account keeps a vault and the own service runs it.
    std::shared_ptr<online::INubiloAction>
    makeVaultOnlineCopy(const std::shared_ptr<online::IOnlineActionFactory>& factory,
                        const std::shared_ptr<options::SyncRule>& rule);
    std::u16string getOnlineUrl(std::u16string (online::IGetOnlineUrlsAction::*getter)());
    void logOffFinished();
    std::shared_ptr<filedao::IFileDao> requireStoreItems() const;

    // ---- Profiles ----
    std::shared_ptr<IProfileDao> requireProfileDao() const;
    void replaceCurrentProfile(std::shared_ptr<Profile> profile);

    // Registers the DAO and gives back the one it replaces.
    std::shared_ptr<filedao::IFileDao> registerDao(const std::shared_ptr<filedao::IFileDao>& dao);
    // Build and register the current profile's DAOs or engine, giving back what they
    // replace.
    tvn::actions::ReleaseThread::Objects installDaos();
    std::shared_ptr<engine::CompositeSyncEngine> installSyncEngine();
    // createDaos and createSyncEngine with one hand-off of what they replace.
    void rebuildStacks();

    // Takes every registered DAO and the engine out of reach and returns once they are
    // freed: no catalogue of theirs stays open.
    void closeStacks();

    // Frees the DAOs and engines of finished runs, so that neither a new run's start nor
    // the host waits for their destructors. Never waited on under daoLock, backupLock or
    // stateLock: a destructor may look something up.
    tvn::actions::ReleaseThread releaser_;

    // Read by events on action threads while the host's thread changes it.
    mutable std::mutex daoLock;
    std::map<dao::DaoId, std::shared_ptr<filedao::IFileDao>> daos_;

    // ---- The object, start and stop ----
    // Guards the profile, the store, the settings and the sizing thread: the host's
    // thread and the main action thread (profile loads) both change them. Held only to
    // read or replace them, never while calling out.
    mutable std::mutex stateLock;
    std::u16string currentProfileName_;
    std::shared_ptr<Profile> currentProfile_;
    std::shared_ptr<IProfileDao> profileDao_;
    // The store's path listener of the last start, replaced by the next start.
    std::size_t profileDaoPathListener_ = 0;
    std::shared_ptr<tvn::actions::ActionQueue> auxiliaryQueue_;
    std::shared_ptr<tvn::actions::ActionThread> auxiliaryThread_;
    std::shared_ptr<BackupSizingThread> backupSizingThread_;
    std::shared_ptr<tvn::actions::ActionQueue> onlineQueue_;
    std::shared_ptr<tvn::actions::ActionThread> onlineThread_;
    OnlineServiceSettings onlineSettings_;
    std::shared_ptr<system::SystemEventsListener> systemEventsListener_;
    std::shared_ptr<ApplicationLink> syncEndLink_;

    // ---- Paths and data-access objects ----
    // The catalogue drivers in use, by catalogue file, with the cypher each was opened
    // with: one connection per catalogue file.
    struct OpenCatalogue {
        std::weak_ptr<diskfiledao::SQLFileDriver> driver;
        std::shared_ptr<dao::ICypher> cypher;
    };
    std::mutex catalogueLock;
    std::map<std::u16string, OpenCatalogue> catalogues_;

    // ---- Backups, items, restore and devices ----
    // The host's thread, the main action thread and the volume handlers all reach these.
    mutable std::mutex backupLock;
    std::shared_ptr<engine::CompositeSyncEngine> syncEngine_;
    std::shared_ptr<engine::SizeEstimatorAction> sizeEstimator_;
    std::shared_ptr<IRestoreEngineFactory> restoreEngines_;
    std::shared_ptr<live::ILiveSyncParts> liveSyncParts_;
    std::shared_ptr<live::LiveSyncStarter> liveSync_;
    bool liveQueued_ = false;
    std::shared_ptr<engine::IEngine> restoreEngine_;
    std::atomic<std::thread::id> mainThread_{};
    // A run is queued and has not begun yet.
    bool backupQueued_ = false;
    std::atomic<bool> backupRunning_{false};
    // Counts starts and stops: a start's migration that ends after a later stop or start
    // tells nothing.
    std::atomic<unsigned> startGeneration_{0};
    std::atomic<std::uint32_t> onlineTimerDelayMs_{600000};
    // Held from a start's generation check until the engine is marked started, and by a
    // stop's count: a stop cannot fall between the two.
    std::mutex startedLock_;
    std::mutex volumeMutex_;
    // A rescan on the host's thread looks for the device beside the volume handlers.
    mutable std::mutex repluggedLock;
    std::u16string repluggedPath_;

    // ---- Online work, item operations and profile helpers ----
    // The host's thread, the timer's thread and the main action thread (profile loads)
    // reach these. Held only to read or replace them, never while calling out.
    mutable std::mutex onlineLock;
    std::shared_ptr<online::IOnlineActionFactoryMaker> onlineFactoryMaker_;
    std::shared_ptr<online::IOnlineActionFactory> onlineActionFactory_;
    std::shared_ptr<online::INubiloAction> onlineSync_;
    std::shared_ptr<BackupOnlineTimer> onlineTimer_;
    std::shared_ptr<CellarinDroppedItemsAction> vaultBackup_;
    // The private queue a caller of copyIdListToUri waits on, under backupLock.
    std::shared_ptr<events::EventQueue> restoreWaitQueue_;
    std::shared_ptr<SetCredentialEndCount> credentialEnds_;
};

} // namespace tvn::app
