/*
 * Runs the application's online work: it builds the action factory for the current provider,
 * queues backups, vault copies, account creation and page requests on the online queue, and
 * handles credentials and log-off. Most calls get the factory through requireOnlineFactory, which
 * throws when the service or the factory is missing, then run the action on the calling thread or
 * queue it. followOnlineAccount makes the first factory; setOnlineProvider only replaces one that
 * exists. The factory, its maker, the current sync and the vault drop are shared under onlineLock,
 * which these methods release before they run an action.
 */
#include "kessaro_adapter/app/application.h"

#include <stdexcept>

#include "kessaro_adapter/app/application_events.h"
#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/backup_online_timer.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/sync_engine/vault_drop.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {

namespace {

// The result may be null, so callers test it before they make a backup from it.
std::shared_ptr<options::SyncRule> onlineFileRule(const options::Options& options) {
    return options.findSyncRule(options::SyncRule::FILE, options::SyncRule::ONLINE);
}

} // namespace

// Counts the credential end events pushed, whoever pushed them: a refused login that
// reported itself needs no second report.
class Application::SetCredentialEndCount : public events::IObserver<events::EventQueueMsg> {
public:
    // The cast goes by type alone, so an end event counts whatever its status: SUCCESS as well as
    // FAILED.
    void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
        if (dynamic_cast<const online::SetCredentialEndEvent*>(message->getEvent().get()))
            ++count;
    }
    // Only grows. setCredential compares two readings, so it needs no reset; it is atomic because
    // events can be pushed from more than one thread.
    std::atomic<std::uint64_t> count{0};
};

void Application::registerOnlineObservers() {
    // Has to run before setCredential, which reads the count through this pointer without testing
    // it.
    credentialEnds_ = std::make_shared<SetCredentialEndCount>();
    eventQueue->addObserver(credentialEnds_);
}

// A new maker serves the next factory to be built; a factory already in use stays until it is
// replaced.
void Application::setOnlineFactoryMaker(std::shared_ptr<online::IOnlineActionFactoryMaker> maker) {
    std::lock_guard guard(onlineLock);
    onlineFactoryMaker_ = std::move(maker);
}

// Hands out a shared copy, so a caller's factory stays alive when another thread replaces the
// member meanwhile. Null until one was made.
std::shared_ptr<online::IOnlineActionFactory> Application::getOnlineActionFactory() const {
    std::lock_guard guard(onlineLock);
    return onlineActionFactory_;
}

std::shared_ptr<online::IOnlineActionFactory> Application::makeOnlineActionFactory() {
    std::shared_ptr<online::IOnlineActionFactoryMaker> maker;
    {
        // The maker is copied under the lock and called outside it, so a slow make holds up no
        // other user of onlineLock.
        std::lock_guard guard(onlineLock);
        maker = onlineFactoryMaker_;
    }
    // Without a maker the factory stays null, and requireOnlineFactory later refuses the work.
    if (!maker)
        return nullptr;
    const online::OnlineFactoryParts parts{eventQueue, onlineQueue_, getText1(), getDataPath(),
                                           tools::FileSystemTools::getTempDirectory()};
    return maker->make(getOnlineSettings().provider, parts);
}

// Brings provider and factory in line with the profile's account. A profile without an account
// keeps the factory in place, or gets one for the provider in the settings if there is none yet.
void Application::followOnlineAccount(const Profile& profile) {
    OnlineServiceSettings settings = getOnlineSettings();
    if (!settings.onlineAvailable)
        return;
    const std::shared_ptr<online::OnlineAccount> account =
        profile.getProfileInfo()->getOnlineAccount();
    bool replace = false;
    // With provider 1 in the settings and an account of provider 2, the settings change to 2 and
    // the factory is rebuilt even though one exists. The settings must be stored first, because
    // makeOnlineActionFactory reads the provider from them.
    if (account && account->getProviderID() != settings.provider) {
        settings.provider = account->getProviderID();
        setOnlineSettings(settings);
        replace = true;
    }
    if (!replace && getOnlineActionFactory())
        return;
    std::shared_ptr<online::IOnlineActionFactory> factory;
    try {
        factory = makeOnlineActionFactory();
    } catch (const std::exception& failure) {
        // The profile is current all the same; only its online work is not available.
        eventQueue->push(std::make_shared<events::ExceptionEvent>(failure), false);
    }
    // Also reached when the make failed, with a null factory: the former provider's factory must
    // not go on serving this account.
    std::lock_guard guard(onlineLock);
    onlineActionFactory_ = std::move(factory);
}

