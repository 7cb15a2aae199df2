/*
 * Builds the login, account, page, space and backup actions of one online service over a shared
 * account client. A backup maker logs in with the kept login action, reads the backup resource,
 * stores its host and storage objects in the factory and lets finishBackupAction() bundle them
 * into a run. newOnlineLoginAction() has to come before either backup maker, which otherwise
 * throws. When a run ends, an observer queues a space query. The factory's lock guards the kept
 * login action, the data-access objects and the run queue; the last login pair is shared by all
 * factories under a separate lock.
 */
#include "kessaro_adapter/online/services/ombrel_action_factory.h"

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/online/services/create_ombrel_account_action.h"
#include "kessaro_adapter/online/services/ombrel_account.h"
#include "kessaro_adapter/online/services/ombrel_actions.h"
#include "kessaro_adapter/online/services/ombrel_backup_action.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/storage/lunder_file_dao.h"
#include "kessaro_adapter/storage/lunder_file_driver.h"
#include "kessaro_adapter/storage/partner_keys.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <charconv>
#include <stdexcept>

namespace tvn::dao {

// A colon at any position is refused, so "OSRFS" passes and "OS:RFS" throws. An empty id passes as
// well.
void checkDaoId(const std::u16string& daoId) {
    if (daoId.find(u':') != std::u16string::npos)
        throw std::invalid_argument("DaoId " + tools::toUtf8(daoId) +
                                    " must not contain a colon (:)");
}

} // namespace tvn::dao

