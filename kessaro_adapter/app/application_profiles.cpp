/*
 * Creates, loads, switches, imports and deletes profiles, and reports the outcome as events.
 * setCurrentProfile queues a load whose observer calls back into setProfile, which stops running
 * work, stores the profile, makes it current and has the stacks rebuilt. Failed loads go through
 * checkOptionsFile to the event queue. The current profile, its name and the store are shared
 * between threads under stateLock, which the getters hold just long enough to copy a value.
 * Methods that need the store throw until there is one.
 */
#include "kessaro_adapter/app/application.h"

#include <ctime>
#include <stdexcept>

#include <tinyxml.h>

#include "kessaro_adapter/app/application_events.h"
#include "kessaro_adapter/app/application_observers.h"
#include "kessaro_adapter/app/delete_profile_action.h"
#include "kessaro_adapter/app/path_provider.h"
#include "kessaro_adapter/app/profile_events.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/user_folder_targets.h"
#include "kessaro_adapter/profiles/backup_sizing_thread.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_files.h"

namespace tvn::app {

namespace {

// Returns once the stacks let go of so far are freed, on the thread that runs it.
class WaitForFreedRunsAction : public tvn::actions::IAction {
public:
    // Holds a plain reference, so the Application must outlive the queued action.
    explicit WaitForFreedRunsAction(Application& application) : application(application) {}
    // Blocks the action thread on purpose: the deletion queued behind it must not start earlier.
    void execute() override { application.waitForFreedRuns(); }

private:
    Application& application;
};

// 128 bits of the secure generator: the key must not follow from anything stored in the
// profile (its name and creation time are).
constexpr std::size_t kContentKeyBytes = 16;

std::string localSecondsSinceEpoch(std::time_t moment) {
    // tm_gmtoff is the offset east of UTC in seconds, so moment 1000 in a zone one hour ahead
    // gives "4600".
    std::tm local{};
    ::localtime_r(&moment, &local);
    return std::to_string(static_cast<long long>(moment) + local.tm_gmtoff);
}

} // namespace

// Builds the profile in memory only; nothing is written to the store here.
std::shared_ptr<Profile> Application::createDefaultProfile() const {
    auto profile = std::make_shared<Profile>(
        std::make_shared<TargetFactory>(), std::make_shared<options::FilterFactory>(),
        options::getProperty(u"APP_DEFAULT_PROFILE_NAME"),
        std::make_shared<options::HostPropertiesFactory>(), nullptr);
    applyDefaultLocalRule(profile->getOptions());
    return profile;
}

// Returns a shared owner, so a caller can go on using the profile after another thread has
// replaced it.
std::shared_ptr<Profile> Application::getCurrentProfile() const {
    std::lock_guard guard(stateLock);
    return currentProfile_;
}

std::u16string Application::getCurrentProfileName() const {
    std::lock_guard guard(stateLock);
    return currentProfileName_;
}

// Needs a current profile: the pointer is dereferenced unchecked.
std::shared_ptr<options::Options> Application::getCurrentOptions() const {
    return getCurrentProfile()->getOptions();
}

std::shared_ptr<IProfileDao> Application::getProfileDao() const {
    std::lock_guard guard(stateLock);
    return profileDao_;
}

// Turns a missing store into a std::runtime_error, so callers can use the result without a null
// check. The returned owner keeps the store alive for the length of their call.
std::shared_ptr<IProfileDao> Application::requireProfileDao() const {
    std::shared_ptr<IProfileDao> store = getProfileDao();
    if (!store)
        throw std::runtime_error("call start before");
    return store;
}

// Swaps the profile object alone: the name stays, no work is stopped and no stack is rebuilt. A
// change that affects those has to go through setProfile.
void Application::replaceCurrentProfile(std::shared_ptr<Profile> profile) {
    std::lock_guard guard(stateLock);
    currentProfile_ = std::move(profile);
}

Profile Application::getProfile(const std::u16string& name) {
    const std::shared_ptr<IProfileDao> store = requireProfileDao();
    return store->loadProfile(name.empty() ? options::getProperty(u"APP_DEFAULT_PROFILE_NAME")
                                           : name);
}

// An empty password leaves the manager null, which makes an unprotected profile. Otherwise a fresh
// random content key is drawn for each new profile, so two profiles with the same password do not
// share a key.
bool Application::createProfile(const std::u16string& name, const std::u16string& password,
                                const std::u16string& recovery) {
    dbg::CallTracer tracer("tvn::app::Application::createProfile");
    const std::shared_ptr<IProfileDao> store = requireProfileDao();
    std::shared_ptr<PasswordManager> passwords;
    if (!password.empty()) {
        passwords = std::make_shared<PasswordManager>(
            password, tools::randomHexString(kContentKeyBytes), makeAes128Cipher);
    }
    const bool created = store->createProfile(name, passwords);
    // The recovery text needs a second write, since the store's createProfile does not take it. It
    // is skipped when nothing was created, so a profile already stored under that name keeps its
    // own.
    if (created && !recovery.empty()) {
        // Looked up by its stored name, which may differ from the one the caller passed.
        Profile stored = store->loadProfile(ProfileDao::storedName(name));
        stored.getProfileInfo()->setRecovery(recovery);
        store->updateProfile(stored);
    }
    return created;
}

void Application::deleteProfile(const std::u16string& name) {
    dbg::CallTracer tracer("tvn::app::Application::deleteProfile");
    const std::shared_ptr<IProfileDao> store = requireProfileDao();
    if (name == getCurrentProfileName()) {
        // The host asked for something and must learn that it was refused.
        eventQueue->push(std::make_shared<DeleteProfileErrorEvent>(
                             name, u"The current profile cannot be deleted"),
                         false);
        return;
    }
    auto action = std::make_shared<DeleteProfileAction>(name, store, eventQueue);
    action->addObserver(std::make_shared<DeleteProfileEndObserver>(eventQueue, nullptr));
    // The profile's stack may still be being freed: its catalogue is closed first.
    actionQueue->push(std::make_shared<WaitForFreedRunsAction>(*this));
    // The deletion runs later on the action queue, so returning from here does not mean the
    // profile is gone; the observer reports the end through eventQueue.
    actionQueue->push(action);
}

// Returns before the profile is current. The store is read on the calling thread, while the rest
// of the load runs as an action and ends in the observer's callbacks, so callers have to wait for
// the loaded event or a failure event.
void Application::setCurrentProfile(const std::u16string& name, const std::u16string& password) {
    dbg::CallTracer tracer("tvn::app::Application::setCurrentProfile");
    // Called only for its exception, so that a missing store is reported before anything is built.
    requireProfileDao();
    std::shared_ptr<PasswordManager> passwords;
    // No content key is passed, unlike in createProfile: a new one is drawn only when a profile is
    // made.
    if (!password.empty())
        passwords = std::make_shared<PasswordManager>(password, makeAes128Cipher);
    // An empty name is the default profile, for its file as much as for the store.
    const std::u16string opened =
        name.empty() ? options::getProperty(u"APP_DEFAULT_PROFILE_NAME") : name;
    try {
        // The folder is spelled out because getProfilePath with an empty name would still give the
        // old profile. With /data and Work, the file is looked for under /data/Work.
        auto action = std::make_shared<LoadProfileAction>(
            getProfile(opened), getOptionsPath(tools::joinPath(getAppDataPath(), opened)),
            passwords);
        action->addObserver(std::make_shared<LoadProfileObserver>(
            [this](const Profile& loaded) { setProfile(loaded); },
            [this] { sendProfileLoadedEvent(); },
            [this](LoadProfileEvent::Status failed) { checkOptionsFile(failed); }));
        actionQueue->push(action);
    } catch (const ProfileVersionMismatchException&) {
        // The getProfile call above can throw this before any action exists, so no observer would
        // report it; calling checkOptionsFile directly sends the host the same event.
        checkOptionsFile(LoadProfileEvent::VERSION_MISMATCH);
    }
}

// Builds the stacks of a changed profile on the main action thread, after what a stopped
// run still had queued there.
class Application::RebuildStacksAction : public tvn::actions::IAction {
public:
    explicit RebuildStacksAction(Application& application) : application(application) {}
    // Reads the current profile when it runs, not when it was queued, so after two quick switches
    // both rebuilds use the later profile.
    void execute() override {
        application.rebuildStacks();
    }

private:
    Application& application;
};

// The order matters: work is stopped while the old profile is still current, the store is updated,
// then the profile is swapped, and only then are stacks built, because they take their paths from
// the current name.
void Application::setProfile(const Profile& profile) {
    dbg::CallTracer tracer("tvn::app::Application::setProfile");
    const std::shared_ptr<IProfileDao> store = requireProfileDao();
    // No lock is held while work is stopped or stacks are built: a running backup's end
    // reads the current profile on its own thread.
    ProfileChanges changes{true, true, true};
    // With no current profile there is nothing to compare, so the first one counts as changed
    // throughout and gets its stacks built.
    if (!getCurrentProfileName().empty())
        changes = getCurrentProfile()->compare(profile);
    // Sampled before the stop calls, which may clear the very flags it is read from.
    bool busy = false;
    if (changes.localChanged) {
        {
            std::lock_guard guard(backupLock);
            busy = backupQueued_ || backupRunning_;
        }
        busy = busy || isLiveSyncRunning();
        stopManualSync();
        stopLiveSync();
        stopSizeEstimator();
    }
    // Comes before the swap: if the store throws, the old profile stays current.
    store->updateProfile(profile);
    {
        // Name and profile change under one lock, so no reader can get in between the two
        // assignments.
        std::lock_guard guard(stateLock);
        currentProfileName_ = profile.getName();
        currentProfile_ = std::make_shared<Profile>(profile);
    }
    // The data path follows the store: two levels above the profile's folder.
    setDataPath(tools::parentPath(tools::parentPath(store->getProfileFolder(profile.getName()))));
    // A stopped run ends its last item and commit on the main action thread: its stacks are
    // replaced only after that.
    if (changes.localChanged && busy)
        actionQueue->push(std::make_shared<RebuildStacksAction>(*this));
    else if (changes.localChanged) {
        // With nothing running, the stacks are replaced at once and are ready when setProfile
        // returns; in the busy case they follow later.
        rebuildStacks();
    }
    dbg::startLogLine("Application::setProfile getDataPath():<")
        << getDataPath() << ">  getProfilePath():<" << getProfilePath(u"") << ">";
    followOnlineAccount(profile);
    const std::string language = profile.getOptions()->getGui()->getLanguage();
    // An empty language leaves the present locale as it is.
    if (!language.empty())
        options::setLocale(tools::fromUtf8(language));
}

void Application::updateCurrentProfile(const Profile& profile) {
    dbg::CallTracer tracer("tvn::app::Application::updateCurrentProfile");
    setProfile(profile);
}

void Application::checkOptionsFile(LoadProfileEvent::Status status) {
    switch (status) {
    case LoadProfileEvent::ERROR:
    case LoadProfileEvent::BAD_XML:
        // An empty or garbled profile file is as good as none.
        eventQueue->push(std::make_shared<events::BasicEvent>("Options_File_Missing"), false);
        return;
    case LoadProfileEvent::VERSION_MISMATCH:
        eventQueue->push(std::make_shared<EngineNeedUpdateEvent>(), false);
        return;
    case LoadProfileEvent::WRONG_PASSWORD:
        eventQueue->push(std::make_shared<WrongPasswordEvent>(), false);
        return;
    case LoadProfileEvent::OK:
        // Success sends nothing from here; sendProfileLoadedEvent reports it.
        return;
    }
}

void Application::sendProfileLoadedEvent() {
    // The event is built from whatever profile is current, so setProfile must have run first.
    eventQueue->push(std::make_shared<ProfileLoadedEvent>(*getCurrentProfile()), false);
}

void Application::importProfileFile(const std::u16string& path) {
    dbg::CallTracer tracer("tvn::app::Application::importProfileFile");
    TiXmlDocument document;
    try {
        tools::loadXmlFromFile(path, document);
    } catch (const std::exception&) {
        // An unreadable file ends the import quietly, before any profile has been created or
        // changed.
        return;
    }
    if (document.Error() || !document.RootElement())
        return;
    createProfile(options::getProperty(u"APP_DEFAULT_PROFILE_NAME"), u"", u"");
    Profile copy = *getCurrentProfile();
    // The root element decides how the file is read: "options" fills only the options of the copy,
    // "profile" is read into the whole copy.
    if (const TiXmlElement* options = document.FirstChildElement("options"))
        copy.getOptions()->read(*options);
    else if (const TiXmlElement* stored = document.FirstChildElement("profile"))
        copy.readChecked(*stored, false);
    updateCurrentProfile(copy);
}

void Application::updateProfileBackupDate() {
    const std::u16string name = getCurrentProfileName();
    // Sent at once, without waiting for the sizing, whose totals follow in an event of their own.
    eventQueue->push(std::make_shared<UpdateProfileBackupDateEvent>(
                         name, tools::fromUtf8(localSecondsSinceEpoch(std::time(nullptr)))),
                     false);
    const std::shared_ptr<IProfileDao> store = getProfileDao();
    // Without a store there is no backup folder to measure, so only the date is reported.
    if (!store)
        return;
    auto sizing = std::make_shared<BackupSizingThread>(
        std::vector<std::u16string>{store->getBackupFolder(name)},
        [this](std::uint64_t fileCount, std::uint64_t dataSize) {
            updateProfileBackupSummary(fileCount, dataSize);
        });
    // stateLock is handed over because backupSizingThread_ is shared state like the current
    // profile.
    replaceAndStart(stateLock, backupSizingThread_, sizing);
}

// Called back by the sizing thread with its totals, so it touches shared state only through the
// locked getter and the event queue.
void Application::updateProfileBackupSummary(std::uint64_t fileCount, std::uint64_t dataSize) {
    eventQueue->push(std::make_shared<UpdateProfileBackupSummary>(
                         getCurrentProfileName(), static_cast<std::int64_t>(fileCount),
                         static_cast<std::int64_t>(dataSize)),
                     false);
}

} // namespace tvn::app