void Application::requireOnlineService() const {
    if (!getOnlineSettings().onlineAvailable)
        throw std::logic_error("No online service available for this branding");
}

// Tests the service before the factory, so a branding without online service gets that message
// rather than the one about a null factory.
std::shared_ptr<online::IOnlineActionFactory> Application::requireOnlineFactory() const {
    requireOnlineService();
    std::shared_ptr<online::IOnlineActionFactory> factory = getOnlineActionFactory();
    if (!factory)
        throw std::logic_error("onlineFactory_ is null");
    return factory;
}

// Needs a current profile, which it does not test for. The account itself may be null.
std::shared_ptr<online::OnlineAccount> Application::currentOnlineAccount() const {
    return getCurrentProfile()->getProfileInfo()->getOnlineAccount();
}

std::shared_ptr<online::INubiloAction>
Application::makeVaultOnlineCopy(const std::shared_ptr<online::IOnlineActionFactory>& factory,
                                 const std::shared_ptr<options::SyncRule>& rule) {
    // The cast decides whether the provider can keep vaults online; for one that cannot, or a null
    // factory, the result is null and callers queue nothing.
    auto* vaultFactory = dynamic_cast<online::IVaultOnlineActionFactory*>(factory.get());
    if (!vaultFactory)
        return nullptr;
    CellarinDaoFactory daoFactory(catalogueOpener());
    const IDaoFactory::DaoList daos = buildDaos(daoFactory);
    // The store to copy is the last one buildDaos returns, so the list must not be empty.
    return vaultFactory->createBackupAction(getCurrentProfile()->getName(), daos.back(), rule);
}

void Application::startOnlineSync() {
    dbg::CallTracer tracer("tvn::app::Application::startOnlineSync");
    requireOnlineService();
    // Waiting syncs go first, vault copies included since both are INubiloAction. Repeated starts
    // therefore leave one request in the queue, not a row of them.
    onlineQueue_->removeIf(actions::ActionIs<online::INubiloAction>());
    const std::shared_ptr<online::OnlineAccount> account = currentOnlineAccount();
    // Only a running sync blocks a new one; a waiting one was just withdrawn and is made anew
    // below.
    if (!account || isOnlineSyncRunning())
        return;
    const std::u16string login = account->getLogin();
    const std::u16string password = account->getPassword();
    const std::shared_ptr<Profile> profile = getCurrentProfile();
    const std::shared_ptr<options::SyncRule> rule = onlineFileRule(*profile->getOptions());
    if (!rule)
        throw std::invalid_argument("Could not start online sync : no online SyncRules");
    // Outside the try on purpose: a missing service, rule or factory is thrown to the caller,
    // while a failure to make or queue the action becomes an exception event.
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    try {
        std::shared_ptr<online::INubiloAction> action =
            factory->newBackupAction(login, password, profile->getName(), rule);
        onlineQueue_->push(action);
        {
            std::lock_guard guard(onlineLock);
            onlineSync_ = std::move(action);
        }
        // The vault copy is pushed after the profile's sync and is not recorded in onlineSync_,
        // which keeps naming the profile's sync.
        if (account->isVault()) {
            if (const auto vaultCopy = makeVaultOnlineCopy(factory, rule))
                onlineQueue_->push(vaultCopy);
        }
    } catch (const std::exception& failure) {
        // The host asked for a backup and must learn that none runs.
        eventQueue->push(std::make_shared<events::ExceptionEvent>(failure), false);
    }
}