namespace tvn::ombrel {

namespace {

// The pair of the last login action any factory made.
std::mutex lastPairLock;
std::u16string lastLogin;
std::u16string lastPassword;

// A stall setting that can't be used is ignored without a report, and the connection then keeps
// its own default.
StorageConnection editionStorageConnection() {
    StorageConnection connection;
    connection.authorityFile = serviceAuthorityFile();
    const std::string stall = tools::toUtf8(options::getVariable(u"STORAGE_STALL_SECONDS"));
    int seconds = 0;
    const auto [end, error] = std::from_chars(stall.data(), stall.data() + stall.size(), seconds);
    // The whole text has to be a positive int: "30" is taken, "30s" stops before the end, "" and
    // an overflowing number set an error, and "0" or "-5" fail the last test.
    if (error == std::errc() && end == stall.data() + stall.size() && seconds > 0)
        connection.stallSeconds = seconds;
    return connection;
}

} // namespace

OmbrelActionFactory::OmbrelActionFactory(std::shared_ptr<events::EventQueue> eventQueue,
                                         std::shared_ptr<actions::ActionQueue> actionQueue,
                                         const std::u16string& partnerId,
                                         const std::u16string& secondText)
    : OmbrelActionFactory(
          std::move(eventQueue), std::move(actionQueue),
          std::make_shared<OmbrelAccount>(tools::toUtf8(partnerId), getAccountServiceUrl()),
          secondText, editionStorageConnection()) {}

// Members are initialised in the order the class declares them, so eventQueue copies the pointer
// before runEventQueue moves it away. Declaring the two the other way round would leave eventQueue
// null.
OmbrelActionFactory::OmbrelActionFactory(std::shared_ptr<events::EventQueue> eventQueue,
                                         std::shared_ptr<actions::ActionQueue> actionQueue,
                                         std::shared_ptr<OmbrelAccount> account,
                                         const std::u16string& secondText,
                                         StorageConnection storageConnection)
    : eventQueue(eventQueue), runEventQueue(std::move(eventQueue)),
      actionQueue(std::move(actionQueue)), secondText(secondText), account(std::move(account)),
      storageConnection(std::move(storageConnection)),
      hostDigests(std::make_shared<diskfiledao::DigestMemo>()) {}

OmbrelActionFactory::~OmbrelActionFactory() = default;

std::shared_ptr<actions::IAction> OmbrelActionFactory::newCreateOnlineAccountAction(
    const std::u16string& login, const std::u16string& password,
    const std::u16string& productVendorId, const std::u16string& productUsbId,
    const std::u16string& language) {
    // The language goes before the vendor and USB ids here, unlike in this method's own parameter
    // list. All of them are strings, so a swapped pair would still compile.
    return std::make_shared<CreateOmbrelAccountAction>(
        tools::toUtf8(login), tools::toUtf8(password), tools::toUtf8(language),
        tools::toUtf8(productVendorId), tools::toUtf8(productUsbId), tools::toUtf8(secondText),
        eventQueue, account);
}

std::shared_ptr<online::IOnlineLoginAction>
OmbrelActionFactory::newOnlineLoginAction(const std::u16string& login,
                                          const std::u16string& password) {
    // The factory's lock is taken first and the shared one second. New code that needs both has to
    // keep this order, or two threads could each hold one and wait for the other.
    std::lock_guard guard(lock);
    std::lock_guard lastGuard(lastPairLock);
    // A factory that has no action yet makes one even if the pair matches, because the stored pair
    // may come from another factory.
    if (!loginAction || login != lastLogin || password != lastPassword) {
        loginAction = std::make_shared<OmbrelLoginAction>(
            tools::toUtf8(login), tools::toUtf8(password), eventQueue, account);
        lastLogin = login;
        lastPassword = password;
    }
    return loginAction;
}

std::shared_ptr<online::IGetOnlineUrlsAction>
OmbrelActionFactory::newGetOnlineUrlsAction(const std::u16string&) {
    return std::make_shared<OmbrelUrlsAction>(eventQueue, account);
}

std::shared_ptr<online::IGetOnlineAccountSpaceAction>
OmbrelActionFactory::newGetOnlineAccountSpaceAction() {
    // The constructor already builds the storage driver, so an exception from there reaches the
    // caller. This query reports to eventQueue, while the one queued after a run reports to
    // runEventQueue.
    return std::make_shared<GetOmbrelOnlineAccountSpaceAction>(account, eventQueue);
}

void OmbrelActionFactory::setRunEventQueue(std::shared_ptr<events::EventQueue> queue) {
    // Backup actions already made keep the queue they were given, but the space query at their end
    // reads this field when it is queued and so uses the new one.
    std::lock_guard guard(lock);
    runEventQueue = std::move(queue);
}

// Both backup makers call this before they change a field, so a refused login or an absent
// resource leaves the kept objects as they were.
std::string OmbrelActionFactory::loginAndResource() {
    std::shared_ptr<OmbrelLoginAction> login;
    {
        // Just the pointer is copied under the lock. The login below runs without it, so a slow
        // service doesn't hold up other callers, and the copy keeps the action alive if
        // newOnlineLoginAction() replaces it meanwhile.
        std::lock_guard guard(lock);
        login = loginAction;
    }
    if (!login)
        throw std::logic_error(
            "No onlineLoginAction available, call newOnlineLoginAction() before");
    login->execute();
    const ParameterMap parameters = login->getAccount()->getParameters("");
    const auto resource = parameters.find("BACKUP_RESOURCE");
    if (resource == parameters.end())
        throw std::logic_error("BACKUP_RESOURCE not available");
    return resource->second;
}

std::shared_ptr<filedao::IFileDao>
OmbrelActionFactory::makeStorageDao(const std::u16string& rootName,
                                    std::shared_ptr<options::SyncRule> rule,
                                    const std::string& resource) {
    // The same literal goes to LunderFileDao below, so a new id has to be changed in both places.
    dao::checkDaoId(u"OSRFS");
    // At an empty root the storage tree reports uploads it never makes.
    if (rootName.empty())
        throw std::invalid_argument("An online backup needs a profile name");
    auto driver = std::make_shared<LunderFileDriver>(
        account->getStorageId(), getStoragePartnerKey(), getStorageWebUrl(),
        getStorageEndpointUrl(), resource, storageConnection);
    return std::make_shared<LunderFileDao>(rootName, u"OSRFS", std::move(rule), std::move(driver));
}

// Reads hostDao and storageDao from the factory, so a backup maker has to store both before
// calling this.
std::shared_ptr<online::INubiloAction>
OmbrelActionFactory::finishBackupAction(std::shared_ptr<options::SyncRule> rule) {
    auto device = std::make_shared<diskfiledao::NullFileDao>(u"", u"ODRFS", std::move(rule));
    engine::SyncDaos daos;
    std::shared_ptr<events::EventQueue> runQueue;
    {
        std::lock_guard guard(lock);
        deviceDao = device;
        // SyncDaos is filled by position: host, storage, device. Copying them in one locked step
        // with the queue keeps another thread from changing the set halfway.
        daos = {hostDao, storageDao, deviceDao};
        runQueue = runEventQueue;
    }
    // weak_from_this() can be locked later only if a shared_ptr owns the factory, so factories are
    // made with make_shared. One on the stack would make backups that queue no space query.
    auto action =
        std::make_shared<OmbrelBackupAction>(runQueue, actionQueue, daos, daos.snapshotDao);
    // The factory may be gone when a run ends: the query is then left out.
    action->addEndObserver([weak = weak_from_this()] {
        if (const auto factory = weak.lock())
            factory->queueAccountSpaceQuery();
    });
    return action;
}

std::shared_ptr<online::INubiloAction>
OmbrelActionFactory::newBackupAction(const std::u16string&, const std::u16string&,
                                     const std::u16string& profileName,
                                     std::shared_ptr<options::SyncRule> rule) {
    const std::string resource = loginAndResource();
    // The rule is copied for the host and storage objects and moved only in the last call, when
    // nothing here needs it any more.
    auto host = std::make_shared<diskfiledao::HostFileDao>(
        u"OHRFS", rule, std::make_shared<diskfiledao::DiskFileDriver>(hostDigests));
    auto storage = makeStorageDao(profileName, rule, resource);
    {
        std::lock_guard guard(lock);
        hostDao = host;
        storageDao = storage;
    }
    return finishBackupAction(std::move(rule));
}

// Takes the host side from the caller instead of building one for the disk. Storage is made when
// the factory holds none; otherwise the kept object stays in use with the root, rule and resource
// it was built with.
std::shared_ptr<online::INubiloAction>
OmbrelActionFactory::createBackupAction(const std::u16string& rootName,
                                        std::shared_ptr<filedao::IFileDao> store,
                                        std::shared_ptr<options::SyncRule> rule) {
    const std::string resource = loginAndResource();
    bool haveStorage = false;
    {
        std::lock_guard guard(lock);
        hostDao = std::move(store);
        haveStorage = storageDao != nullptr;
    }
    if (!haveStorage) {
        auto storage = makeStorageDao(rootName, rule, resource);
        std::lock_guard guard(lock);
        storageDao = storage;
    }
    return finishBackupAction(std::move(rule));
}

void OmbrelActionFactory::queueAccountSpaceQuery() {
    try {
        std::shared_ptr<events::EventQueue> runQueue;
        {
            std::lock_guard guard(lock);
            runQueue = runEventQueue;
        }
        // Constructing the query also builds its storage driver, which is why this stands inside
        // the try block.
        actionQueue->push(std::make_shared<GetOmbrelOnlineAccountSpaceAction>(account, runQueue));
    } catch (const std::exception&) {
        // Called at a run's end: a missing storage key must not fail the run's end.
        dbg::startLogLine("online space query not queued");
    }
}

std::shared_ptr<online::IOnlineActionFactory>
OmbrelActionFactoryMaker::make(std::int32_t provider, const online::OnlineFactoryParts& parts) {
    if (provider != 2)
        return nullptr;
    return std::make_shared<OmbrelActionFactory>(parts.eventQueue, parts.onlineQueue, getPartnerId(),
                                                 parts.clientText);
}

} // namespace tvn::ombrel
