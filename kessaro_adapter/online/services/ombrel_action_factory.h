#pragma once

// Makes every action that talks to the maker's own online services, over one account
// client, and keeps the login action and the data-access objects of the backup runs.

#include "kessaro_adapter/online/interfaces/online_actions.h"
#include "kessaro_adapter/storage/lunder_raw_driver.h"

#include <memory>
#include <mutex>
#include <string>

namespace tvn::diskfiledao {
class DigestMemo;
}

namespace tvn::ombrel {

class OmbrelAccount;
class OmbrelLoginAction;

class OmbrelActionFactory : public online::IOnlineActionFactory,
                            public online::IVaultOnlineActionFactory,
                            public std::enable_shared_from_this<OmbrelActionFactory> {
public:
    // The account client of the edition's account service ("OMBREL_SERVICE_BASE_URL").
    OmbrelActionFactory(std::shared_ptr<events::EventQueue> eventQueue,
                        std::shared_ptr<actions::ActionQueue> actionQueue,
                        const std::u16string& partnerId, const std::u16string& secondText);
    // Over a given client; storage connections use the connection given.
    OmbrelActionFactory(std::shared_ptr<events::EventQueue> eventQueue,
                        std::shared_ptr<actions::ActionQueue> actionQueue,
                        std::shared_ptr<OmbrelAccount> account, const std::u16string& secondText,
                        StorageConnection storageConnection);
    ~OmbrelActionFactory() override;

    std::shared_ptr<actions::IAction>
    newCreateOnlineAccountAction(const std::u16string& login, const std::u16string& password,
                                 const std::u16string& productVendorId,
                                 const std::u16string& productUsbId,
                                 const std::u16string& language) override;
    // Logs in again on the calling thread with the cached login action.
    std::shared_ptr<online::INubiloAction>
    newBackupAction(const std::u16string& login, const std::u16string& password,
                    const std::u16string& profileName,
                    std::shared_ptr<options::SyncRule> rule) override;
    std::shared_ptr<online::IGetOnlineUrlsAction>
    newGetOnlineUrlsAction(const std::u16string& login) override;
    // The cached action while the pair equals the last one any factory was given.
    std::shared_ptr<online::IOnlineLoginAction>
    newOnlineLoginAction(const std::u16string& login, const std::u16string& password) override;
    std::shared_ptr<online::IGetOnlineAccountSpaceAction> newGetOnlineAccountSpaceAction() override;
    std::shared_ptr<online::INubiloAction>
    createBackupAction(const std::u16string& rootName, std::shared_ptr<filedao::IFileDao> store,
                       std::shared_ptr<options::SyncRule> rule) override;

    // The queue the backup runs and their space queries report to, in place of the
    // factory's own queue (the adapter's passes them on without keeping them).
    void setRunEventQueue(std::shared_ptr<events::EventQueue> queue);

    // Queues an account-space query on the action queue (after each run).
    void queueAccountSpaceQuery();
    std::shared_ptr<OmbrelAccount> getAccount() const { return account; }

private:
    // Steps shared by both backup makers: login again, the backup resource.
    std::string loginAndResource();
    std::shared_ptr<filedao::IFileDao> makeStorageDao(const std::u16string& rootName,
                                                      std::shared_ptr<options::SyncRule> rule,
                                                      const std::string& resource);
    std::shared_ptr<online::INubiloAction>
    finishBackupAction(std::shared_ptr<options::SyncRule> rule);

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<events::EventQueue> runEventQueue;
    std::shared_ptr<actions::ActionQueue> actionQueue;
    std::u16string secondText;
    std::shared_ptr<OmbrelAccount> account;
    StorageConnection storageConnection;
    std::mutex lock;
    std::shared_ptr<OmbrelLoginAction> loginAction;
    std::shared_ptr<filedao::IFileDao> storageDao;
    std::shared_ptr<filedao::IFileDao> hostDao;
    std::shared_ptr<filedao::IFileDao> deviceDao;
    // The local files' digests, kept across runs: an unchanged file is not read again to
    // be compared with its stored copy.
    std::shared_ptr<diskfiledao::DigestMemo> hostDigests;
};

// The engine application's maker of the own service's factory (provider 2): the edition's
// partner ("OMBREL_PARTNER_ID"), the host's first text as the product identifier. Any
// other provider gets no factory here.
class OmbrelActionFactoryMaker : public online::IOnlineActionFactoryMaker {
public:
    std::shared_ptr<online::IOnlineActionFactory>
    make(std::int32_t provider, const online::OnlineFactoryParts& parts) override;
};

} // namespace tvn::ombrel

namespace tvn::dao {
// Throws std::invalid_argument "DaoId <id> must not contain a colon (:)".
void checkDaoId(const std::u16string& daoId);
} // namespace tvn::dao