// Calls stop on a copy taken under the lock, so onlineLock is free while the action reacts.
void Application::stopOnlineSync() {
    std::shared_ptr<online::INubiloAction> sync;
    {
        std::lock_guard guard(onlineLock);
        sync = onlineSync_;
    }
    if (sync)
        sync->stop();
}

// A finished sync stays in onlineSync_, so the action itself has to be asked; a non-null pointer
// does not mean that it runs.
bool Application::isOnlineSyncRunning() const {
    std::shared_ptr<online::INubiloAction> sync;
    {
        std::lock_guard guard(onlineLock);
        sync = onlineSync_;
    }
    return sync && sync->isRunning();
}

void Application::startOnlineVaultBackup(
    const std::string& folderName, const std::map<std::string, std::vector<std::string>>& droppedItems) {
    std::shared_ptr<filedao::IFileDao> dao = getDaoById(u"SPFS");
    // The catalogue wrapper is not a CellarinDeviceFileDao itself, so it is taken off before the
    // type test. A missing store stays null and fails that test too.
    if (const auto decorator = std::dynamic_pointer_cast<filedao::CatalogDecorator>(dao))
        dao = decorator->getDecoratedDao();
    if (!std::dynamic_pointer_cast<diskfiledao::CellarinDeviceFileDao>(dao))
        throw std::logic_error("Bad Dao type");
    auto drop = std::make_shared<CellarinDroppedItemsAction>(folderName, dao, droppedItems, eventQueue);
    {
        // Recorded before it is queued, so stopVaultBackup can reach the drop as soon as it may
        // run.
        std::lock_guard guard(onlineLock);
        vaultBackup_ = drop;
    }
    actionQueue->push(drop);

    const std::shared_ptr<online::OnlineAccount> account = currentOnlineAccount();
    const std::shared_ptr<online::IOnlineActionFactory> factory = getOnlineActionFactory();
    // The drop is queued by now and stands by itself; only a vault account on a factory that keeps
    // vaults adds an online copy. Casting a null factory gives null, so a missing one ends here
    // quietly.
    if (!account || !account->isVault() ||
        !dynamic_cast<online::IVaultOnlineActionFactory*>(factory.get()))
        return;
    const std::shared_ptr<options::SyncRule> rule = onlineFileRule(*getCurrentOptions());
    if (!rule)
        throw std::invalid_argument("Could not start online vault backup : no online SyncRules");
    // The factory passed the same cast above, so makeVaultOnlineCopy gets as far as
    // createBackupAction. What that throws goes to the caller, with the drop already queued.
    onlineQueue_->push(makeVaultOnlineCopy(factory, rule));
}

void Application::stopVaultBackup() {
    std::shared_ptr<CellarinDroppedItemsAction> drop;
    {
        std::lock_guard guard(onlineLock);
        drop = vaultBackup_;
    }
    // Stops the latest drop first, then withdraws from the queue whatever drops still wait.
    if (drop && !drop->isFinished())
        drop->stop();
    actionQueue->removeIf(actions::ActionIs<CellarinDroppedItemsAction>());
}

void Application::createAccount(const std::u16string& login, const std::u16string& password,
                                const std::u16string& productId) {
    dbg::CallTracer tracer("tvn::app::Application::createAccount");
    if (!getOnlineSettings().onlineAvailable)
        return;
    // Without the online service the call does nothing, but with the service and no factory it
    // throws.
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    // The data path may lie on no known device; vendor and product are then sent empty.
    const auto drive = locateDataPathDevice();
    const std::u16string vendor = drive ? drive->vid : u"";
    const std::u16string product = drive ? drive->pid : u"";
    onlineQueue_->push(
        factory->newCreateOnlineAccountAction(login, password, vendor, product, productId));
}

// Logs in on the calling thread, and stores the account in the current profile only after the
// login succeeded. Between the begin and end events the host waits, so each way out has to leave
// an end event behind.
void Application::setCredential(const std::u16string& login, const std::u16string& password) {
    // Comes before the begin event: a refused call throws with nothing begun, so the host has no
    // end to wait for.
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    eventQueue->push(std::make_shared<online::SetCredentialBeginEvent>(), false);
    // Starts as FAILED, so the early exits can push it as it is; only success changes the status.
    auto end = std::make_shared<online::SetCredentialEndEvent>(online::FAILED);
    if (login.empty() || password.empty()) {
        eventQueue->push(end, false);
        return;
    }
    // Read before the login, which may push its own end event. If the count goes from 4 to 5
    // during a refused login, the catch below adds nothing; if it is still 4, the catch pushes the
    // FAILED end.
    const std::uint64_t endsBefore = credentialEnds_->count;
    try {
        factory->newOnlineLoginAction(login, password)->execute();
        auto account = std::make_shared<online::OnlineAccount>();
        account->setCredentials(login, password);
        account->setProviderID(getOnlineSettings().provider);
        account->setVault(false);
        const std::shared_ptr<Profile> profile = getCurrentProfile();
        profile->getProfileInfo()->setOnlineAccount(account);
        // Gives the options the online file rule that startOnlineSync looks for and refuses to go
        // without.
        profile->getOptions()->deriveOnlineSyncRules();
        end->setStatus(online::SUCCESS, profile);
        eventQueue->push(end, false);
    } catch (const std::exception&) {
        // The host waits for the end: a failure that did not report itself is reported
        // here.
        if (credentialEnds_->count == endsBefore)
            eventQueue->push(end, false);
        return;
    }
    // Kept out of the first try, because the SUCCESS end is already pushed and a failure here must
    // not lead to a second end.
    try {
        refreshOnlineUrls();
    } catch (const std::exception&) {
        // The credentials stand; the pages come with the next refresh.
    }
}

// The three page getters share this path by passing a member pointer. A missing service or factory
// throws; once there is a factory, a std::exception gives an empty string.
std::u16string
Application::getOnlineUrl(std::u16string (online::IGetOnlineUrlsAction::*getter)()) {
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    try {
        const std::shared_ptr<online::OnlineAccount> account = currentOnlineAccount();
        // Without an account the pages are asked for with an empty login.
        const auto action = factory->newGetOnlineUrlsAction(account ? account->getLogin() : u"");
        return ((*action).*getter)();
    } catch (const std::exception&) {
        return {};
    }
}

std::u16string Application::getShopUrl() {
    return getOnlineUrl(&online::IGetOnlineUrlsAction::getShopUrl);
}

std::u16string Application::getFilesUrl() {
    return getOnlineUrl(&online::IGetOnlineUrlsAction::getFilesUrl);
}

std::u16string Application::getAccountUrl() {
    return getOnlineUrl(&online::IGetOnlineUrlsAction::getAccountUrl);
}

// A missing service or factory still throws, being tested outside the try; a failure of the
// request gives a default OnlineSpace.
online::OnlineSpace Application::getOnlineAccountSpace() {
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    try {
        return factory->newGetOnlineAccountSpaceAction()->getSpace();
    } catch (...) {
        return {};
    }
}

void Application::setOnlineProvider(std::int32_t provider) {
    OnlineServiceSettings settings = getOnlineSettings();
    if (settings.provider == provider)
        return;
    settings.provider = provider;
    setOnlineSettings(settings);
    // Without a factory the provider is only stored; a factory made later reads it from the
    // settings.
    if (!getOnlineActionFactory())
        return;
    std::shared_ptr<online::IOnlineActionFactory> factory = makeOnlineActionFactory();
    std::lock_guard guard(onlineLock);
    onlineActionFactory_ = std::move(factory);
}

// Logs in on the calling thread with the stored credentials, or empty ones when there is no
// account. Unlike setCredential it changes no account and pushes no event itself.
void Application::loginOnline() {
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    try {
        const std::shared_ptr<online::OnlineAccount> account = currentOnlineAccount();
        const auto action = factory->newOnlineLoginAction(account ? account->getLogin() : u"",
                                                          account ? account->getPassword() : u"");
        action->setCredentials();
        action->execute();
    } catch (const std::exception&) {
        // A refused login reports itself as its credential end event.
    }
}

void Application::startOnlineTimer() {
    auto timer = std::make_shared<BackupOnlineTimer>(
        [this] {
            // Started work only: after stop the application is no longer the host's.
            if (!isStarted())
                return;
            // No host call waits behind the timer, so what startOnlineSync throws, such as a
            // missing rule or factory, has to become an event.
            try {
                startOnlineSync();
            } catch (const std::exception& failure) {
                eventQueue->push(std::make_shared<events::ExceptionEvent>(failure), false);
            }
        },
        onlineTimerDelayMs_.load());
    // Replaces a timer that is still waiting, so a second start begins the delay anew. The delay
    // was read when the timer was built; a later change affects the next one only.
    replaceAndStart(onlineLock, onlineTimer_, timer);
}

void Application::stopOnlineTimer() {
    std::shared_ptr<BackupOnlineTimer> timer;
    {
        std::lock_guard guard(onlineLock);
        // Moved out under the lock and released outside it: a callback in progress takes
        // onlineLock through startOnlineSync, so a timer waiting for it on destruction would block
        // if the lock were held here.
        timer = std::move(onlineTimer_);
    }
    timer.reset();
}

void Application::refreshOnlineUrls() {
    const std::shared_ptr<online::IOnlineActionFactory> factory = requireOnlineFactory();
    // Withdraws waiting page requests first, so repeated refreshes leave a single one, with the
    // login of the current account.
    onlineQueue_->removeIf(actions::ActionIs<online::IGetOnlineUrlsAction>());
    const std::shared_ptr<online::OnlineAccount> account = currentOnlineAccount();
    onlineQueue_->push(factory->newGetOnlineUrlsAction(account ? account->getLogin() : u""));
}

// Stops the work on the profile before its stores are closed and its name cleared, then ends at
// once or, when an online sync runs, after that sync has stopped.
void Application::logOffCurrentProfile() {
    dbg::CallTracer tracer("tvn::app::Application::logOffCurrentProfile");
    eventQueue->push(std::make_shared<LogoffProfileBeginEvent>(), false);
    stopManualSync();
    stopSizeEstimator();
    cancelReadChildren();
    closeStacks();
    {
        std::lock_guard guard(backupLock);
        liveSync_.reset();
    }
    if (const std::shared_ptr<IProfileDao> store = getProfileDao())
        store->invalidate();
    // These two stores are made after closeStacks, so they are there while no profile is current.
    createLocalDao(u"LHOSTPFS");
    createLocalDao(u"OLHOSTPFS");
    {
        std::lock_guard guard(stateLock);
        currentProfileName_.clear();
    }

    std::shared_ptr<online::INubiloAction> sync;
    {
        std::lock_guard guard(onlineLock);
        sync = onlineSync_;
    }
    if (!sync || !sync->isRunning()) {
        logOffFinished();
        return;
    }
    // The end comes once: from the sync's end, or here when the sync ended before it
    // could be told.
    auto told = std::make_shared<std::atomic<bool>>(false);
    // Captures the link and not the application, since a sync may end after the application has
    // gone. The flag is shared because the function is copied into the observer.
    auto finish = [link = syncEndLink_, told] {
        // exchange returns the former value: the first caller gets false and goes on, a second
        // gets true and leaves.
        if (told->exchange(true))
            return;
        std::lock_guard guard(link->lock);
        if (link->application)
            link->application->logOffFinished();
    };
    // Added before stop, so that an end caused by the stop finds its observer.
    sync->addEndObserver(finish);
    sync->stop();
    // Covers a sync that ended between the test above and addEndObserver, whose observer would not
    // be called. If both paths run, the flag lets one through.
    if (!sync->isRunning())
        finish();
}

// May run on the thread that ended the sync, with the link's lock held, so it should stay as short
// as this.
void Application::logOffFinished() {
    dbg::CallTracer tracer("tvn::app::Application::logOffFinished");
    eventQueue->push(std::make_shared<LogoffProfileEndEvent>(), false);
}

} // namespace tvn::app
